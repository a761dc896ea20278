// What the two Vulkan HDR back-ends share: texture creation, the layout
// rules (every image rests in GENERAL between submissions), the recorded
// steps around copies and read-backs, and the textures shared with OpenGL.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "hdr_single_image/gpu_mem.h"
#include "hpc/ulv_common.h"
#include "vulkan_layer/vulkan_buffer.h"
#include "vulkan_layer/vulkan_command_buffer.h"
#include "vulkan_layer/vulkan_device.h"
#include "vulkan_layer/vulkan_texture.h"

namespace ulv {
namespace hdr_vk {

// The compiled shaders: the colour step of version 1 or 2, and the
// reduction of a shared source with or without the skin map.
struct SpirV {
  const uint32_t* code;
  uint32_t words;
};
SpirV EnhanceShader(int32_t version);
SpirV ConvertShader(bool skin);

// A texture the host writes in place (linear, host-visible) or one only the
// GPU writes (optimal, device-local; `download` adds its read-back buffer).
aError HostTexture(const std::shared_ptr<VulkanDevice>& device, VkFormat format, int32_t width, int32_t height,
                   VkImageUsageFlags extra_usage, std::shared_ptr<VulkanTexture>* texture);
aError DeviceTexture(const std::shared_ptr<VulkanDevice>& device, VkFormat format, int32_t width,
                     int32_t height, bool download, std::shared_ptr<VulkanTexture>* texture);
// The enhance passes' sampler: linear, clamp to edge, normalised.
aError LinearSampler(const std::shared_ptr<VulkanDevice>& device, std::shared_ptr<VulkanSampler>* sampler);
// Moves new textures from their initial layout to GENERAL, once.
aError MakeGeneral(const std::shared_ptr<VulkanDevice>& device,
                   const std::vector<std::shared_ptr<VulkanTexture>>& textures);

// Recorded steps.
// Earlier writes (host, transfer, shader) become visible to the shader.
void ReadByShader(VulkanCommandBuffer& commands, const std::shared_ptr<VulkanTexture>& texture);
// The old contents may go: the shader rewrites every texel.
void WrittenByShader(VulkanCommandBuffer& commands, const std::shared_ptr<VulkanTexture>& texture);
// A whole-image copy between textures of one format and size; both return to GENERAL.
aError CopyTexture(VulkanCommandBuffer& commands, const std::shared_ptr<VulkanTexture>& src,
                   const std::shared_ptr<VulkanTexture>& dst);
// The texture into its read-back buffer, after the shader wrote it; back to GENERAL.
void CopyToReadBack(VulkanCommandBuffer& commands, const std::shared_ptr<VulkanTexture>& texture);
// A new command buffer, begun.
aError BeginCommands(const std::shared_ptr<VulkanDevice>& device, std::shared_ptr<VulkanCommandBuffer>* commands);
aError EndCommands(VulkanCommandBuffer& commands);
// Waits for a submission made without waiting.
aError WaitFor(VulkanCommandBuffer& commands);

// Shared textures.
// The Vulkan texture over a shared GPU memory; -60 where it has none.
aError GetSharedTexture(const GpuMem& mem, std::shared_ptr<VulkanTexture>* texture);

// The shared records a back-end has taken, by the texture each holds: a record
// met before gives its texture again without the size check, so that a
// caller may hand back what it handed over before the resources existed; a
// new record must have the back-end's full size once they exist.
class SharedTextureCache {
 public:
  // `keeps_refused`: a record that was refused keeps its (empty) entry, and
  // counts towards the limit, until the cache is emptied.
  explicit SharedTextureCache(bool keeps_refused) : keeps_refused_(keeps_refused) {}

  // Empties the cache when it holds more than 8 records; called before a new
  // set of records is taken.
  void Trim();
  // The record's texture: -10 `size_error` for a new record whose texture is
  // not width x height once `sized`; -60 (logged under `function`) for a record
  // without a texture.
  aError Take(const GpuMem& mem, bool sized, int32_t width, int32_t height, const char* size_error,
              const char* function, std::shared_ptr<VulkanTexture>* texture);
  // The sources' textures into `textures`, one per source, in order. A
  // failure returns at once: the textures taken before it stay in place and
  // the slots after it keep what they held, so that no slot is left empty for
  // a later recording to copy from. *changed becomes true where a texture
  // differs from what `textures` held, or their count does: a list of another
  // length must re-record the copies too, or a slot would keep copying from a
  // source the list no longer holds.
  aError TakeSources(const std::vector<GpuMem>& srcs, bool sized, int32_t width, int32_t height,
                     const char* function, std::vector<std::shared_ptr<VulkanTexture>>* textures,
                     bool* changed);
  size_t Size() const { return entries_.size(); }

 private:
  struct ByTexture {
    bool operator()(const GpuMem& a, const GpuMem& b) const {
      return std::less<const VulkanTexture*>()(a.texture.get(), b.texture.get());
    }
  };

  bool keeps_refused_;
  std::map<GpuMem, std::shared_ptr<VulkanTexture>, ByTexture> entries_;
};

}  // namespace hdr_vk
}  // namespace ulv
