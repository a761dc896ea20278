// The barriers both recorded command buffers of the Vulkan seamless blender
// use. Host-written textures stay in the general layout, which serves host
// writes and shader reads alike, so that the recorded commands can be
// re-submitted unchanged; each submission makes the host writes visible.
// Shader outputs are rewritten whole: their previous contents may go.
#pragma once

#include "vulkan_layer/vulkan_command_buffer.h"

namespace cvn::stitcher::vulkan_barriers {

constexpr uint32_t kLocalSize = 16;

constexpr ulv::VulkanImageBarrierInfo kHostWritten{
    VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_HOST_WRITE_BIT,
    VK_ACCESS_SHADER_READ_BIT,  VK_IMAGE_LAYOUT_GENERAL,              VK_IMAGE_LAYOUT_GENERAL};
constexpr ulv::VulkanImageBarrierInfo kShaderOutput{
    VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0,
    VK_ACCESS_SHADER_WRITE_BIT,        VK_IMAGE_LAYOUT_UNDEFINED,            VK_IMAGE_LAYOUT_GENERAL};

}  // namespace cvn::stitcher::vulkan_barriers
