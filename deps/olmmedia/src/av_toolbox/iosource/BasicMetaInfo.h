// The basic record of one URL held in the disk slice cache.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace cvn {

constexpr int64_t kSliceFileSize = 1048576;

// Whole seconds since 1970-01-01 UTC.
int64_t CacheTimeNow();

// Shared by the slice cache, the file cacher and the manager; the fields the
// manager reads while a cacher works are atomic.
struct BasicMetaInfo {
  BasicMetaInfo(const std::string& uri, int64_t filesize, int32_t seekable,
                const std::string& hashKey);
  // The key is the MD5 of the URI.
  BasicMetaInfo(const std::string& uri, int64_t filesize, int32_t seekable);

  std::string ToString() const;
  std::string JsonFileName() const { return hashKey + ".json"; }

  const std::string uri;
  const std::string hashKey;
  int64_t sliceFileSize = kSliceFileSize;
  std::atomic<int64_t> filesize{0};
  std::atomic<int32_t> seekable{-1};
  std::atomic<int64_t> diskSpaceSize{0};
  std::atomic<int64_t> createTime{0};
  std::atomic<int64_t> lastAccessTime{0};
};

}  // namespace cvn
