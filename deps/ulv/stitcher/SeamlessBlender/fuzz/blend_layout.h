// How the blender fuzzer reads its input, shared with the seed writer: the
// blender, its map and belt sizes, the rig of the lens offset, the settings
// and the template image, one value to plant into a map or alpha, then the
// frame's pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fuzz_input/byte_reader.h"

namespace blend_fuzz {

struct BlendHeader {
  uint8_t flags;        // bit 0 seamless, 1 colour adjust, 2 fisheye mask, 3 set alphas,
                        // 4 set a lens map, 5 glide lock, 6 separate lens images, 7 frame width 0
  uint8_t map_width;    // 2 + value % 63
  uint8_t map_height;   // 2 + value % 31
  uint8_t side;         // lens image side 4 + value % 29; the frame is 2 side x side
  uint8_t lens_type;    // picks one of the fuzzer's lens types, or is one
  uint8_t blend_type;   // modulo 10
  uint8_t rotation;     // modulo 6: none, 3 x 3 float, 3 x 3 double, 2 x 2, 1 x 9, 3 x 3 view
  uint8_t seam_mode;    // modulo 3: template only, dynamic stitcher, template again
  uint8_t speed;        // modulo 3
  uint8_t plant_at;     // which element of the map or alpha takes `plant`
  float radius[2], center_x[2], center_y[2], turn[6];
  float blend_width, blend_angle, ratio;
  float band[3];        // across, along, pixels per degree
  float matrix[9];
  float plant;
};

using Reader = fuzz_input::ByteReader;

// The lens types the fuzzer's rigs take: ordinary, two template sets, a
// narrow belt, one without a field of view, and the vignetting rules.
constexpr int kLensTypes[] = {21, 41, 33, 40, 7, 27, 17};
constexpr int kLensTypeCount = sizeof(kLensTypes) / sizeof(kLensTypes[0]);

}  // namespace blend_fuzz
