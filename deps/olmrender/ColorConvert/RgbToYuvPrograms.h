// The two programs that pack an RGBA picture into an NV12 image held by an
// RGBA8 target a quarter as wide: the luma pass writes four luma samples per
// texel, the chroma pass two (U, V) pairs.
#pragma once

#include <cstdint>

#include "Gfx/Setup/ShaderSetup.h"

namespace olmrender {

struct RgbToYuvBlock {
  const char* name;
  const char* type;
  uint32_t hash;
  int32_t byteSize;
};

struct RGBToYUV_YPlnaeProgram {
  // [0..3] position matrix, [4].x width, [5] the four horizontal offsets.
  static constexpr RgbToYuvBlock VSParam{"VSParam", "_19", 2111125763u, 96};
  // The Y row with its offset.
  static constexpr RgbToYuvBlock FSParam{"FSParam", "_74", 472736759u, 16};
  static Kestrel::ShaderSetup Setup();
};

struct RGBToYUV_UVPlnaeProgram {
  // [0..3] position matrix, [4] (width, height, dx0, dy0), [5].xy (dx1, dy1).
  static constexpr RgbToYuvBlock VSParam{"VSParam", "_20", 791630809u, 96};
  // The U row and the V row with their offsets, [2].x the swap parameter.
  static constexpr RgbToYuvBlock FSParam{"FSParam", "_50", 1351854309u, 48};
  static Kestrel::ShaderSetup Setup();
};

}  // namespace olmrender
