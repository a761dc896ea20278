// Draws an equirectangular picture on a plane turned by a sphere rotation:
// each plane coordinate is read as an equirectangular direction, rotated by
// "FSParam" R and looked up in the source again. RGB, NV12 and three-plane
// YUV sources; VSParam holds the clip transform and the coordinate transform.
#pragma once

#include <string>

#include "Gfx/Setup/ShaderSetup.h"
#include "Media/GraphicsPrograms.h"

namespace olmrender {

class EquiPlaneProgram {
 public:
  // [0..3] clip transform, [4..7] transform of (texcoord0, 0, 1).
  static constexpr graphics_program::Block kVSParam{"VSParam", "_20", 1823451305u, 128};
  // [0..3] sphere rotation R.
  static constexpr graphics_program::Block kFSParam{"FSParam", "_96", 3302716583u, 64};

  // With Sampling::SingleTexel: the one-fetch program of draws whose box is
  // at most one texel.
  using Sampling = graphics_program::Sampling;
  static Kestrel::ShaderSetup Setup(Sampling sampling = Sampling::Box);
  static Kestrel::ShaderSetup SetupNV12(Sampling sampling = Sampling::Box);
  static Kestrel::ShaderSetup SetupYUV(Sampling sampling = Sampling::Box);
  // External images, for platforms that have them: read as Y′CbCr through
  // the YUV target extension, or as RGB.
  static Kestrel::ShaderSetup SetupOES();
  static Kestrel::ShaderSetup SetupOESExternal();

  // A program of the same family whose fragment source `lookup` declares
  // its "FSParam", `in vec2 uv`, `out vec4 fragColor` and `vec2 equiCoord()`,
  // the source coordinate of uv; box sampling up to `singleSampleLimit`,
  // or one fetch only with Sampling::SingleTexel. The external-image
  // variants sample an external image read as Y′CbCr (OES, through the YUV
  // target extension) or as RGB (OESExternal).
  enum class Variant { RGB, NV12, YUV, OES, OESExternal };
  static Kestrel::ShaderSetup Build(const char* name, Variant variant, const std::string& lookup,
                                    const graphics_program::Block& vsParam, const graphics_program::Block& fsParam,
                                    const char* singleSampleLimit, Sampling sampling = Sampling::Box);
};

}  // namespace olmrender
