// The compute kernels of the Vulkan cartoon back-end, as GLSL compute
// sources compiled to SPIR-V when the pipelines are made. Work groups are
// 16 x 16 (specialisation constants 1 and 2); every kernel returns at once
// outside its output image.
#pragma once

namespace ulv {
namespace cartoon_kernels {

// Both Gaussians of the difference of Gaussians, horizontal then vertical
// pass: channel 0 sigma 0.8 over 5 taps, channel 1 sigma 3.6 over 21 taps.
// Taps lie on texel corners of a bilinear sampler, so each averages 2 x 2
// texels and the result is centred on (x + 1, y + 1).
extern const char* const kHorizontalBlur;
extern const char* const kVerticalBlur;
// Smoothed structure tensor to the vector along edges (2 cos t, 2 sin t, G, q).
extern const char* const kEigenvector;
// The edges walked forward along the vector field, length from the uniform block.
extern const char* const kFlowSmoothing;
// The edges walked from the pixel both ways along the vector field (each step
// turned to keep the way of the one before; a direction stops at the border
// or at a zero vector), length from the second int of the uniform block.
// Built with its pipeline, never dispatched.
extern const char* const kTailSmoothing;

}  // namespace cartoon_kernels
}  // namespace ulv
