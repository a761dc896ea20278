// Byte source over an owned copy of a memory block.
#pragma once

#include <cstdint>
#include <memory>

#include "extra_info/io_source.h"

namespace extra_info {

class MemorySource : public IOSource {
 public:
  MemorySource(const uint8_t* data, int32_t length);

  // Hands out a new copy (freed by the caller with delete[]) when there are bytes;
  // otherwise sets the length to 0 and leaves *data untouched.
  void CopyBuffer(uint8_t** data, int32_t* length) const;

  int GetSize(uint64_t* size) override;
  // -1 for a read outside the bytes.
  int Read(void* buffer, int32_t length, uint64_t offset) override;
  // -1 when the source would grow beyond 2^31 - 1 bytes; a gap is zero-filled.
  int Write(const void* data, int32_t length, int64_t offset) override;
  // -1 for a length above the current one.
  int Truncate(uint64_t length) override;

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  int32_t length_ = 0;
};

}  // namespace extra_info
