// Draws a sticker picture, centred on the -y direction of the sphere
// transform G, onto the equirectangular output plane: each plane coordinate
// is a sphere direction taken into the sticker's frame by G and looked up by
// its two angles; outside the sticker it is transparent white.
#pragma once

#include "Gfx/Setup/ShaderSetup.h"
#include "Media/GraphicsPrograms.h"

namespace olmrender {

class StickerFlattenProgram {
 public:
  // [0..3] clip transform C, [4..7] sphere transform G.
  static constexpr graphics_program::Block kVSParam{"VSParam", "_20", 1823451305u, 128};
  // [0].xy the sticker's angular width and height in radians.
  static constexpr graphics_program::Block kFSParam{"FSParam", "_57", 2731945017u, 16};

  // Position three floats at attribute 0 (w = 1), texcoord0 two at attribute 2.
  static Kestrel::ShaderSetup Setup();
};

}  // namespace olmrender
