// The texture-coordinate transforms that select the part of a frame a layout
// or a lens occupies; applied to (u, v, 1), stored column by column.
#pragma once

#include <cstdint>

#include <Eigen/Core>

#include "Source/image_layout.h"

namespace olmrender {

using TextureTransform = Eigen::Matrix3f;

// Layouts 3 to 6 select the left, right, top or bottom half; any other
// layout is the whole frame.
TextureTransform MakeTextureTransformByOrientation(ImageLayout layout);

// The part of lens 0 or 1 of a side-by-side frame (or, for layout 2, of its
// own image), mirrored about the centre of that part when asked.
TextureTransform MakeFisheyeLensTextureTransform(ImageLayout layout, uint64_t lens, bool mirrored);

}  // namespace olmrender
