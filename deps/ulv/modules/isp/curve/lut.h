// A one-dimensional look-up table over T; every lookup clamps its index to
// [0, max_index]. The table owns its entries and is not copied.
#pragma once

#include <cstdint>

namespace ulv::isp {

template <typename T>
struct Lut {
  T* data = nullptr;
  int32_t length = 0;
  int32_t max_index = 0;

  Lut() = default;
  Lut(const Lut&) = delete;
  Lut& operator=(const Lut&) = delete;
  ~Lut() { delete[] data; }

  // Frees the old entries and makes `n` (at least 1) uninitialised ones.
  void Reset(int32_t n) {
    delete[] data;
    data = nullptr;
    data = new T[n];
    length = n;
    max_index = n - 1;
  }

  T operator[](int64_t i) const {
    if (i < 0) i = 0;
    if (i > max_index) i = max_index;
    return data[i];
  }
};

}  // namespace ulv::isp
