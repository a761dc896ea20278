// Random-access byte source under the trailer readers and writers.
#pragma once

#include <cstdint>

namespace extra_info {

// Every operation returns 0 on success; other codes are the implementation's own.
class IOSource {
 public:
  virtual ~IOSource() = default;
  virtual int GetSize(uint64_t* size) = 0;
  virtual int Read(void* buffer, int32_t length, uint64_t offset) = 0;
  // A negative offset appends at the end.
  virtual int Write(const void* data, int32_t length, int64_t offset) = 0;
  virtual int Truncate(uint64_t length) = 0;
};

}  // namespace extra_info
