// The per-frame side of the Vulkan seamless blender: the camera frame reduced
// to grey and uploaded, both belts sampled in one dispatch, then the seam
// update over the belts.
#include <opencv2/imgproc.hpp>

#include "llog/llog.h"
#include "vulkan/seamless_blender/seamless_blender_vulkan_barriers.h"
#include "vulkan/seamless_blender/seamless_blender_vulkan.h"

namespace cvn::stitcher {
namespace {

constexpr uint32_t kMapLineSpirv[] =
#include "map_line_image.comp.inc"
    ;

using vulkan_barriers::kHostWritten;
using vulkan_barriers::kLocalSize;
using vulkan_barriers::kShaderOutput;

void logStatus(const ulv::aError& status) { LLOG(VERBOSE) << "ulv: " << status; }

}  // namespace

int SeamlessBlenderVulkan::setFrame(const std::vector<cv::cuda::GpuMat>&) {
  LLOG(VERBOSE) << "unimplemented.";
  return -1;
}

// This form needs twoStreamInput_ to be 1 and the single-image form needs 0, so a frame of the
// wrong arrangement is turned away before it is read.
int SeamlessBlenderVulkan::setFrame(cv::InputArray image0, cv::InputArray image1) {
  if (twoStreamInput_ != 1) {
    LLOG(VERBOSE) << "ulv: fisheyeArrangeType is incorrect.";
    return -1;
  }
  return setFrameImages(image0, image1, true);
}

int SeamlessBlenderVulkan::setFrame(cv::InputArray image) {
  if (twoStreamInput_ != 0) {
    LLOG(VERBOSE) << "ulv: fisheyeArrangeType is incorrect.";
    return -1;
  }
  return setFrameImages(image, image, false);
}

// Returns -1 for an unreadable image, a channel count other than 1 or 3, a blender without its
// command buffer, or a failed GPU step. With one image, images[1] stays empty and the loops stop
// after index 0.
int SeamlessBlenderVulkan::setFrameImages(cv::InputArray in0, cv::InputArray in1, bool twoImages) {
  cv::Mat images[2];
  if (!takeImage(in0, images[0]) || (twoImages && !takeImage(in1, images[1]))) {
    LLOG(VERBOSE) << "ulv: setFrame invalid input";
    return -1;
  }
  const int channels = images[0].channels();
  if (channels == 3) {
    for (int k = 0; k < (twoImages ? 2 : 1); ++k) {
      cv::Mat grey;
      cv::cvtColor(images[k], grey, cv::COLOR_BGR2GRAY);
      images[k] = grey;
    }
  } else if (channels != 1) {
    LLOG(VERBOSE) << "ulv: invalid input image channel:" << channels;
    return -1;
  }
  // Nothing of the blender exists on the GPU before a successful init.
  if (!fishLineCmdBuf_) {
    LLOG(VERBOSE) << "ulv: the blender is not initialised";
    return -1;
  }
  // The input textures can be built only when a frame size is known, so the first frame triggers
  // it. A non-null mapLinePipeline_ marks that work as done, and later frames go into the same
  // textures.
  if (!mapLinePipeline_ && !initMapLineInputSources(images[0].size())) return -1;
  // One upload serves a side-by-side frame, because both entries of inputTextures_ then point to
  // the same texture.
  for (int k = 0; k < (twoImages ? 2 : 1); ++k) {
    if (!inputTextures_[k]->Upload(images[k], false, true).ok()) return -1;
  }
  // The blender's own sphere map is handed over by reference, so the seam update works on the
  // stored map and not on a copy.
  return updateSeamMapVulkan(fish2SphereMap_, true);
}

// The order matters: the textures must exist before their layout changes, the pipeline binds them
// after that change, and the command buffer is recorded last because it binds the pipeline and
// copies the push constants.
bool SeamlessBlenderVulkan::initMapLineInputSources(cv::Size frameSize) {
  const auto fail = [](const ulv::aError& status) {
    logStatus(status);
    return false;
  };
  const VkImageUsageFlags usage = VK_IMAGE_USAGE_SAMPLED_BIT;
  ulv::aError status =
      makeHostTexture(inputTextures_[0], VK_FORMAT_R8_UNORM, frameSize.width, frameSize.height, usage);
  if (!status.ok()) return fail(status);
  if (twoStreamInput_ == 1) {
    status = makeHostTexture(inputTextures_[1], VK_FORMAT_R8_UNORM, frameSize.width,
                             frameSize.height, usage);
    if (!status.ok()) return fail(status);
  } else {
    // The pipeline has two input bindings in either arrangement, so the single frame fills both.
    inputTextures_[1] = inputTextures_[0];
  }
  status = InitFishLineMaps();
  if (!status.ok()) return fail(status);
  status = prepareHostTextures(inputTextures_, fish2LineTextures_);
  if (!status.ok()) return fail(status);
  mapLinePushConstants_.imageWidth = frameSize.width;
  mapLinePushConstants_.imageHeight = frameSize.height;
  status = UpdateMapLineImagePipeLine(kMapLineSpirv, sizeof kMapLineSpirv);
  if (!status.ok()) return fail(status);
  status = ConfigMapLineImageCmdBuf(mapLineCmdBuf_);
  if (!status.ok()) {
    // A later frame starts again from an empty pipeline.
    mapLinePipeline_.reset();
    return fail(status);
  }
  return true;
}

// Linear tiling for two-channel float images is not something every device offers, and
// makeHostTexture depends on it, so support is checked before anything is created.
ulv::aError SeamlessBlenderVulkan::InitFishLineMaps() {
  if (!ulv::ChooseVulkanTextureTiling(VK_FORMAT_R32G32_SFLOAT).SupportLinear()) {
    LLOG(VERBOSE) << "ulv: " << "cvn::stitcher::SeamlessBlenderVulkan::InitFishLineMaps" << ": "
                  << "!rg32f_prop.SupportLinear()";
    ulv::aError e(-60, "!rg32f_prop.SupportLinear()");
    e.module = "ulv";
    return e;
  }
  for (int k = 0; k < 2; ++k) {
    ulv::aError status =
        makeHostTexture(fish2LineTextures_[k], VK_FORMAT_R32G32_SFLOAT, beltWidth_, beltHeight_,
                        VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
    // Loads the maps as they stand now. The textures are still in the preinitialised layout here,
    // and the later transition keeps these texels.
    if (status.ok()) status = fish2LineTextures_[k]->Upload(fisheye2LineMaps_[k], false, true);
    if (!status.ok()) {
      logStatus(status);
      return status;
    }
  }
  // The textures now hold the current maps, which spares the first MapLineImage a second upload.
  fishLineMapsDirty_ = false;
  return ulv::aError::Ok();
}

// The pipeline is built in a local and moved into the member only after Create succeeds. A failure
// on the first frame thus leaves mapLinePipeline_ null, and the next frame tries again.
ulv::aError SeamlessBlenderVulkan::UpdateMapLineImagePipeLine(const uint32_t* spirv, uint32_t bytes) {
  auto pipeline = std::make_shared<ulv::VulkanComputePipeline>(device_);
  pipeline->SetBinding(0, inputTextures_[0]);
  pipeline->SetBinding(1, inputTextures_[1]);
  pipeline->SetBinding(2, fish2LineTextures_[0]);
  pipeline->SetBinding(3, fish2LineTextures_[1]);
  pipeline->SetBinding(4, sampler_);
  pipeline->SetBinding(5, beltOutTextures_[0]);
  pipeline->SetBinding(6, beltOutTextures_[1]);
  pipeline->local_size_x_ = kLocalSize;
  pipeline->local_size_y_ = kLocalSize;
  ulv::aError status = pipeline->SetPushConstantRange(sizeof(MapLinePushConstants), 0);
  pipeline->update_after_bind_ = true;
  // The size arrives in bytes while Create counts 32-bit words: 4096 bytes make 1024 words.
  if (status.ok()) status = pipeline->Create(spirv, bytes / sizeof(uint32_t));
  if (!status.ok()) {
    logStatus(status);
    return status;
  }
  mapLinePipeline_ = std::move(pipeline);
  return status;
}

// Needs mapLinePipeline_ to be in place. An existing command buffer is recorded anew instead of
// being replaced, as happens when an earlier attempt failed after creating it.
ulv::aError SeamlessBlenderVulkan::ConfigMapLineImageCmdBuf(
    std::shared_ptr<ulv::VulkanCommandBuffer>& commands) {
  ulv::aError status = ulv::aError::Ok();
  if (!commands) {
    commands = std::make_shared<ulv::VulkanCommandBuffer>(device_);
    status = commands->Create();
  }
  if (status.ok()) status = commands->Begin();
  if (!status.ok()) {
    logStatus(status);
    return status;
  }
  // A side-by-side frame gets its barrier twice here. That does no harm, since this barrier goes
  // from the general layout to itself; in prepareHostTextures a second transition would name an
  // old layout the image has already left.
  for (const TexturePair* pair : {&inputTextures_, &fish2LineTextures_}) {
    commands->ImageBarrier((*pair)[0], kHostWritten);
    commands->ImageBarrier((*pair)[1], kHostWritten);
  }
  for (const auto& texture : beltOutTextures_) commands->ImageBarrier(texture, kShaderOutput);
  commands->BindPipeline(mapLinePipeline_);
  commands->PushConstants(&mapLinePushConstants_, sizeof(MapLinePushConstants), 0);
  commands->Dispatch(ulv::GroupCount(static_cast<uint32_t>(beltWidth_), kLocalSize),
                     ulv::GroupCount(static_cast<uint32_t>(beltHeight_), kLocalSize));
  // Recording the copies with the dispatch means one submission both samples the belts and fills
  // the buffers that MapLineImage downloads from.
  for (const auto& texture : beltOutTextures_) texture->CopyToStageBuffer(commands->Handle());
  if (commands->End() != VK_SUCCESS) {
    status = ulv::aError(-60, "vkEndCommandBuffer failed!");
    logStatus(status);
  }
  return status;
}

// Normally a frame costs one submission and two downloads; the belt maps are uploaded again only
// after GetFish2LineMap has produced new ones.
ulv::aError SeamlessBlenderVulkan::MapLineImage(cv::Mat& belt0, cv::Mat& belt1) {
  if (fishLineMapsDirty_) {
    for (int k = 0; k < 2; ++k) {
      const ulv::aError status = fish2LineTextures_[k]->Upload(fisheye2LineMaps_[k], false, true);
      if (!status.ok()) {
        logStatus(status);
        return status;
      }
    }
    // Cleared only after both uploads: if the second one fails, the next frame uploads the pair
    // again.
    fishLineMapsDirty_ = false;
  }
  ulv::aError status = mapLineCmdBuf_->Submit(true);
  if (!status.ok()) {
    logStatus(status);
    return status;
  }
  cv::Mat* belts[2] = {&belt0, &belt1};
  for (int k = 0; k < 2; ++k) {
    status = beltOutTextures_[k]->Download(*belts[k]);
    if (!status.ok()) {
      logStatus(status);
      return status;
    }
  }
  return ulv::aError::Ok();
}

// Seam mode 4 cannot go on until dynamicStitcherReady_ is set, so that is tested before any GPU
// work. The belts must be sampled successfully first, because the estimate reads beltImages_ and
// would otherwise run on those of an earlier frame.
int SeamlessBlenderVulkan::updateSeamMapVulkan(cv::Mat& map, bool temporal) {
  if (seamMode_ == 4 && !dynamicStitcherReady_) return -1;
  if (MapLineImage(beltImages_[0], beltImages_[1]).code != 0) return -1;
  return estimateSeamOnBelts(map, temporal);
}

}  // namespace cvn::stitcher
