// Image layouts of the effects' recorded command buffers. A recording is
// submitted again for every frame, so every image must start each submission
// in the layout the recording expects: host-written linear inputs and images
// that are only copied into live in the general layout, which one submission
// at set-up brings them to; outputs that a pass rewrites whole are taken from
// the undefined layout on every submission.
#pragma once

#include <memory>
#include <vector>

#include "vulkan_layer/vulkan_command_buffer.h"
#include "vulkan_layer/vulkan_texture.h"

namespace ulv {
namespace effects_vk {

// One submission that moves every texture from its initial layout to the
// general layout, keeping the contents; waits for it.
aError MoveToGeneralLayout(const std::shared_ptr<VulkanDevice>& device,
                           const std::vector<std::shared_ptr<VulkanTexture>>& textures);

// Descriptors of the texture name the general layout (set before the
// pipelines that bind it are made).
void BindInGeneralLayout(const std::shared_ptr<VulkanTexture>& texture);

// Host writes made before the submission, read by the compute shader; the
// image stays in the general layout.
void RecordHostWriteToShaderRead(VulkanCommandBuffer& cmd, const std::shared_ptr<VulkanTexture>& texture);
// A storage output the next dispatch rewrites whole: undefined to general.
void RecordDiscardToStorage(VulkanCommandBuffer& cmd, const std::shared_ptr<VulkanTexture>& texture);
// After a copy into the image, read by the compute shader in the general layout.
void RecordTransferWriteToShaderRead(VulkanCommandBuffer& cmd, const std::shared_ptr<VulkanTexture>& texture);

}  // namespace effects_vk
}  // namespace ulv
