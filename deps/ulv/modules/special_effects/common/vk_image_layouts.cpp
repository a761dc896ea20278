/*
 * Records the barriers that hand images to compute shaders in the general layout. The set-up
 * function submits a command buffer of its own and waits, while the recording functions only
 * append a barrier to the caller's buffer. The binding function touches no GPU state: it changes
 * just the layout that descriptors will name.
 */
#include "common/vk_image_layouts.h"

namespace ulv {
namespace effects_vk {

aError MoveToGeneralLayout(const std::shared_ptr<VulkanDevice>& device,
                           const std::vector<std::shared_ptr<VulkanTexture>>& textures) {
  const auto cmd = std::make_shared<VulkanCommandBuffer>(device);
  aError status = cmd->Create();
  if (!status.ok()) return status;
  status = cmd->Begin();
  if (!status.ok()) return status;
  for (const auto& texture : textures) {
    // The old layout is the texture's real initial one; naming the undefined layout here would
    // allow the host-written contents to be dropped.
    cmd->ImageBarrier(texture, {VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                VK_ACCESS_HOST_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                                static_cast<uint32_t>(texture->initial_layout_), VK_IMAGE_LAYOUT_GENERAL});
  }
  cmd->End();
  return cmd->Submit(true);
}

void BindInGeneralLayout(const std::shared_ptr<VulkanTexture>& texture) {
  texture->image_info_.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
}

void RecordHostWriteToShaderRead(VulkanCommandBuffer& cmd, const std::shared_ptr<VulkanTexture>& texture) {
  // Equal layouts mean no transition, only a dependency that makes the host's writes visible to
  // the shader.
  cmd.ImageBarrier(texture, {VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                             VK_ACCESS_HOST_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                             VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL});
}

void RecordDiscardToStorage(VulkanCommandBuffer& cmd, const std::shared_ptr<VulkanTexture>& texture) {
  // The transfer read as source makes an earlier copy out of the image finish before the shader
  // overwrites it.
  cmd.ImageBarrier(texture, {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                             VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_WRITE_BIT,
                             VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL});
}

void RecordTransferWriteToShaderRead(VulkanCommandBuffer& cmd, const std::shared_ptr<VulkanTexture>& texture) {
  // The copy must have left the image in the transfer destination layout, since that is the old
  // layout named here.
  cmd.ImageBarrier(texture, {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                             VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                             VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL});
}

}  // namespace effects_vk
}  // namespace ulv
