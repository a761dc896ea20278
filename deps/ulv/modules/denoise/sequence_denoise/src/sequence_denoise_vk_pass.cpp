// The GPU half of the Vulkan sequence denoiser: samplers, the pipeline of the
// shader variant for the window length, and the commands recorded once.
#include <cstdint>

#include "llog/llog.h"
#include "sequence_denoise/sequence_denoise_vk.h"

namespace ulv {

namespace {

// The word counts handed to pipeline creation come from sizeof on these arrays. They have to stay
// arrays: through a pointer, sizeof would give the size of the pointer.
constexpr uint32_t kSequenceDenoise5[] =
#include "sequence_denoise_5.comp.inc"
    ;
constexpr uint32_t kSequenceDenoise8[] =
#include "sequence_denoise_8.comp.inc"
    ;
constexpr uint32_t kSequenceDenoise9[] =
#include "sequence_denoise_9.comp.inc"
    ;

// One value sets both the pipeline's local size and the group counts of the dispatch. If the two
// differed, the groups would no longer match the area of the frame.
constexpr uint32_t kLocalSize = 16;

// Host writes to the linear textures become visible to the shader.
constexpr VulkanImageBarrierInfo kHostWritten{VK_PIPELINE_STAGE_HOST_BIT,       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                              VK_ACCESS_HOST_WRITE_BIT,         VK_ACCESS_SHADER_READ_BIT,
                                              VK_IMAGE_LAYOUT_GENERAL,          VK_IMAGE_LAYOUT_GENERAL};
// Every output texel is rewritten by each pass: the old contents may go.
constexpr VulkanImageBarrierInfo kOutputWritten{VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0,
                                                VK_ACCESS_SHADER_WRITE_BIT,        VK_IMAGE_LAYOUT_UNDEFINED,
                                                VK_IMAGE_LAYOUT_GENERAL};

}  // namespace

// Moves the textures out of the preinitialized layout, which keeps what the host has already
// written, unlike an undefined one. It has to run before the commands from
// createOriginCommandBuffer are submitted, because their barriers name the general layout as the
// old one. Returns 0, or -1 on the first step that fails.
int sequenceDenoiseVk::prepareHostTextures() {
  // The host writes the frame and flow textures in place, between passes; the
  // general layout serves both the host and the shader, so the recorded
  // commands can be replayed without a layout change.
  const auto commands = std::make_shared<VulkanCommandBuffer>(device_);
  aError status = commands->Create();
  if (status.ok()) status = commands->Begin();
  if (!status.ok()) {
    LLOG(ERROR) << "ulv: " << status;
    return -1;
  }
  for (const auto* list : {&input_textures_, &flow_maps_}) {
    for (const auto& texture : *list) {
      commands->ImageBarrier(texture, {VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                       VK_ACCESS_HOST_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                                       VK_IMAGE_LAYOUT_PREINITIALIZED, VK_IMAGE_LAYOUT_GENERAL});
      // The barrier changes only the image on the device; the layout noted in the texture has to
      // be kept in step by hand.
      texture->image_info_.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    }
  }
  if (commands->End() != VK_SUCCESS) return -1;
  status = commands->Submit(true);
  if (!status.ok()) {
    LLOG(ERROR) << "ulv: " << status;
    return -1;
  }
  return 0;
}

// Builds the objects and records the pass, but submits nothing. The textures, weight buffer and
// output image must exist beforehand, since they are bound and recorded here. Any failure before
// recording starts returns -1.
int sequenceDenoiseVk::createOriginCommandBuffer() {
  sl_sampler_ = std::make_shared<VulkanSampler>(device_);
  if (!sl_sampler_->Create(VK_FILTER_LINEAR, VK_FILTER_LINEAR, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_FALSE).ok()) {
    LLOG(ERROR) << "ulv: sl_sampler_->Create failed!";
    return -1;
  }
  nearest_sampler_ = std::make_shared<VulkanSampler>(device_);
  if (!nearest_sampler_->Create(VK_FILTER_NEAREST, VK_FILTER_NEAREST, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_FALSE)
           .ok()) {
    return -1;
  }

  pipeline_ = std::make_shared<VulkanComputePipeline>(device_);
  // Binding numbers run on through both lists, so their order is a contract with the shader. With
  // five frames and five flow maps, frames take 0 to 4, flows 5 to 9, the weights 10, the linear
  // sampler 11, the nearest one 12 and the output 13.
  int binding = 0;
  for (const auto& texture : input_textures_) pipeline_->SetBinding(binding++, texture);
  for (const auto& texture : flow_maps_) pipeline_->SetBinding(binding++, texture);
  pipeline_->SetBinding(binding, weight_buffer_);
  pipeline_->SetBinding(binding + 1, sl_sampler_);
  pipeline_->SetBinding(binding + 2, nearest_sampler_);
  pipeline_->SetBinding(binding + 3, output_img_);
  pipeline_->local_size_x_ = kLocalSize;
  pipeline_->local_size_y_ = kLocalSize;

  const uint32_t* code = nullptr;
  uint32_t words = 0;
  // A window of 7 has no variant of its own and runs the one for 8. Other lengths without a case
  // end here, before the pipeline is created.
  switch (refCount_) {
    case 5:
      code = kSequenceDenoise5;
      words = sizeof kSequenceDenoise5 / sizeof(uint32_t);
      break;
    case 7:
    case 8:
      code = kSequenceDenoise8;
      words = sizeof kSequenceDenoise8 / sizeof(uint32_t);
      break;
    case 9:
      code = kSequenceDenoise9;
      words = sizeof kSequenceDenoise9 / sizeof(uint32_t);
      break;
    default:
      LLOG(ERROR) << "ulv: refCount_ error!";
      return -1;
  }
  if (!pipeline_->Create(code, words).ok()) {
    LLOG(ERROR) << "ulv: pipeline.Create failed!";
    return -1;
  }

  command_buffer_ = std::make_shared<VulkanCommandBuffer>(device_);
  aError status = command_buffer_->Create();
  if (!status.ok()) {
    LLOG(ERROR) << "ulv: " << status;
    return -1;
  }
  status = command_buffer_->Begin();
  if (!status.ok()) {
    LLOG(ERROR) << "ulv: " << status;
    return -1;
  }
  // These barriers are part of the recording, so each replay again orders the shader's reads after
  // the host's writes to frames and flows.
  for (const auto* list : {&input_textures_, &flow_maps_}) {
    for (const auto& texture : *list) command_buffer_->ImageBarrier(texture, kHostWritten);
  }
  command_buffer_->ImageBarrier(output_img_, kOutputWritten);
  command_buffer_->BindPipeline(pipeline_);
  command_buffer_->Dispatch(GroupCount(static_cast<uint32_t>(width_), kLocalSize),
                            GroupCount(static_cast<uint32_t>(height_), kLocalSize));
  // Recorded after the dispatch and before End, so every submission also copies its result out.
  output_img_->CopyToStageBuffer(command_buffer_->Handle());
  command_buffer_->End();
  return 0;
}

}  // namespace ulv
