// Non-owning (pointer, length) view of an array.
#pragma once

#include <cstddef>
#include <type_traits>

#include "llog/llog.h"

namespace rtc {

// A view of length 0 always has a null pointer; a null pointer with a
// non-zero length is a fatal check.
template <typename T>
class ArrayView {
 public:
  using value_type = T;

  ArrayView() = default;
  ArrayView(T* data, size_t size) : data_(size == 0 ? nullptr : data), size_(size) {
    CHECK_EQ(!this->data(), this->size() == 0);
  }
  // From any contiguous container with data() and size() (also a view of
  // non-const elements turning into a view of const ones).
  template <typename C, typename = std::enable_if_t<std::is_convertible_v<
                            decltype(std::declval<C&>().data()), T*>>>
  ArrayView(C& container) : ArrayView(container.data(), container.size()) {}

  T* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t index) const {
    CHECK((index) < (size_));
    return data_[index];
  }
  T* begin() const { return data_; }
  T* end() const { return data_ + size_; }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace rtc
