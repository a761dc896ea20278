// The programs of the dynamic-vertex fisheye objects: every vertex carries
// its own rotation (attributes "instance0".."instance2", the columns of a
// 3x3 matrix). Sphere programs sample the lenses at fixed per-vertex image
// coordinates and turn the vertex; plane programs turn the direction a plane
// vertex shows and project it into the lenses. Each family in RGBA, NV12 and
// three-plane YUV variants.
#pragma once

#include "Gfx/Setup/ShaderSetup.h"
#include "Media/GraphicsPrograms.h"

namespace olmrender {

struct DynamicVertexBlocks {
  // Double sphere: [0..3] clip transform, [4..7] blend-space transform.
  static constexpr graphics_program::Block kSphereVSParam{"VSParam", "_20", 1823451305u, 128};
  // Single sphere: [0..3] clip transform.
  static constexpr graphics_program::Block kSingleSphereVSParam{"VSParam", "_19", 2635524038u, 64};
  // Double plane: lens rotations, A, D, the lens curve and circles, C, Q.
  static constexpr graphics_program::Block kPlaneVSParam{"VSParam", "_28", 3172911553u, 448};
  // Single plane: lens rotation, curve, circle, span, F, D, C, mode.
  static constexpr graphics_program::Block kSinglePlaneVSParam{"VSParam", "_21", 1198431727u, 336};
  static constexpr graphics_program::Block kFSParam{"FSParam", "_232", 57683234u, 16};
};

// Setup(Sampling::SingleTexel): the one-fetch program of draws whose box
// filter is at most one texel.
#define OLMRENDER_DECLARE_PROGRAM(Name)                                                                   \
  class Name {                                                                                            \
   public:                                                                                                \
    static Kestrel::ShaderSetup Setup(graphics_program::Sampling sampling = graphics_program::Sampling::Box); \
  }

OLMRENDER_DECLARE_PROGRAM(DynamicVertexDoubleFisheyeRenderProgram);
OLMRENDER_DECLARE_PROGRAM(DynamicVertexDoubleFisheyeRenderProgram_NV12);
OLMRENDER_DECLARE_PROGRAM(DynamicVertexDoubleFisheyeRenderProgram_YUV);
OLMRENDER_DECLARE_PROGRAM(DynamicVertexDoubleFisheye2TexturesRenderProgram);
OLMRENDER_DECLARE_PROGRAM(DynamicVertexDoubleFisheye2TexturesRenderProgram_NV12);
OLMRENDER_DECLARE_PROGRAM(DynamicVertexDoubleFisheye2TexturesRenderProgram_YUV);
OLMRENDER_DECLARE_PROGRAM(DynamicVertexSingleFisheyeRenderProgram);
OLMRENDER_DECLARE_PROGRAM(DynamicVertexSingleFisheyeRenderProgram_NV12);
OLMRENDER_DECLARE_PROGRAM(DynamicVertexSingleFisheyeRenderProgram_YUV);
OLMRENDER_DECLARE_PROGRAM(DynamicVertexDoubleFisheyeStitchProgram);
OLMRENDER_DECLARE_PROGRAM(DynamicVertexDoubleFisheyeStitchProgram_NV12);
OLMRENDER_DECLARE_PROGRAM(DynamicVertexDoubleFisheyeStitchProgram_YUV);
OLMRENDER_DECLARE_PROGRAM(DynamicVertexDoubleFisheye2TexturesStitchProgram);
OLMRENDER_DECLARE_PROGRAM(DynamicVertexDoubleFisheye2TexturesStitchProgram_NV12);
OLMRENDER_DECLARE_PROGRAM(DynamicVertexDoubleFisheye2TexturesStitchProgram_YUV);
OLMRENDER_DECLARE_PROGRAM(DynamicVertexSingleFisheyeStitchProgram);
OLMRENDER_DECLARE_PROGRAM(DynamicVertexSingleFisheyeStitchProgram_NV12);
OLMRENDER_DECLARE_PROGRAM(DynamicVertexSingleFisheyeStitchProgram_YUV);

}  // namespace olmrender
