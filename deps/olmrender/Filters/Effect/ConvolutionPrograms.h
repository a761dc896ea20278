// The 3 x 3 neighbourhood programs. The vertex stage computes the eight
// neighbours' coordinates from VSParam[0].xy, one texel across and up of
// the viewport; FSParam[0].x is the strength.
#pragma once

#include "Filters/FilterProgram.h"

namespace olmrender {
namespace convolution_program {

constexpr filter_program::Block kTexelParams{"VSParam", "_26", 423394415u, 16};
constexpr filter_program::Block kSharpenParams{"FSParam", "_87", 57683234u, 16};
constexpr filter_program::Block kEdgeParams{"FSParam", "_155", 57683234u, 16};

// (1 + 4 s) x centre - s x (left + right + top + bottom); alpha the centre's.
Kestrel::ShaderSetup SharpenProgram();
// The Sobel gradient magnitude of the red channel times the gain, opaque.
Kestrel::ShaderSetup SobelEdgeProgram();
// One minus that magnitude.
Kestrel::ShaderSetup SketchProgram();

}  // namespace convolution_program
}  // namespace olmrender
