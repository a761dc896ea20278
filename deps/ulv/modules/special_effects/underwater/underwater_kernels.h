// The compute pass of the Vulkan underwater back-end, as GLSL compute
// sources compiled when the pipeline is made: haze removal with the
// transmission map and the light, then the colour table, for frames in
// BGRA32 or RGBA32 byte order.
#pragma once

#include <string>

namespace ulv {
namespace underwater_kernels {

// The variant for RGBA32 frames, or for BGRA32 ones.
std::string RemoveWaterThenLut(bool rgba_frame);

}  // namespace underwater_kernels
}  // namespace ulv
