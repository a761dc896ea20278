#pragma once
// Reads a fuzzer's input in order; past its end every byte is 0, so any
// input, however short, describes a whole call.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz_input {

struct ByteReader {
  const uint8_t* data;
  size_t size;
  void Take(void* out, size_t n) {
    if (n == 0) return;  // an empty image has no data pointer
    const size_t k = n < size ? n : size;
    if (k > 0) std::memcpy(out, data, k);
    std::memset(static_cast<uint8_t*>(out) + k, 0, n - k);
    data += k;
    size -= k;
  }
  template <typename T>
  T Next() {
    T v;
    Take(&v, sizeof(v));
    return v;
  }
};

}  // namespace fuzz_input
