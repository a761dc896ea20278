// The arrays the allocating map builders and samplers hand out: zero-filled,
// owned by the caller (delete[]). The builders answer by value, so sizes
// that cannot be built are answered with null and one log line naming the
// builder instead of an allocation exception out of it: a size below 0, an
// array past 2^31 - 1 bytes (the fills index it in int, and no image of the
// program needs a map that large), or an allocation that fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <string>

#include "llog/llog.h"

namespace cvn::map_array {

constexpr size_t kMaxBytes = INT32_MAX;

inline std::string SizesText(std::initializer_list<int> counts) {
  std::string text;
  for (int count : counts) text += (text.empty() ? "" : " x ") + std::to_string(count);
  return text;
}

template <typename T>
T* NewZeroed(std::initializer_list<int> counts, const char* builder) {
  bool fits = true;
  for (int count : counts) fits = fits && count >= 0;
  size_t n = 1;
  for (int count : counts) {
    if (!fits || count == 0) {
      n = 0;
      break;
    }
    fits = n <= kMaxBytes / sizeof(T) / static_cast<size_t>(count);
    n *= static_cast<size_t>(count);
  }
  if (!fits) {
    LLOG(ERROR) << "cvn::" << builder << ": refused an array of " << SizesText(counts)
                << " elements: a size below 0, or more than 2^31 - 1 bytes";
    return nullptr;
  }
  T* array = new (std::nothrow) T[n]();
  if (array == nullptr) LLOG(ERROR) << "cvn::" << builder << ": no memory for an array of " << SizesText(counts);
  return array;
}

}  // namespace cvn::map_array
