// The programs of the blur filters: the nine-tap separable Gaussian
// ("GaussianProgram", taps from the vertex stage) and the radial zoom and
// spin blurs ("RadialBlurProgram0", "RadialBlurProgram1"). Each reads
// "inputTexture" and takes a 32-byte block of two vec4.
#pragma once

#include "Gfx/Setup/ShaderSetup.h"

namespace olmrender {
namespace blur_program {

// (direction x, direction y, step x, step y), (spread, 0, 0, 0).
constexpr uint32_t kGaussianHash = 907640511u;
// (centre x, centre y, step x, step y), (blur size, amount, 0, 0).
constexpr uint32_t kRadialHash = 2751025947u;
constexpr int32_t kBlockBytes = 32;

Kestrel::ShaderSetup GaussianProgram();
Kestrel::ShaderSetup RadialBlurProgram0();
Kestrel::ShaderSetup RadialBlurProgram1();

}  // namespace blur_program
}  // namespace olmrender
