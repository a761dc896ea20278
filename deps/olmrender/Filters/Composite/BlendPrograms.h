// The programs of the blend filters.
#pragma once

#include "Filters/FilterProgram.h"

namespace olmrender {
namespace blend_program {

// [0].x the blend factor.
constexpr filter_program::Block kAlphaBlendParams{"FSParams", "_49", 57683234u, 16};
// [0] content rectangle (min u, min v, max u, max v), [1] watermark
// rectangle (left, bottom, right, top), [2] bar colour, [3].x hide switch;
// all in output texture coordinates.
constexpr filter_program::Block kWatermarkParams{"FSParams", "_12", 697382469u, 64};

// mix(background, input, factor) on all four channels.
Kestrel::ShaderSetup AlphaBlendProgram();
// mix(background, input, mask alpha at (u, 1 - v)) on all four channels.
Kestrel::ShaderSetup AlphaMaskBlendProgram();
// The input fitted into the content rectangle over the bar colour, the
// watermark blended over its rectangle by its alpha; alpha the picture's.
Kestrel::ShaderSetup WatermarkProgram();

}  // namespace blend_program
}  // namespace olmrender
