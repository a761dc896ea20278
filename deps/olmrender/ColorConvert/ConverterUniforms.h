// Writing the converters' uniform blocks: column-major matrices as vec4s.
#pragma once

#include <glm/mat4x4.hpp>

namespace olmrender {
namespace converter_uniforms {

// Sixteen floats, the matrix's columns one after the other.
void WriteMatrix(float* dst, const glm::mat4& m);
// A converter's vertex block (the identity: the quad is in clip space) and
// the colour matrix at the start of its fragment block, 32 floats.
void WriteBlocks(float* dst, const glm::mat4& colorMatrix);

}  // namespace converter_uniforms
}  // namespace olmrender
