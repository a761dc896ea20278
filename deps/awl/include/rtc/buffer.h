// Growable owned buffer of trivially copyable elements.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include "llog/llog.h"

namespace rtc {

// Holds size_ elements in capacity_ allocated ones; bytes past the size, and
// new bytes of a grown size, are not cleared. Every operation checks that
// bytes are allocated whenever the capacity is non-zero and that the
// capacity is at least the size.
template <typename T>
class BufferT {
  static_assert(std::is_trivially_copyable_v<T>, "elements are copied as bytes");

 public:
  BufferT() { CHECK(IsConsistent()); }
  explicit BufferT(size_t size) : BufferT(size, size) {}
  BufferT(size_t size, size_t capacity)
      : size_(size),
        capacity_(std::max(size, capacity)),
        data_(capacity_ > 0 ? new T[capacity_] : nullptr) {
    CHECK(IsConsistent());
  }
  BufferT(const T* data, size_t size) : BufferT(size, size) {
    if (size > 0) std::memcpy(data_.get(), data, size * sizeof(T));
  }
  BufferT(BufferT&& buf) : size_(buf.size_), capacity_(buf.capacity_), data_(std::move(buf.data_)) {
    CHECK(IsConsistent());
    buf.OnMovedFrom();
  }
  BufferT& operator=(BufferT&& buf) {
    CHECK(buf.IsConsistent());
    size_ = buf.size_;
    capacity_ = buf.capacity_;
    data_ = std::move(buf.data_);
    buf.OnMovedFrom();
    return *this;
  }
  BufferT(const BufferT&) = delete;
  BufferT& operator=(const BufferT&) = delete;

  const T* data() const {
    CHECK(IsConsistent());
    return data_.get();
  }
  T* data() {
    CHECK(IsConsistent());
    return data_.get();
  }
  size_t size() const {
    CHECK(IsConsistent());
    return size_;
  }
  size_t capacity() const {
    CHECK(IsConsistent());
    return capacity_;
  }
  bool empty() const { return size() == 0; }

  T& operator[](size_t index) {
    CHECK((index) < (size_));
    return data()[index];
  }
  const T& operator[](size_t index) const {
    CHECK((index) < (size_));
    return data()[index];
  }

  // Replaces the content with a copy.
  void SetData(const T* data, size_t size) {
    CHECK(IsConsistent());
    size_ = 0;
    AppendData(data, size);
  }
  void AppendData(const T* data, size_t size) {
    CHECK(IsConsistent());
    if (size == 0) return;
    const size_t newSize = size_ + size;
    EnsureCapacityWithHeadroom(newSize, true);
    std::memcpy(data_.get() + size_, data, size * sizeof(T));
    size_ = newSize;
    CHECK(IsConsistent());
  }
  // Growing keeps the content and leaves the new elements undefined.
  void SetSize(size_t size) {
    EnsureCapacityWithHeadroom(size, true);
    size_ = size;
  }
  void EnsureCapacity(size_t capacity) { EnsureCapacityWithHeadroom(capacity, false); }
  void Clear() {
    CHECK(IsConsistent());
    size_ = 0;
  }

 private:
  void EnsureCapacityWithHeadroom(size_t capacity, bool extraHeadroom) {
    CHECK(IsConsistent());
    if (capacity <= capacity_) return;
    const size_t newCapacity = extraHeadroom ? std::max(capacity, capacity_ + capacity_ / 2) : capacity;
    std::unique_ptr<T[]> newData(new T[newCapacity]);
    if (size_ > 0) std::memcpy(newData.get(), data_.get(), size_ * sizeof(T));
    data_ = std::move(newData);
    capacity_ = newCapacity;
    CHECK(IsConsistent());
  }
  void OnMovedFrom() {
    size_ = 0;
    capacity_ = 0;
    data_.reset();
  }
  bool IsConsistent() const { return (data_ || capacity_ == 0) && capacity_ >= size_; }

  size_t size_ = 0;
  size_t capacity_ = 0;
  std::unique_ptr<T[]> data_;
};

using Buffer = BufferT<uint8_t>;

}  // namespace rtc
