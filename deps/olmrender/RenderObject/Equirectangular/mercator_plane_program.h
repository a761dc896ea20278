// Draws an equirectangular picture in the Mercator projection on a plane:
// across, all longitudes; up and down, the latitudes to the limit whose
// Mercator height is "FSParam"[4].x; the direction is turned by "FSParam" R.
#pragma once

#include "Gfx/Setup/ShaderSetup.h"
#include "Media/GraphicsPrograms.h"

namespace olmrender {

class MercatorPlaneProgram {
 public:
  // [0..3] clip transform, [4..7] transform of (texcoord0, 0, 1).
  static constexpr graphics_program::Block kVSParam{"VSParam", "_19", 2635524038u, 128};
  // [0..3] rotation R, [4].x the half height Ymax.
  static constexpr graphics_program::Block kFSParam{"FSParam", "_241", 1297314113u, 80};

  static Kestrel::ShaderSetup Setup();
  static Kestrel::ShaderSetup SetupNV12();
  static Kestrel::ShaderSetup SetupYUV();
  // External images, read as Y′CbCr and as RGB. The object does not register
  // them: an external-image texture finds no Mercator pipeline.
  static Kestrel::ShaderSetup SetupOES();
  static Kestrel::ShaderSetup SetupOESExternal();
};

}  // namespace olmrender
