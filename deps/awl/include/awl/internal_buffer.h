// Storage behind the byte buffer references: own bytes from malloc, or
// wrapped memory that a deleter releases.
#pragma once

#include <cstdint>
#include <functional>

namespace awl {

class InternalBuffer {
 public:
  using Deleter = std::function<void(uint8_t*)>;

  // size bytes from malloc, contents undefined; no bytes when size <= 0 or
  // the allocation fails (size is then 0).
  explicit InternalBuffer(int size);
  // A copy of the bytes; no bytes for a size of 0 or a null source.
  InternalBuffer(const uint8_t* source, int size);
  // Wraps memory that belongs to someone else; deleter(data) releases it.
  InternalBuffer(uint8_t* data, int size, Deleter deleter);
  ~InternalBuffer();
  InternalBuffer(const InternalBuffer&) = delete;
  InternalBuffer& operator=(const InternalBuffer&) = delete;

  // Releases the bytes (deleter for wrapped memory, else free); afterwards
  // data is null and size 0.
  void Reset();

  uint8_t* data() const { return data_; }
  int size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  int size_ = 0;
  Deleter deleter_;
  bool external_ = false;
};

}  // namespace awl
