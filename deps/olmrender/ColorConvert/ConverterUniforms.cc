/*
 * Copies glm matrices into plain float arrays in glm's column order, the order in which the
 * shaders rebuild them.
 */
#include "ColorConvert/ConverterUniforms.h"

#include <cstring>
#include <glm/gtc/type_ptr.hpp>

namespace olmrender {
namespace converter_uniforms {

void WriteMatrix(float* dst, const glm::mat4& m) { std::memcpy(dst, glm::value_ptr(m), 16 * sizeof(float)); }

void WriteBlocks(float* dst, const glm::mat4& colorMatrix) {
  WriteMatrix(dst, glm::mat4(1.0f));
  // Float 16 is where Convert starts the fragment block.
  WriteMatrix(dst + 16, colorMatrix);
}

}  // namespace converter_uniforms
}  // namespace olmrender
