// The programs of the grey, origin, copy and beautify filters (one input
// each).
#pragma once

#include "Filters/FilterProgram.h"

namespace olmrender {
namespace tone_program {

// [0].x above 0 replaces the output alpha by [0].y.
constexpr filter_program::Block kOriginParams{"FSParams", "_34", 423394415u, 16};

// Luminance 0.2125 R + 0.7154 G + 0.0721 B in all three channels, alpha 1.
Kestrel::ShaderSetup GrayScaleProgram();
// The input unchanged, unless [0].x asks for another alpha.
Kestrel::ShaderSetup OriginProgram();
// The input copied unchanged, no uniforms: the colour-plus and the
// underwater restoration filters draw their handles' results with it.
Kestrel::ShaderSetup ColorPlusProgram();
// Level 1 to 5: "BeautifyLevel<level>Program". A green-channel high pass
// lifts pixels darker than their surroundings and lowers brighter ones, then
// the picture is brightened, soft-light blended and saturated, more with
// each level. The sample ring is fixed in texture coordinates (steps of
// 2 / 720 across, 2 / 1280 up), whatever the input's size; alpha 1.
Kestrel::ShaderSetup BeautifyProgram(int level);

}  // namespace tone_program
}  // namespace olmrender
