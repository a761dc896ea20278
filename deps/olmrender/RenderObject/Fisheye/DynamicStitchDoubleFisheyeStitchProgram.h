// Draws a dual-fisheye frame as an equirectangular plane with the stitch
// maps of the frame: each plane coordinate is turned by "FSParam" R, looked
// up in the uv map, and the two lenses are blended with the stitch alpha,
// the fisheye alpha, the colour-adjust gain and the fusion gains. One image
// holding both lenses side by side, or one texture per lens; RGB, NV12 and
// three-plane YUV sources.
#pragma once

#include "Gfx/Setup/ShaderSetup.h"
#include "Media/GraphicsPrograms.h"

namespace olmrender {

struct DynamicStitchPlaneBlocks {
  // [0..3] not read, [4..7] clip transform.
  static constexpr graphics_program::Block kVSParam{"VSParam", "_20", 1823451305u, 128};
  // [0..3] sphere rotation R; [4].xy map size, [4].z colour-adjust switch;
  // [5].xy fisheye-alpha map size.
  static constexpr graphics_program::Block kFSParam{"FSParam", "_98", 2094117839u, 96};
};

class DynamicStitchDoubleFisheyeStitchProgram {
 public:
  static Kestrel::ShaderSetup Setup(graphics_program::Sampling sampling = graphics_program::Sampling::Box);
};
class DynamicStitchDoubleFisheyeStitchProgram_NV12 {
 public:
  static Kestrel::ShaderSetup Setup(graphics_program::Sampling sampling = graphics_program::Sampling::Box);
};
class DynamicStitchDoubleFisheyeStitchProgram_YUV {
 public:
  static Kestrel::ShaderSetup Setup(graphics_program::Sampling sampling = graphics_program::Sampling::Box);
};
class DynamicStitchDoubleFisheye2TextureStitchProgram {
 public:
  static Kestrel::ShaderSetup Setup(graphics_program::Sampling sampling = graphics_program::Sampling::Box);
};
class DynamicStitchDoubleFisheye2TextureStitchProgram_NV12 {
 public:
  static Kestrel::ShaderSetup Setup(graphics_program::Sampling sampling = graphics_program::Sampling::Box);
};
class DynamicStitchDoubleFisheye2TextureStitchProgram_YUV {
 public:
  static Kestrel::ShaderSetup Setup(graphics_program::Sampling sampling = graphics_program::Sampling::Box);
};

}  // namespace olmrender
