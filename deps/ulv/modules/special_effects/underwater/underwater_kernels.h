// The compute pass of the Vulkan underwater back-end
// (shaders/underwater_remove_water_then_lut.comp), compiled to SPIR-V 1.0 at
// build time: haze removal with the transmission map and the light, then the
// colour table, for frames in BGRA32 or RGBA32 byte order.
#pragma once

#include "common/spirv_kernel.h"

namespace ulv {
namespace underwater_kernels {

using effects_vk::SpirV;

// The variant for RGBA32 frames, or for BGRA32 ones.
SpirV RemoveWaterThenLut(bool rgba_frame);

}  // namespace underwater_kernels
}  // namespace ulv
