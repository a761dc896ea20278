// The part of the picture that a sphere covers when its camera stands
// outside it: a rectangle, in fractions of the picture's size, within the
// sphere's disc (a square inscribed in it, or a band of the picture where
// the disc overflows an edge), for the post filters' input region.
#pragma once

#include <array>
#include <optional>

namespace olmrender {

class RenderModel;

// Nothing unless the model is a sphere model of category 1 whose camera is
// farther than 1.0 from the centre and the sphere leaves a corner free.
std::optional<std::array<float, 4>> SphereContentRect(RenderModel& model, float width, float height);

}  // namespace olmrender
