// How the block-flow and interpolation fuzzer reads its input, shared with
// the seed writer: a header of the entry, its parameters and the frames'
// geometry, then the bytes of the two frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace interp_fuzz {

struct InterpHeader {
  uint8_t mode;      // modulo 6: block flow, frameInterpolation, panoImageInterp,
                     // getInterpFrame, GetInterpolationFrames, InterpTwoFrame
  uint8_t rows;      // modulo 48
  uint8_t cols;      // modulo 192 (panoramas need 100)
  uint8_t channels;  // modulo 5
  uint8_t type;      // modulo 6: the image types 0 .. 4 and an unknown one
  uint8_t flags;     // yuv420, recalculate, toFlow, resizeToFrame, block-flow size from the
                     // frame, DIS flow, the raw count, a second frame one column narrower
  int8_t blockSize, overlap, recalcOverlap, pel;
  int8_t count, index;
  int32_t width, height, recalcThreshold, rawCount;
  float scale;
};

// Reads bytes in order; past the end every byte is 0.
struct Reader {
  const uint8_t* data;
  size_t size;
  void Take(void* out, size_t n) {
    if (n == 0) return;  // an empty frame has no data pointer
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

}  // namespace interp_fuzz
