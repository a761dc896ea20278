// How the raw fuzzer reads its input, shared with the seed writer: a header
// of the raw image's geometry and its record (layout, levels, neutral, colour
// profile, gain map, flags), then the samples.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fuzz_input/byte_reader.h"

namespace isp_fuzz {

struct RawHeader {
  uint8_t rows, cols;          // taken modulo 48
  uint8_t raw_type;            // modulo 6: four layouts and two unknown ones
  uint8_t algorithm;           // modulo 6: five demosaics and an unknown one
  uint8_t flags;               // white balance, remove black, vignette, output RGB, dual illuminant
  uint8_t map_rows, map_cols;  // gain map cells, modulo 5 and 7 (0: none)
  uint8_t illuminant1, illuminant2;
  float black_level[4];
  float white_level;
  float neutral[3];
  float matrix1[9];
  float matrix2[9];
};

using Reader = fuzz_input::ByteReader;

}  // namespace isp_fuzz
