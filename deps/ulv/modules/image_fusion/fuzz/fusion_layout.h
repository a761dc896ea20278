// How the fusion fuzzer reads its input, shared with the seed writer: the
// number and shape of the images and weight maps, the output and the fusion,
// the ratio-map engine's settings, then the weights as floats and the
// images' bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fuzz_input/byte_reader.h"

namespace fusion_fuzz {

struct FusionHeader {
  uint8_t images;     // modulo 5
  uint8_t weights;    // modulo 5
  uint8_t rows, cols; // 1 + value % 24
  uint8_t depth;      // modulo 5: 8U, 16U, 32F, 16S, 64F
  uint8_t channels;   // 1 + value % 3
  uint8_t flags;      // bit 0 one-channel weights, 1 last image of another size,
                      // 2 last weight of another size, 3 output of another type,
                      // 4 output of another size, 5 8-bit weights
  uint8_t fusion;     // modulo 4: pyramid, box bands, box bands of one image, ratio maps
  // The ratio-map engine: algorithm (modulo 3), its switches (bit 0 mesh
  // mode, 1 first frame, 2 the fast form with a seam mask, 3 images of
  // another size than Init's), iteration count and band ratio.
  uint8_t algorithm;
  uint8_t switches;
  int16_t iterations;
  float band_ratio;
};

using Reader = fuzz_input::ByteReader;

}  // namespace fusion_fuzz
