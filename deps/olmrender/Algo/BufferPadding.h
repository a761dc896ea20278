// Padding of a frame into a working buffer whose sides the algorithms
// accept, and the texture-coordinate matrix that crops the padding away
// again when the result is drawn.
#pragma once

#include <cstdint>

#include <glm/mat4x4.hpp>

namespace olmrender {

// 0: scaled to the working size; 1: centred horizontally, the columns beside
// it repeating across its edges; 2: at the start of both axes, the extra
// columns and rows mirroring it.
enum class PaddingType : int32_t { NONE = 0, REPEAT = 1, MIRROR = 2 };

// The matrix taking texture coordinates of a dstWidth x dstHeight working
// buffer to the part that holds the srcWidth x srcHeight frame; the identity
// (logged) for sizes that do not fit or an unknown type.
glm::mat4 ResolvePaddedTexCropMat(int dstWidth, int dstHeight, int srcWidth, int srcHeight, int paddingType);

}  // namespace olmrender
