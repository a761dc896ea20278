/*
 * Picks the byte source for a trailer by url scheme and cache directory: anything but http and
 * https is opened as a local file, while a remote url goes through the cached source if a cache
 * directory is given and through plain HTTP otherwise.
 */
#include "Source/extra_info_source.h"

#include "Source/extra_info_cached_source.h"
#include "extra_info/file_source.h"
#include "extra_info/http_source.h"
#include "llog/llog.h"

namespace olmrender {

std::unique_ptr<extra_info::IOSource> CreateExtraInfoSource(const Url& url,
                                                            const std::string& cacheDir,
                                                            int64_t networkId) {
  if (url.scheme() != "http" && url.scheme() != "https") {
    return std::make_unique<extra_info::FileSource>(url.GetPath());
  }
  // Only adds a log line; both remote sources receive networkId whatever its value.
  if (networkId != kNoNetworkId) {
    LLOG(INFO) << "olmrender::CreateExtraInfoSource: create extra_info source, uri:" << url.text()
               << ", network id " << networkId;
  }
  if (!cacheDir.empty()) {
    LLOG(INFO) << "olmrender::CreateExtraInfoSource: create extra_info source, uri:" << url.text()
               << ", cache directory:" << cacheDir;
    return std::make_unique<ExtraInfoCachedSource>(url.text(), cacheDir, networkId);
  }
  return std::make_unique<extra_info::HttpSource>(url.text(), networkId);
}

}  // namespace olmrender
