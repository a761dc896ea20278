// Draws a dual-fisheye frame on a sphere with the stitch maps of the frame:
// per vertex the uv map says where the vertex lies in each lens and the
// fusion and colour-adjust maps give the lenses' gains; per fragment the
// stitch alpha and the fisheye alpha weigh the two lenses. One image holding
// both lenses side by side, or one texture per lens; RGB, NV12 and
// three-plane YUV sources.
#pragma once

#include "Gfx/Setup/ShaderSetup.h"
#include "Media/GraphicsPrograms.h"
#include "RenderObject/Fisheye/DynamicVertexFisheyePrograms.h"

namespace olmrender {

struct DynamicStitchSphereBlocks {
  // [0..3] clip transform, [4..7] not read, [8].xy uv-map size, [8].z colour-adjust switch.
  static constexpr graphics_program::Block kVSParam{"VSParam", "_9", 2216419411u, 144};
  // [0].xy alpha-map size, [0].zw fisheye-alpha-map size, [1].x lower
  // blanking, [1].y full blanking.
  static constexpr graphics_program::Block kFSParam{"FSParam", "_2", 3402157913u, 32};
};

OLMRENDER_DECLARE_PROGRAM(DynamicStitchDoubleFisheyeRenderProgram);
OLMRENDER_DECLARE_PROGRAM(DynamicStitchDoubleFisheyeRenderProgram_NV12);
OLMRENDER_DECLARE_PROGRAM(DynamicStitchDoubleFisheyeRenderProgram_YUV);
OLMRENDER_DECLARE_PROGRAM(DynamicStitchDoubleFisheye2TextureRenderProgram);
OLMRENDER_DECLARE_PROGRAM(DynamicStitchDoubleFisheye2TextureRenderProgram_NV12);
OLMRENDER_DECLARE_PROGRAM(DynamicStitchDoubleFisheye2TextureRenderProgram_YUV);

}  // namespace olmrender
