// Ready-made programs that render objects and filters draw with: the remap
// programs, the sticker mesh program, the Gaussian and radial blurs, and
// two that nothing draws with yet. Each setup names the program by its
// locator and holds its GLSL 330 sources (GLSL ES 3.00 for the two
// external-image variants), input layout, uniform blocks and samplers; the
// users upload the blocks, arrays of vec4 with column-major matrices.
#pragma once

#include "Gfx/Setup/ShaderSetup.h"
#include "Media/GraphicsPrograms.h"

namespace olmrender {
namespace program_library {

// [0].xy source size in texels, [0].z vertical margin.
constexpr graphics_program::Block kRemapParams{"FSParams", "_remap", 1417555310u, 16};
// [0].xy remap texture size, [0].zw divisor of the remap values, [1].x on.
constexpr graphics_program::Block kPlaneRemapParams{"FSParams", "_plane_remap", 3235251423u, 32};
// [0] the colour (also declared, unread, by "BlurBackgroundProgram").
constexpr graphics_program::Block kColorParams{"FSParams", "_color", 472736759u, 16};
// [0].xy direction, [0].zw texel size, [1].x spread.
constexpr graphics_program::Block kGaussianParams{"VSParams", "_31", 907640511u, 32};
// [0].xy centre, [0].zw texel size, [1].x blur size, [1].y amount.
constexpr graphics_program::Block kRadialBlurParams{"FSParams", "_232", 2751025947u, 32};
// The spin blur's block: the same layout under its own type name.
constexpr graphics_program::Block kSpinBlurParams{"FSParams", "_249", 2751025947u, 32};

// Position four floats only.
const Kestrel::VertexLayout& PositionLayout();
// Position three floats, texture coordinate 0 two floats.
const Kestrel::VertexLayout& Position3Layout();

Kestrel::ShaderSetup NormalProgram2();
Kestrel::ShaderSetup SimipleLine();
Kestrel::ShaderSetup Remap();
Kestrel::ShaderSetup PlaneRemap();
Kestrel::ShaderSetup PlaneRemapNV12();
Kestrel::ShaderSetup PlaneRemapYUV();
// External images: as raw YUV through the YUV-target extension and the
// colour matrix, or as RGB.
Kestrel::ShaderSetup PlaneRemapOES();
Kestrel::ShaderSetup PlaneRemapOESExternal();
Kestrel::ShaderSetup GaussianProgram();
// Zoom blur (0) and spin blur (1).
Kestrel::ShaderSetup RadialBlurProgram0();
Kestrel::ShaderSetup RadialBlurProgram1();
Kestrel::ShaderSetup BlurBackgroundProgram();

}  // namespace program_library
}  // namespace olmrender
