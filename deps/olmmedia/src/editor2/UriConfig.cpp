/*
 * Works out from a url's text whether reading it uses the network and which key names its source.
 * A playlist url is opened and parsed in the constructor, so making an AUri or UriConfig from one
 * can be slow; Clone avoids that.
 */
#include "editor2/UriConfig.h"

#include "awl/string_util.h"
#include "awl/uri.h"
#include "editor2/EmPlaylist.h"
#include "editor2/MediaAssetTrack.h"
#include "editor2/preview3/CommonDefine.h"
#include "llog/llog.h"

namespace cvn {

AUri::AUri(const std::string& url) : url_(url) {
  bool net = awl::StartsWithIgnoreCase(url, "http://") || awl::StartsWithIgnoreCase(url, "https://");
  if (GetEmuJsonUrlType(url) != 0) {
    if (net) {
      LLOG(WARNING) << "!! EmPlaylist should be local file. otherwise parser maybe slow. url: " << url;
    }
    // On success this replaces both the network flag and the key. On failure both stay as they
    // were, and the key falls back to the full url below.
    ParseJson(url, &net, &uniqueKey_);
  } else if (net && url.find('?') != std::string::npos) {
    // Urls that differ only in their query share one key.
    uniqueKey_ = awl::Uri(url).UrlWithoutQuery();
  }
  if (uniqueKey_.empty()) uniqueKey_ = url;
  isNetwork_ = net;
}

// Compares the full text and not the unique key, so the same address with another query is not
// equal.
bool AUri::Equals(const AUri* other) const {
  return other && other->IsValid() && other->GetUrl() == url_;
}

UriConfig::UriConfig(const std::string& url, bool flag, int32_t width, int32_t height,
                     double frameRate, int64_t bitRate)
    : AUri(url), width_(width), height_(height), frameRate_(frameRate), bitRate_(bitRate), flag_(flag) {}

// The track must not be null. The flag and the index keep their values.
void UriConfig::FillFromTrack(const std::shared_ptr<MediaAssetTrack>& track) {
  width_ = track->width;
  height_ = track->height;
  frameRate_ = FrameRateToFps(track->frameRate);
  bitRate_ = track->bitRate;
}

std::vector<std::shared_ptr<UriConfig>> UriConfig::CreateUriGroup(
    const std::vector<std::string>& urls, bool flag, int32_t width, int32_t height, double frameRate,
    int64_t bitRate, std::vector<uint64_t> partValues) {
  // A wrong count is only logged; the configs are made all the same.
  if (!partValues.empty() && partValues.size() != urls.size()) {
    LLOG(WARNING) << "mediaPartSize: " << partValues.size()
                  << " must equal to uriGroup.size: " << urls.size();
  }
  std::vector<std::shared_ptr<UriConfig>> configs;
  configs.reserve(urls.size());
  for (const std::string& url : urls) {
    configs.push_back(std::make_shared<UriConfig>(url, flag, width, height, frameRate, bitRate));
  }
  return configs;
}

bool ParseJson(const std::string& url, bool* net, std::string* key) {
  EmuJsonDeserializer reader;
  // Deserialize returns true on failure.
  if (reader.Deserialize(url)) {
    LLOG(ERROR) << "parse json failed, uri: " << url;
    return false;
  }
  const EmPlaylistPtr playlist = reader.GetPlaylist();
  if (!playlist || playlist->segments_.empty()) return false;
  // Three segments starting with a.mp4 give the key EmuJson[size:3;first:a.mp4].
  const EmSegment& first = playlist->segments_.front();
  *key = "EmuJson[size:" + std::to_string(playlist->segments_.size()) + ";first:" + first.url + "]";
  *net = first.isRemote;
  return true;
}

}  // namespace cvn
