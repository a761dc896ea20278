/*
 * Holds a block of bytes that was either allocated here or handed in with an optional deleter.
 * external_ records which, so that Reset can pick between free and the deleter before it returns
 * the object to the empty state.
 */
#include "awl/internal_buffer.h"

#include <cstdlib>
#include <cstring>

namespace awl {

InternalBuffer::InternalBuffer(int size) {
  if (size <= 0) return;
  data_ = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
  if (data_) size_ = size;
}

// A null source is treated as size 0, which leaves the buffer empty.
InternalBuffer::InternalBuffer(const uint8_t* source, int size) : InternalBuffer(source ? size : 0) {
  if (data_) std::memcpy(data_, source, static_cast<size_t>(size_));
}

InternalBuffer::InternalBuffer(uint8_t* data, int size, Deleter deleter)
    : data_(data), size_(size > 0 ? size : 0), deleter_(std::move(deleter)), external_(true) {}

InternalBuffer::~InternalBuffer() {
  if (data_) Reset();
}

void InternalBuffer::Reset() {
  if (external_) {
    // Without a deleter the external block is left alone and stays the caller's to release.
    if (deleter_) deleter_(data_);
    external_ = false;
    deleter_ = nullptr;
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = 0;
}

}  // namespace awl
