// A growable block of bytes: vertex and index data, pixel read-back.
#pragma once

#include <cstdint>

#include "Core/Assertion.h"
#include "Core/Memory/Memory.h"

namespace Kestrel {

class Buffer {
 public:
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  Buffer(Buffer&& rhs) noexcept : size(rhs.size), capacity(rhs.capacity), data(rhs.data) {
    rhs.size = rhs.capacity = 0;
    rhs.data = nullptr;
  }
  ~Buffer() {
    if (data) Memory::Free(data);
    data = nullptr;
    size = capacity = 0;
  }

  // Ensures capacity for Size() + n bytes; buffers never shrink.
  void Reserve(int32_t n) {
    const int32_t needed = size + n;
    if (needed <= capacity) return;
    uint8_t* block = static_cast<uint8_t*>(Memory::Alloc(needed));
    if (data) {
      Memory::Copy(data, block, size);
      Memory::Free(data);
    }
    data = block;
    capacity = needed;
  }
  // Reserves n bytes, counts them as used and returns where they start.
  uint8_t* Add(int32_t n) {
    Reserve(n);
    uint8_t* at = data ? data + size : nullptr;
    size += n;
    return at;
  }
  void Clear() { size = 0; }
  int32_t Size() const { return size; }
  int32_t Capacity() const { return capacity; }
  uint8_t* Data() {
    o_assert(this->data);
    return data;
  }
  const uint8_t* Data() const {
    o_assert(this->data);
    return data;
  }

 private:
  int32_t size = 0;
  int32_t capacity = 0;
  uint8_t* data = nullptr;
};

}  // namespace Kestrel
