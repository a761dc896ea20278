/*
 * Answers questions about output urls and open options by looking at their text alone, and logs
 * which network id a TCP connection will use. Nothing here opens a connection or keeps state.
 */
#include "av_toolbox/network_options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

extern "C" {
#include <libavutil/log.h>
}

namespace cvn {
namespace {

// Without "://" the result is empty, which matches none of the known schemes.
std::string Scheme(const std::string& url) {
  const size_t colon = url.find("://");
  if (colon == std::string::npos) return std::string();
  std::string scheme = url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme;
}

// Our messages name the protocol whose connection they are about.
const AVClass kTcpClass = {"tcp", av_default_item_name, nullptr, LIBAVUTIL_VERSION_INT};
// av_log expects the object it is given to start with an AVClass pointer, so avClass has to stay
// the first member.
struct TcpLogContext {
  const AVClass* avClass = &kTcpClass;
};

}  // namespace

bool OpensTcpConnection(const std::string& url) {
  static const char* const kTcpSchemes[] = {
      "tcp",  "tls",    "http",  "https",  "httpproxy", "rtmp", "rtmps", "rtmpt", "rtmpts",
      "rtmpe", "rtmpte", "rtsp", "rtsps", "ftp",   "gopher", "gophers", "mmsh", "mmst", "icecast"};
  const std::string scheme = Scheme(url);
  return std::any_of(std::begin(kTcpSchemes), std::end(kTcpSchemes),
                     [&](const char* known) { return scheme == known; });
}

void LogTcpNetworkId(const std::string& url, int64_t networkId) {
  if (!OpensTcpConnection(url)) return;
  TcpLogContext context;
  void* avcl = &context;
  av_log(avcl, AV_LOG_INFO, "global network id: %lld, local %lld\n",
         static_cast<long long>(kGlobalNetworkId), static_cast<long long>(networkId));
  // The -1 case is an explicit opt-out. Lower values, like the muxer's default, mean no choice was
  // made and add no second line.
  if (networkId == -1) {
    av_log(avcl, AV_LOG_INFO, "User explicit disable global network id in current session");
  } else if (networkId >= 0) {
    av_log(avcl, AV_LOG_INFO, "local network id %lld, override global id\n",
           static_cast<long long>(networkId));
  }
}

bool TakesRtmpTcpTimeout(const std::string& url) {
  return url.compare(0, 7, "rtmp://") == 0;
}

bool RtmpListens(const std::map<std::string, std::string>& options) {
  auto number = [&](const char* key) -> long long {
    auto it = options.find(key);
    // A missing or non-numeric option counts as 0, so a "timeout" of "0" or "-1" does not mean
    // listening.
    return it != options.end() ? std::atoll(it->second.c_str()) : 0;
  };
  return number("rtmp_listen") != 0 || number("listen") != 0 || number("timeout") > 0;
}

}  // namespace cvn
