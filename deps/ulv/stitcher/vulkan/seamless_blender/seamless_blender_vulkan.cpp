/*
 * Composes, on the GPU, the map from fisheye image to sphere with the maps from sphere to belt, so
 * that the per-frame code can sample both belts straight from the camera frame. After the base
 * init, the textures, one compute pipeline and one command buffer are set up, and the belt side of
 * the composition is uploaded. A new sphere map is then uploaded, the recorded commands are
 * submitted again and the results are read back into fisheye2LineMaps_. Raising fishLineMapsDirty_
 * hands them to the frame code, which uploads them before its next dispatch.
 */
#include "vulkan/seamless_blender/seamless_blender_vulkan.h"

#include "Utils/cv_reinterpret_mat.h"
#include "lens_offset/wrap_sampling.h"
#include "llog/llog.h"
#include "vulkan/seamless_blender/seamless_blender_vulkan_barriers.h"

namespace cvn::stitcher {
namespace {

constexpr uint32_t kFishLineSpirv[] =
#include "fish_line_map.comp.inc"
    ;

using vulkan_barriers::kHostWritten;
using vulkan_barriers::kLocalSize;
using vulkan_barriers::kShaderOutput;

ulv::aError okStatus() {
  ulv::aError e(0, std::string());
  e.module = "ulv";
  return e;
}

void logStatus(const ulv::aError& status) { LLOG(VERBOSE) << "ulv: " << status; }

}  // namespace

// Linear tiling in host-visible memory lets the CPU write the texels directly. The image starts in
// the preinitialised layout, so it has to pass through prepareHostTextures once before a recorded
// command buffer uses it: the barriers there name the general layout as the old one.
ulv::aError SeamlessBlenderVulkan::makeHostTexture(std::shared_ptr<ulv::VulkanTexture>& texture,
                                                   VkFormat format, int width, int height,
                                                   VkImageUsageFlags usage) {
  texture = std::make_shared<ulv::VulkanTexture>(device_);
  return texture->CreateTexture2D(format, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                  usage, VK_IMAGE_TILING_LINEAR, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                                  VK_IMAGE_LAYOUT_PREINITIALIZED, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,
                                  false, VK_FORMAT_UNDEFINED);
}

// Device-local memory cannot be counted on to be readable by the CPU, so results leave through a
// stage buffer: the transfer-source usage permits the copy recorded after the dispatch. A missing
// buffer shows only in out_stage_buffer_, hence the check that turns it into code -60.
ulv::aError SeamlessBlenderVulkan::makeShaderOutput(std::shared_ptr<ulv::VulkanTexture>& texture,
                                                    VkFormat format, int width, int height) {
  texture = std::make_shared<ulv::VulkanTexture>(device_);
  const ulv::aError status = texture->CreateTexture2D(
      format, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
      VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, VK_IMAGE_TILING_OPTIMAL,
      VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
      VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, false, VK_FORMAT_UNDEFINED);
  if (!status.ok()) return status;
  texture->CreateDownloadStageBuffer(VK_IMAGE_LAYOUT_GENERAL);
  if (!texture->out_stage_buffer_) return ulv::aError(-60, "CreateDownloadStageBuffer failed");
  return status;
}

// Runs a one-off command buffer. The submission waits for its fence, so the buffer may be released
// when this returns.
ulv::aError SeamlessBlenderVulkan::prepareHostTextures(const TexturePair& first,
                                                       const TexturePair& second) {
  const auto commands = std::make_shared<ulv::VulkanCommandBuffer>(device_);
  ulv::aError status = commands->Create();
  if (status.ok()) status = commands->Begin();
  if (!status.ok()) return status;
  for (const TexturePair* pair : {&first, &second}) {
    for (size_t k = 0; k < pair->size(); ++k) {
      const auto& texture = (*pair)[k];
      // A side-by-side frame binds one texture twice: it changes layout once.
      if (k == 1 && texture == (*pair)[0]) continue;
      // Leaving the preinitialised layout keeps texels the host has already written, whereas an
      // undefined old layout would allow them to be dropped. InitFishLineMaps relies on this, as
      // it uploads before the transition.
      commands->ImageBarrier(texture, {VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                       VK_ACCESS_HOST_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                                       VK_IMAGE_LAYOUT_PREINITIALIZED, VK_IMAGE_LAYOUT_GENERAL});
      // The texture's own image info has to follow the barrier. Both pipelines bind their host
      // textures after this call and so see the general layout.
      texture->image_info_.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    }
  }
  if (commands->End() != VK_SUCCESS) return ulv::aError(-60, "vkEndCommandBuffer failed!");
  return commands->Submit(true);
}

// The base init comes first, and its error ends the call before any GPU work. The belt images get
// their size here, ready to receive the downloads of every frame.
ulv::aError SeamlessBlenderVulkan::init(const std::string& offsetText) {
  const ulv::aError base = SeamlessBlenderImpl::init(offsetText);
  if (base.code != 0) return base;
  for (cv::Mat& belt : beltImages_) belt.create(beltHeight_, beltWidth_, CV_8UC1);
  const ulv::aError status = InitVulkan();
  if (!status.ok()) {
    logStatus(status);
    return status;
  }
  return okStatus();
}

ulv::aError SeamlessBlenderVulkan::InitVulkan() {
  device_ = ulv::VulkanDevice::DefaultDevice();
  if (!device_) {
    ulv::aError e(-60, "Get default device failed");
    e.module = "ulv";
    return e;
  }
  const int Wb = beltWidth_, Hb = beltHeight_;
  auto fail = [](const ulv::aError& status) {
    logStatus(status);
    return status;
  };
  ulv::aError status;
  for (auto& texture : fish2SphereTextures_) {
    status = makeHostTexture(texture, VK_FORMAT_R32G32_SFLOAT, width_, height_,
                             VK_IMAGE_USAGE_SAMPLED_BIT);
    if (!status.ok()) return fail(status);
  }
  for (auto& texture : sphere2LineTextures_) {
    status = makeHostTexture(texture, VK_FORMAT_R32G32_SFLOAT, Wb, Hb, VK_IMAGE_USAGE_SAMPLED_BIT);
    if (!status.ok()) return fail(status);
  }
  // One belt entry is a pair of floats, stored as two neighbouring texels of a single-channel
  // image, hence the double width. The entry of belt column 5 lies in texels 10 and 11 of its row.
  for (auto& texture : fish2LineOutTextures_) {
    status = makeShaderOutput(texture, VK_FORMAT_R32_SFLOAT, 2 * Wb, Hb);
    if (!status.ok()) return fail(status);
  }
  for (auto& texture : beltOutTextures_) {
    status = makeShaderOutput(texture, VK_FORMAT_R8_UNORM, Wb, Hb);
    if (!status.ok()) return fail(status);
  }
  // Has to precede the first submission of the commands recorded below, whose barriers expect
  // these four textures in the general layout.
  status = prepareHostTextures(fish2SphereTextures_, sphere2LineTextures_);
  if (!status.ok()) return fail(status);

  // Nearest filtering keeps the sampler from mixing neighbouring texels. The belt sampling
  // pipeline of the frame code binds this same sampler.
  sampler_ = std::make_shared<ulv::VulkanSampler>(device_);
  status = sampler_->Create(VK_FILTER_NEAREST, VK_FILTER_NEAREST,
                            VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_TRUE);
  if (!status.ok()) return fail(status);

  // Set before recording, because the command buffer takes a copy of the push constants; changing
  // the fields later would not reach a re-submission.
  fishLinePushConstants_ = {width_, height_};
  fishLinePipeline_ = std::make_shared<ulv::VulkanComputePipeline>(device_);
  fishLinePipeline_->SetBinding(0, fish2SphereTextures_[0]);
  fishLinePipeline_->SetBinding(1, fish2SphereTextures_[1]);
  fishLinePipeline_->SetBinding(2, sphere2LineTextures_[0]);
  fishLinePipeline_->SetBinding(3, sphere2LineTextures_[1]);
  fishLinePipeline_->SetBinding(4, sampler_);
  fishLinePipeline_->SetBinding(5, fish2LineOutTextures_[0]);
  fishLinePipeline_->SetBinding(6, fish2LineOutTextures_[1]);
  fishLinePipeline_->local_size_x_ = kLocalSize;
  fishLinePipeline_->local_size_y_ = kLocalSize;
  status = fishLinePipeline_->SetPushConstantRange(sizeof(FishLinePushConstants), 0);
  if (status.ok()) status = fishLinePipeline_->Create(kFishLineSpirv, sizeof kFishLineSpirv / sizeof(uint32_t));
  if (!status.ok()) return fail(status);

  fishLineCmdBuf_ = std::make_shared<ulv::VulkanCommandBuffer>(device_);
  status = fishLineCmdBuf_->Create();
  if (status.ok()) status = fishLineCmdBuf_->Begin();
  if (!status.ok()) return fail(status);
  for (const TexturePair* pair : {&fish2SphereTextures_, &sphere2LineTextures_}) {
    for (const auto& texture : *pair) fishLineCmdBuf_->ImageBarrier(texture, kHostWritten);
  }
  for (const auto& texture : fish2LineOutTextures_) fishLineCmdBuf_->ImageBarrier(texture, kShaderOutput);
  fishLineCmdBuf_->BindPipeline(fishLinePipeline_);
  fishLineCmdBuf_->PushConstants(&fishLinePushConstants_, sizeof(FishLinePushConstants), 0);
  // The groups cover belt entries, not output texels: a belt 64 wide takes 4 groups across,
  // although its output rows hold 128 floats.
  fishLineCmdBuf_->Dispatch(ulv::GroupCount(static_cast<uint32_t>(Wb), kLocalSize),
                            ulv::GroupCount(static_cast<uint32_t>(Hb), kLocalSize));
  for (const auto& texture : fish2LineOutTextures_) texture->CopyToStageBuffer(fishLineCmdBuf_->Handle());
  if (fishLineCmdBuf_->End() != VK_SUCCESS) return fail(ulv::aError(-60, "vkEndCommandBuffer failed!"));

  // The commands refer to the textures and not to their contents, so uploading after the recording
  // is enough. These maps are not uploaded again when a new sphere map arrives.
  for (int k = 0; k < 2; ++k) {
    status = sphere2LineTextures_[k]->Upload(sphere2LineMaps_[k], false, true);
    if (!status.ok()) return fail(status);
  }
  return okStatus();
}

// A map that takeFisheye2SphereMap refuses changes neither the belt maps nor the template blender.
// GetFish2LineMap returns no status, so the template blender is given an accepted map however the
// composition went.
void SeamlessBlenderVulkan::setFisheye2SphereMap(cv::InputArray map) {
  if (!takeFisheye2SphereMap(map, false)) return;
  GetFish2LineMap();
  templateBlender_->setFisheye2SphereMap(fish2SphereMap_);
}

void SeamlessBlenderVulkan::setFisheye2SphereMapForGlideLock(cv::InputArray map) {
  if (!takeFisheye2SphereMap(map, true)) return;
  GetFish2LineMap();
  templateBlender_->setFisheye2SphereMap(fish2SphereMap_);
}

// Brings fisheye2LineMaps_ in line with the current fish2SphereMap_. A failure is logged and ends
// the call before the dirty flag is raised.
void SeamlessBlenderVulkan::GetFish2LineMap() {
  // Nothing exists on the GPU before a successful init.
  if (!fishLineCmdBuf_ || lensMapRects_.size() != 2) {
    LLOG(VERBOSE) << "ulv: the blender is not initialised, no belt maps composed";
    return;
  }
  for (int k = 0; k < 2; ++k) {
    const ulv::aError status = fish2SphereTextures_[k]->Upload(fish2SphereMap_(lensMapRects_[k]), false, true);
    if (!status.ok()) return logStatus(status);
  }
  // Waiting for the fence matters: the copies into the stage buffers are part of this submission,
  // and the downloads below read those buffers.
  const ulv::aError submitted = fishLineCmdBuf_->Submit(true);
  if (!submitted.ok()) return logStatus(submitted);
  for (int k = 0; k < 2; ++k) {
    cv::Mat& map = fisheye2LineMaps_[k];
    if (map.rows != beltHeight_ || map.cols != beltWidth_ || map.type() != CV_32FC2) {
      map.create(beltHeight_, beltWidth_, CV_32FC2);
    }
    // A single-channel view of the map's own memory, twice as wide, matches the layout of the
    // output texture. Downloading into the view therefore fills the two-channel map without
    // another copy.
    cv::Mat interleaved = ulv::ReinterpretCVMat<float>(map);
    const ulv::aError status = fish2LineOutTextures_[k]->Download(interleaved);
    if (!status.ok()) return logStatus(status);
  }
  // Raised only once both maps have arrived, so the flag does not announce a half-updated pair.
  fishLineMapsDirty_ = true;
}

}  // namespace cvn::stitcher
