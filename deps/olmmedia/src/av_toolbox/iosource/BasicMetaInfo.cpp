/*
 * Fills in and prints the identity of a cached resource, and supplies the cache's clock in whole
 * seconds.
 */
#include "av_toolbox/iosource/BasicMetaInfo.h"

#include <chrono>

#include "av_toolbox/iosource/CommonDef.h"

namespace cvn {

// Wall-clock time, so it can jump when the system clock is set.
int64_t CacheTimeNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

BasicMetaInfo::BasicMetaInfo(const std::string& u, int64_t size, int32_t seek,
                             const std::string& key)
    : uri(u), hashKey(key) {
  filesize.store(size);
  seekable.store(seek);
}

// Derives the key from the whole uri string, for callers without their own.
BasicMetaInfo::BasicMetaInfo(const std::string& u, int64_t size, int32_t seek)
    : BasicMetaInfo(u, size, seek, Md5HexString(u)) {}

std::string BasicMetaInfo::ToString() const {
  return " uri: " + uri + " hash: " + hashKey + " filesize: " + std::to_string(filesize.load());
}

}  // namespace cvn
