// One slice file of the disk slice cache: a fixed-size memory-mapped file
// whose last four bytes are the CRC-32 of the payload before them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "av_toolbox/iosource/CommonDef.h"
#include "av_toolbox/iosource/SimpleEntryList.h"
#include "awl/mio_file.h"

namespace cvn {

// Status codes of the disk slice cache.
constexpr int32_t kDiskCacheOk = 0;
constexpr int32_t kDiskCacheFileError = -12101;
constexpr int32_t kDiskCacheSaveError = -12102;
constexpr int32_t kDiskCacheLimitReached = -12104;
constexpr int32_t kDiskCacheInvalidArg = -12105;
constexpr int32_t kDiskCacheOffsetBeyondEnd = -12106;
constexpr int32_t kDiskCacheCrcMismatch = -12107;

// No lock: used under the URL's lock. Any failure is kept for good.
class SliceFile {
 public:
  // Deletes a file of this name when the range list is empty.
  SliceFile(const CacheLocation& location, const std::string& hash, int64_t sliceFileSize,
            std::shared_ptr<SimpleEntryList> entryList, int32_t index);

  int32_t InitIfNeeded();
  // *inOutSize becomes the bytes copied (0 when nothing is recorded there).
  int32_t ReadData(int64_t offset, uint8_t* buf, int64_t* inOutSize);
  int32_t WriteData(int64_t offset, const uint8_t* buf, int64_t size);
  // Writes the trailer and flushes when written since the last sync.
  int32_t Sync();

  int32_t Index() const { return index_; }
  static std::string MakeSlicePath(const CacheLocation& location, const std::string& hash,
                                   int32_t index);

 private:
  bool ValidRange(int64_t offset, int64_t size);

  const CacheLocation location_;
  const std::string path_;
  const std::string hash_;
  const int64_t dataSize_;
  const int64_t fileSize_;
  const int32_t index_;
  std::shared_ptr<SimpleEntryList> entryList_;
  std::shared_ptr<awl::MioFile> file_;
  int32_t error_ = 0;
  bool dirty_ = false;
};

}  // namespace cvn
