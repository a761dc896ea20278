#include "hdr_single_image/hdr_vulkan_support.h"

#include "hpc/ulv_log.h"
#include "vulkan_layer/vulkan_error.h"

namespace ulv {
namespace hdr_vk {

namespace {

constexpr VkAccessFlags kAnyWrite = VK_ACCESS_MEMORY_WRITE_BIT | VK_ACCESS_HOST_WRITE_BIT;

}  // namespace

aError HostTexture(const std::shared_ptr<VulkanDevice>& device, VkFormat format, int32_t width, int32_t height,
                   VkImageUsageFlags extra_usage, std::shared_ptr<VulkanTexture>* texture) {
  auto created = std::make_shared<VulkanTexture>(device);
  aError status = created->CreateTexture2D(format, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                           VK_IMAGE_USAGE_SAMPLED_BIT | extra_usage, VK_IMAGE_TILING_LINEAR,
                                           VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, VK_IMAGE_LAYOUT_PREINITIALIZED,
                                           VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, false, VK_FORMAT_UNDEFINED);
  if (!status.ok()) return status;
  // Sampled in GENERAL, the layout it rests in.
  created->image_info_.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
  *texture = std::move(created);
  return aError::Ok();
}

aError DeviceTexture(const std::shared_ptr<VulkanDevice>& device, VkFormat format, int32_t width, int32_t height,
                     bool download, std::shared_ptr<VulkanTexture>* texture) {
  auto created = std::make_shared<VulkanTexture>(device);
  aError status = created->CreateTexture2D(
      format, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
      VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, VK_IMAGE_TILING_OPTIMAL,
      VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, VK_IMAGE_LAYOUT_PREINITIALIZED, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, false,
      VK_FORMAT_UNDEFINED);
  if (!status.ok()) return status;
  if (download) {
    created->CreateDownloadStageBuffer(VK_IMAGE_LAYOUT_GENERAL);
    if (!created->out_stage_buffer_) return aError(-60, "download stage buffer failed");
  }
  *texture = std::move(created);
  return aError::Ok();
}

aError LinearSampler(const std::shared_ptr<VulkanDevice>& device, std::shared_ptr<VulkanSampler>* sampler) {
  auto created = std::make_shared<VulkanSampler>(device);
  const aError status = created->Create(VK_FILTER_LINEAR, VK_FILTER_LINEAR, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_FALSE);
  if (!status.ok()) return status;
  *sampler = std::move(created);
  return aError::Ok();
}

aError MakeGeneral(const std::shared_ptr<VulkanDevice>& device,
                   const std::vector<std::shared_ptr<VulkanTexture>>& textures) {
  std::shared_ptr<VulkanCommandBuffer> commands;
  aError status = BeginCommands(device, &commands);
  if (!status.ok()) return status;
  for (const auto& texture : textures) {
    commands->ImageBarrier(texture, {VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                                     VK_ACCESS_HOST_WRITE_BIT, VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
                                     static_cast<uint32_t>(texture->initial_layout_), VK_IMAGE_LAYOUT_GENERAL});
  }
  status = EndCommands(*commands);
  if (!status.ok()) return status;
  return commands->Submit(true);
}

void ReadByShader(VulkanCommandBuffer& commands, const std::shared_ptr<VulkanTexture>& texture) {
  commands.ImageBarrier(texture, {VK_PIPELINE_STAGE_ALL_COMMANDS_BIT | VK_PIPELINE_STAGE_HOST_BIT,
                                  VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, kAnyWrite, VK_ACCESS_SHADER_READ_BIT,
                                  VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL});
}

void WrittenByShader(VulkanCommandBuffer& commands, const std::shared_ptr<VulkanTexture>& texture) {
  commands.ImageBarrier(texture, {VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0,
                                  VK_ACCESS_SHADER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL});
}

aError CopyTexture(VulkanCommandBuffer& commands, const std::shared_ptr<VulkanTexture>& src,
                   const std::shared_ptr<VulkanTexture>& dst) {
  if (src->Format() != dst->Format() || src->Width() != dst->Width() || src->Height() != dst->Height()) {
    LLOG(ERROR) << "ulv: copy between textures of another format or size is not recorded";
    return aError(-10, "texture copy: format or size differs");
  }
  commands.ImageBarrier(src, {VK_PIPELINE_STAGE_ALL_COMMANDS_BIT | VK_PIPELINE_STAGE_HOST_BIT,
                              VK_PIPELINE_STAGE_TRANSFER_BIT, kAnyWrite, VK_ACCESS_TRANSFER_READ_BIT,
                              VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL});
  commands.ImageBarrier(dst, {VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0,
                              VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL});
  aError status = src->CopyToTexture(commands.Handle(), dst, false);
  commands.ImageBarrier(src, {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                              VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL});
  commands.ImageBarrier(dst, {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                              VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_MEMORY_READ_BIT,
                              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL});
  return status;
}

void CopyToReadBack(VulkanCommandBuffer& commands, const std::shared_ptr<VulkanTexture>& texture) {
  texture->CopyToStageBuffer(commands.Handle());
  commands.ImageBarrier(texture, {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                                  VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL});
}

aError BeginCommands(const std::shared_ptr<VulkanDevice>& device, std::shared_ptr<VulkanCommandBuffer>* commands) {
  auto created = std::make_shared<VulkanCommandBuffer>(device);
  aError status = created->Create();
  if (status.ok()) status = created->Begin();
  if (!status.ok()) return status;
  *commands = std::move(created);
  return aError::Ok();
}

aError EndCommands(VulkanCommandBuffer& commands) {
  const VkResult result = commands.End();
  if (result != VK_SUCCESS)
    return VulkanResultError(LLOG_FILE, __LINE__, llog::kSeverityERROR, "ulv::hdr_vk::EndCommands", result,
                             "vkEndCommandBuffer failed!");
  return aError::Ok();
}

aError WaitFor(VulkanCommandBuffer& commands) {
  const VkResult result = commands.WaitFence();
  if (result != VK_SUCCESS)
    return VulkanResultError(LLOG_FILE, __LINE__, llog::kSeverityERROR, "ulv::hdr_vk::WaitFor", result,
                             "vkWaitForFences failed!");
  return aError::Ok();
}

aError GetSharedTexture(const GpuMem& mem, std::shared_ptr<VulkanTexture>* texture) {
  if (!mem.texture) {
    LLOG(ERROR) << "ulv: SharedGPUresource is null";
    return aError(-60, "SharedGPUresource is null");
  }
  *texture = mem.texture;
  return aError::Ok();
}

void SharedTextureCache::Trim() {
  if (entries_.size() > 8) entries_.clear();
}

aError SharedTextureCache::Take(const GpuMem& mem, bool sized, int32_t width, int32_t height,
                                const char* size_error, const char* function,
                                std::shared_ptr<VulkanTexture>* texture) {
  const auto found = entries_.try_emplace(mem).first;
  if (!found->second) {
    aError status = aError::Ok();
    if (sized && (mem.TextureWidth() != width || mem.TextureHeight() != height)) {
      status = aError(-10, size_error);
    } else {
      status = GetSharedTexture(mem, &found->second);
      if (!status.ok()) status = PropagateError(LLOG_FILE, __LINE__, llog::kSeverityERROR, function, status);
    }
    if (!status.ok()) {
      if (!keeps_refused_) entries_.erase(found);
      return status;
    }
  }
  *texture = found->second;
  return aError::Ok();
}

aError SharedTextureCache::TakeSources(const std::vector<GpuMem>& srcs, bool sized, int32_t width, int32_t height,
                                       const char* function, std::vector<std::shared_ptr<VulkanTexture>>* textures,
                                       bool* changed) {
  *changed = false;
  for (size_t i = 0; i < srcs.size(); ++i) {
    std::shared_ptr<VulkanTexture> source;
    const aError taken = Take(srcs[i], sized, width, height, "Update src GpuMem err: size not match", function, &source);
    if (!taken.ok()) return taken;
    if (i == textures->size()) textures->emplace_back();
    if (source != (*textures)[i]) {
      (*textures)[i] = std::move(source);
      *changed = true;
    }
  }
  if (textures->size() != srcs.size()) {
    textures->resize(srcs.size());
    *changed = true;
  }
  return aError::Ok();
}

}  // namespace hdr_vk
}  // namespace ulv
