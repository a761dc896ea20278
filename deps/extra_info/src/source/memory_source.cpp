#include "extra_info/memory_source.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace extra_info {

MemorySource::MemorySource(const uint8_t* data, int32_t length) {
  if (length > 0 && data != nullptr) {
    bytes_.reset(new uint8_t[length]);
    std::memcpy(bytes_.get(), data, static_cast<size_t>(length));
    length_ = length;
  }
}

void MemorySource::CopyBuffer(uint8_t** data, int32_t* length) const {
  if (length_ > 0) {
    *length = length_;
    *data = new uint8_t[length_];
    std::memcpy(*data, bytes_.get(), static_cast<size_t>(length_));
  } else {
    *length = 0;
  }
}

int MemorySource::GetSize(uint64_t* size) {
  *size = static_cast<uint64_t>(length_);
  return 0;
}

int MemorySource::Read(void* buffer, int32_t length, uint64_t offset) {
  if (length < 0 || offset > static_cast<uint64_t>(length_) ||
      static_cast<uint64_t>(length) > static_cast<uint64_t>(length_) - offset) {
    return -1;
  }
  if (length > 0) std::memcpy(buffer, bytes_.get() + offset, static_cast<size_t>(length));
  return 0;
}

int MemorySource::Write(const void* data, int32_t length, int64_t offset) {
  if (length < 0 || (length > 0 && data == nullptr)) return -1;
  const int64_t position = offset < 0 ? length_ : offset;
  // Compared before the sum, which a far offset would overflow.
  if (position > std::numeric_limits<int32_t>::max() - int64_t{length}) return -1;
  const int64_t end = position + length;
  if (end > length_) {
    std::unique_ptr<uint8_t[]> grown(new uint8_t[end]);
    if (length_ > 0) std::memcpy(grown.get(), bytes_.get(), static_cast<size_t>(length_));
    std::memset(grown.get() + length_, 0, static_cast<size_t>(end - length_));
    bytes_ = std::move(grown);
  }
  if (length > 0) std::memcpy(bytes_.get() + position, data, static_cast<size_t>(length));
  length_ = std::max(length_, static_cast<int32_t>(end));
  return 0;
}

int MemorySource::Truncate(uint64_t length) {
  if (length > static_cast<uint64_t>(length_)) return -1;
  length_ = static_cast<int32_t>(length);
  return 0;
}

}  // namespace extra_info
