// The program of the transition filters: the in picture ("imageIn", slot 0),
// the out picture ("imageOut", slot 1) and an animation frame ("lottieMask",
// slot 2), driven by a block of 17 vec4 "FSParams":
//   [0] render width, height, in content min x, max x
//   [1] in content min y, max y, out content min x, max x
//   [2] out content min y, max y
//   [3..6] in matrix (columns)    [7] in opacity, in needs mirror
//   [8..11] out matrix (columns)  [12] out opacity, out needs mirror, in blur amount, in blur direction
//   [13] in radial amount, -, in radial centre x, y
//   [14] in radial type, out blur amount, out blur direction, out radial amount
//   [15] out radial centre x, y, out radial type, transform switch
//   [16] effect switch, has-mask switch
// With the has-mask switch on, the frame's alpha (read with v reversed)
// mixes in and out; otherwise each picture is moved by its matrix, blurred
// when the effect switch is on, and faded over a 198 / 255 grey, the two
// cross-fading near the in picture's borders.
#pragma once

#include <string>

#include "Filters/FilterProgram.h"

namespace olmrender {
namespace lottie_program {

constexpr filter_program::Block kParams{"FSParams", "_97", 2456208269u, 272};

// The fragment body, for programs of other names over the same samplers.
const std::string& TransitionFragment();
// The same body with the radial blur's sample count written as the GLSL int
// expression of the blur amount `amount` given.
std::string TransitionFragment(const std::string& radialCount);
Kestrel::ShaderSetup LottieProgram();

}  // namespace lottie_program
}  // namespace olmrender
