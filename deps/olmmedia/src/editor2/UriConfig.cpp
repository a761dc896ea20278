#include "editor2/UriConfig.h"

#include "awl/string_util.h"
#include "awl/uri.h"
#include "editor2/EmPlaylist.h"
#include "llog/llog.h"

namespace cvn {

AUri::AUri(const std::string& url) : url_(url) {
  bool net = awl::StartsWithIgnoreCase(url, "http://") || awl::StartsWithIgnoreCase(url, "https://");
  if (GetEmuJsonUrlType(url) != 0) {
    if (net) {
      LLOG(WARNING) << "!! EmPlaylist should be local file. otherwise parser maybe slow. url: " << url;
    }
    ParseJson(url, &net, &uniqueKey_);
  } else if (net && url.find('?') != std::string::npos) {
    uniqueKey_ = awl::Uri(url).UrlWithoutQuery();
  }
  if (uniqueKey_.empty()) uniqueKey_ = url;
  isNetwork_ = net;
}

bool AUri::Equals(const AUri* other) const {
  return other && other->IsValid() && other->GetUrl() == url_;
}

bool ParseJson(const std::string& url, bool* net, std::string* key) {
  EmuJsonDeserializer reader;
  if (reader.Deserialize(url)) {
    LLOG(ERROR) << "parse json failed, uri: " << url;
    return false;
  }
  const EmPlaylistPtr playlist = reader.GetPlaylist();
  if (!playlist || playlist->segments_.empty()) return false;
  const EmSegment& first = playlist->segments_.front();
  *key = "EmuJson[size:" + std::to_string(playlist->segments_.size()) + ";first:" + first.url + "]";
  *net = first.isRemote;
  return true;
}

}  // namespace cvn
