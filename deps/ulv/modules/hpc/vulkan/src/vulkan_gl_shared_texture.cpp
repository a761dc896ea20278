/*
 * Creates Vulkan images whose memory is exported as a file descriptor, and keeps them in a
 * process-wide registry keyed by that descriptor. Create makes the image, moves it to its
 * permanent layout and registers it; GetTexture later finds it by handle and checks that the
 * caller's expectations match. One mutex guards the registry and is held through the whole of
 * Create, including its GPU submission. The free functions at the end only forward to the class.
 */
#include "vulkan_layer/vulkan_gl_shared_texture.h"

#include <cstring>
#include <map>
#include <mutex>

#include "hpc/ulv_log.h"
#include "vulkan_layer/vulkan_command_buffer.h"

namespace ulv {

namespace {

std::mutex g_registry_mutex;
// The returned reference may be used only while g_registry_mutex is held.
std::map<uint64_t, VulkanGlSharedTextureInfo>& Registry() {
  static std::map<uint64_t, VulkanGlSharedTextureInfo> registry;
  return registry;
}

// Codes other than 1 and 2 give UNDEFINED, which Create rejects with -10 before it makes an image.
VkFormat FormatFromCode(int32_t code) {
  switch (code) {
    case 1: return VK_FORMAT_R8_UNORM;
    case 2: return VK_FORMAT_R8G8B8A8_UNORM;
    default: return VK_FORMAT_UNDEFINED;
  }
}

// Shared images live in GENERAL, the layout both APIs use them in.
aError MakeGeneral(const std::shared_ptr<VulkanDevice>& device,
                   const std::shared_ptr<VulkanTexture>& texture) {
  auto command = std::make_shared<VulkanCommandBuffer>(device);
  aError status = command->Create();
  if (status.ok()) status = command->Begin();
  if (!status.ok()) return status;
  // Starting from UNDEFINED discards the contents, which is harmless only because the image is
  // new. The wide destination stage and access masks let any later command rely on the new layout.
  command->ImageBarrier(texture, {VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0,
                                  VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
                                  VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL});
  command->End();
  return command->Submit(true);
}

}  // namespace

// A plain, case-sensitive substring match: a name containing "AMD" gets linear tiling, any other
// gets optimal. The name must not be null.
VkImageTiling VulkanGlSharedTexture::TilingFor(const char* device_name) {
  return std::strstr(device_name, "AMD") != nullptr ? VK_IMAGE_TILING_LINEAR : VK_IMAGE_TILING_OPTIMAL;
}

aError VulkanGlSharedTexture::Create(int32_t width, int32_t height, int32_t format, int32_t usage,
                                     uint64_t* handle, int32_t* external_value) {
  const char* fn = "ulv::VulkanGlSharedTexture::Create";
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  std::shared_ptr<VulkanDevice> device = VulkanDevice::DefaultDevice();
  ULV_FAIL_IF(!device, -60, fn);
  const VkFormat vk_fmt = FormatFromCode(format);
  ULV_FAIL_IF(VK_FORMAT_UNDEFINED == vk_fmt, -10, fn);
  ULV_FAIL_IF(width <= 0 || height <= 0, -10, fn);
  auto texture = std::make_shared<VulkanTexture>(device);
  int fd = -1;
  uint64_t allocation_size = 0;
  // Only a usage of exactly SAMPLED gives a sampled descriptor; SAMPLED combined with STORAGE
  // gives a storage one.
  const VkDescriptorType type = usage == VK_IMAGE_USAGE_SAMPLED_BIT ? VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE
                                                                    : VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
  ULV_RETURN_IF_ERROR(texture->CreateExternalTexture2D(
                          vk_fmt, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                          static_cast<VkImageUsageFlags>(usage), TilingFor(device->properties_.deviceName),
                          VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, VK_IMAGE_LAYOUT_UNDEFINED, type, &fd,
                          &allocation_size, VK_FORMAT_UNDEFINED),
                      fn);
  ULV_RETURN_IF_ERROR(MakeGeneral(device, texture), fn);
  if (external_value != nullptr) *external_value = texture->external_value_;
  if (handle != nullptr) *handle = static_cast<uint64_t>(fd);
  // Reached only when every step succeeded, so a failed Create registers nothing. The texture is
  // moved from here, so its external value has to be read earlier. An entry already under the same
  // descriptor number is replaced.
  Registry()[static_cast<uint64_t>(fd)] = {width, height, format, usage, std::move(texture)};
  return aError::Ok();
}

// An unknown handle quietly gives null, while a mismatch is reported as an error and also gives
// null. Zero for width or height skips that check; the format must always match.
std::shared_ptr<VulkanTexture> VulkanGlSharedTexture::GetTexture(uint64_t handle, int32_t width,
                                                                 int32_t height, int32_t format,
                                                                 int32_t usage) {
  const char* fn = "ulv::VulkanGlSharedTexture::GetTexture";
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  auto it = Registry().find(handle);
  if (it == Registry().end()) return nullptr;
  const VulkanGlSharedTextureInfo& info = it->second;
  auto refuse = [fn](const char* condition) {
    ConditionError(LLOG_FILE, __LINE__, llog::kSeverityERROR, fn, -10, condition);
    return std::shared_ptr<VulkanTexture>();
  };
  if (width != 0 && info.width != width) return refuse("info.width != width");
  if (height != 0 && info.height != height) return refuse("info.height != height");
  if (info.format != format) return refuse("info.format != format");
  // One shared bit is enough. A texture made for SAMPLED (4) and asked for as STORAGE (8) gives 4
  // & 8 = 0 and is refused, as is a request with usage 0.
  if (!(info.usage & usage)) return refuse("!(info.usage & usage)");
  return info.texture;
}

// Drops only the registry's reference, so a texture that others still hold stays alive. Removing
// an unknown handle does nothing.
void VulkanGlSharedTexture::Remove(uint64_t handle) {
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  Registry().erase(handle);
}

aError CreateVulkanGlSharedTexture(int32_t width, int32_t height, int32_t format, int32_t usage,
                                   uint64_t* handle, int32_t* external_value) {
  return VulkanGlSharedTexture::Create(width, height, format, usage, handle, external_value);
}

std::shared_ptr<VulkanTexture> GetVulkanGlSharedTexture(uint64_t handle, int32_t width,
                                                        int32_t height, int32_t format,
                                                        int32_t usage) {
  return VulkanGlSharedTexture::GetTexture(handle, width, height, format, usage);
}

}  // namespace ulv
