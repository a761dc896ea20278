// One external image to RGB, in GLSL ES 3.00. With GL_EXT_YUV_target its raw
// YUV samples go through the colour matrix (FSParam); without it the
// driver's own RGB conversion is output.
#pragma once

#include "ColorConvert/ConverterProgramSources.h"
#include "Gfx/Setup/ShaderSetup.h"

namespace olmrender {

struct OESToRGBProgram : converter_program::Blocks<4> {
  static Kestrel::ShaderSetup Setup();
};

}  // namespace olmrender
