// The programs of the 3D colour-table filter. With I the intensity, c the
// source colour and L the table's colour at c: (L.rgb, c.a) x I + c x (1 - I).
#pragma once

#include "Filters/FilterProgram.h"

namespace olmrender {
namespace lut_program {

constexpr filter_program::Block kParams{"FSParams", "_36", 57683234u, 16};
constexpr filter_program::Block kInPassParams{"FSParams", "_24", 57683297u, 16};

// The GLSL of `vec4 lookup(vec4 c)`: the table "lutTexture" (3D) at c,
// trilinear, mixed with c by FSParams[0].x; for programs of other names.
const char* LookupSource();
// The source sampled from "inputTexture" (slot 0), the table "lutTexture"
// (3D, slot 1).
Kestrel::ShaderSetup LutProgram();
// The source read from the framebuffer, the table in slot 0: GLSL ES 3.00
// with the EXT or ARM framebuffer fetch, and GLSL 330 with the EXT one.
Kestrel::ShaderSetup LutProgramGL();

}  // namespace lut_program
}  // namespace olmrender
