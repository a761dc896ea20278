// The programs of the shape filters (one input, "inputTexture").
#pragma once

#include "Filters/FilterProgram.h"

namespace olmrender {
namespace shape_program {

// The clip-space matrix of the quad, four columns.
constexpr filter_program::Block kTransform3DParams{"VSParam", "_19", 2635524038u, 64};
// [0] corner radius, margin, output width, output height (pixels).
constexpr filter_program::Block kRoundedRectangleParams{"FSParams", "_63", 3331165733u, 16};
// [0] the cut rectangle (min u, min v, max u, max v) of the input.
constexpr filter_program::Block kCutParams{"FSParams", "_12", 472736759u, 16};
// [0..3] model-view-projection, [4] (1 / W, 0, 0, 1 / H), [5] sample
// centre over (W, H), sample radius, disc radius.
constexpr filter_program::Block kCircleParams{"VSParams", "_20", 4013086419u, 96};

Kestrel::ShaderSetup Transform3DProgram();
// Transparent white outside the rectangle inset by the margin with rounded
// corners; the rim counts as inside; no anti-aliasing.
Kestrel::ShaderSetup RoundedRectangleProgram();
Kestrel::ShaderSetup CutFilterProgram();
// A unit disc mesh scaled to the disc radius, filled with the input's
// circle of the sample radius.
Kestrel::ShaderSetup CircleFilterProgram();

}  // namespace shape_program
}  // namespace olmrender
