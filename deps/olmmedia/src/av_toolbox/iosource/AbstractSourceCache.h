// What a byte source asks of a cache of the bytes it reads.
#pragma once

#include <cstdint>

#include "rtc/array_view.h"

namespace cvn {

struct SourceInfo {
  int64_t filesize = 0;  // 0: not yet known
  int32_t seekable = -1;  // -1: not yet known, 0 no, 1 yes
};

class AbstractSourceCache {
 public:
  virtual ~AbstractSourceCache() = default;
  // *count becomes the bytes copied from offset (0 when none are held).
  virtual int ReadData(int64_t offset, rtc::ArrayView<uint8_t> data, int64_t* count) = 0;
  virtual int WriteData(int64_t offset, rtc::ArrayView<const uint8_t> data) = 0;
  virtual void SetSourceInfo(SourceInfo info) = 0;
  virtual void GetSourceInfo(SourceInfo* info) = 0;
  // Whether reads and writes go through the cache at all.
  virtual bool IsEnabled() { return false; }
  virtual void SetSourceError(int error) = 0;
};

}  // namespace cvn
