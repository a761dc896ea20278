// How the block-flow and interpolation fuzzer reads its input, shared with
// the seed writer: a header of the entry, its parameters and the frames'
// geometry, then the bytes of the two frames.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fuzz_input/byte_reader.h"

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

using Reader = fuzz_input::ByteReader;

}  // namespace interp_fuzz
