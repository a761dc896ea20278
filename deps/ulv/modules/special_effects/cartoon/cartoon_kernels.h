// The compute kernels of the Vulkan cartoon back-end (shaders/*.comp),
// compiled to SPIR-V 1.0 at build time. Work groups are 16 x 16
// (specialisation constants 1 and 2); every kernel returns at once outside
// its output image.
#pragma once

#include "common/spirv_kernel.h"

namespace ulv {
namespace cartoon_kernels {

using effects_vk::SpirV;

// Both Gaussians of the difference of Gaussians, horizontal then vertical
// pass: channel 0 sigma 0.8 over 5 taps, channel 1 sigma 3.6 over 21 taps.
// Taps lie on texel corners of a bilinear sampler, so each averages 2 x 2
// texels and the result is centred on (x + 1, y + 1).
extern const SpirV kHorizontalBlur;
extern const SpirV kVerticalBlur;
// Smoothed structure tensor to the vector along edges (2 cos t, 2 sin t, G, q).
extern const SpirV kEigenvector;
// The edges walked forward along the vector field, length from the uniform block.
extern const SpirV kFlowSmoothing;
// The edges walked from the pixel both ways along the vector field (each step
// turned to keep the way of the one before; a direction stops at the border
// or at a zero vector), length from the second int of the uniform block.
// Built with its pipeline, never dispatched.
extern const SpirV kTailSmoothing;

}  // namespace cartoon_kernels
}  // namespace ulv
