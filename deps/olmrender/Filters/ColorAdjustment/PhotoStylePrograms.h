// The programs of the look-up and photo-style filters. They read their
// pictures as look-up tables: a curve map gives new red, green and blue
// from the red, green and blue channel of the map at (value, row); a pair
// map gives channel k at (x, y); a full-frame map lies over the frame at
// `texcoord`. The vignette distance is (2u - 1)^2 + (2v - 1)^2: 0 at the
// centre, 1 at the middle of the edges, 2 in the corners. Every program but
// "LookupProgram" and "OverlayProgram" outputs alpha 1.
#pragma once

#include "Filters/FilterProgram.h"

namespace olmrender {
namespace photo_style_program {

// [0].x the intensity.
constexpr filter_program::Block kLookupParams{"FSParam", "_139", 57683234u, 16};

// The 512 x 512 colour cube, two blue slices mixed.
Kestrel::ShaderSetup LookupProgram();
// Three-row curve at rows 0.16666, 0.5, 0.83333.
Kestrel::ShaderSetup ThreeChannelLookupProgram();
// One-row curve at row 0.5.
Kestrel::ShaderSetup LordKelvinProgram();
// Grey 0.3 R + 0.6 G + 0.1 B through the red channel of the curve's first row.
Kestrel::ShaderSetup InkwellProgram();
// Three-row curve, then a pair map of (vignette distance, value).
Kestrel::ShaderSetup LookupVignetteProgram();
// A full-frame blowout map through a pair map, then a three-row curve.
Kestrel::ShaderSetup BOLookupProgram();
// A picture over the frame, read with v reversed, by its alpha; alpha kept.
Kestrel::ShaderSetup OverlayProgram();

// The looks with programs of their own.
Kestrel::ShaderSetup BrannanProgram();
Kestrel::ShaderSetup EarlyBirdProgram();
Kestrel::ShaderSetup HefeProgram();
Kestrel::ShaderSetup SutroProgram();
Kestrel::ShaderSetup ToasterProgram();
Kestrel::ShaderSetup ValenciaProgram();

}  // namespace photo_style_program
}  // namespace olmrender
