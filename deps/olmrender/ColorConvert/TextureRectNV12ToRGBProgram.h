// Luma and interleaved chroma in two rectangle textures, addressed in pixels
// (chroma at half the coordinates), to clamped RGB with a fixed chroma
// offset. FSParam: the colour matrix.
#pragma once

#include "ColorConvert/ConverterProgramSources.h"
#include "Gfx/Setup/ShaderSetup.h"

namespace olmrender {

struct TextureRectNV12ToRGBProgram : converter_program::Blocks<4> {
  static Kestrel::ShaderSetup Setup();
};

}  // namespace olmrender
