// Luma, U and V in three 2-D textures to RGB clamped to [0, 1].
// FSParam: the colour matrix in vec4 0-3, the chroma offset in the x of vec4 4.
#pragma once

#include "ColorConvert/ConverterProgramSources.h"
#include "Gfx/Setup/ShaderSetup.h"

namespace olmrender {

struct YUV420PToRGBProgram : converter_program::Blocks<5> {
  static Kestrel::ShaderSetup Setup();
};

}  // namespace olmrender
