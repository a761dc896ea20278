/*
 * Denoises video and image sets with a Vulkan pass over a window of refCount_ frames. A luma keeps
 * its texture slot while it is in the window; params_.oldest_slot tells which slot is position 0,
 * so sliding the window replaces one slot instead of moving data. For video, the flows of the next
 * position are computed on the CPU while the GPU averages the current one. A pass needs its flows
 * uploaded first, and its output luma is then composed with the reference frame. A failed luma
 * upload is remembered and repeated before the next pass.
 */
#include "sequence_denoise/sequence_denoise_vk.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>
#include <tbb/task_group.h>

#include "hpc/ulv_log.h"
#include "llog/llog.h"

namespace ulv {

namespace {

bool IsEmptyFrame(const cv::Mat& frame) { return frame.data == nullptr || frame.total() == 0 || frame.dims == 0; }

bool SupportedRefCount(uint32_t count) { return count == 5 || count == 7 || count == 8 || count == 9; }

}  // namespace

aError sequenceDenoiseVk::init(int32_t width, int32_t height, int32_t media_type) {
  if (!SupportedRefCount(refCount_)) {
    LLOG(ERROR) << "ulv: no support refcount:" << refCount_;
    return aError(-10, "");
  }
  aError status = sequenceDenoiseBase::init(width, height, media_type);
  if (!status.ok()) return status;
  denoised_luma_.create(height_, width_, CV_8UC1);
  if (initVulkanResources() != 0) {
    LLOG(ERROR) << "ulv: initVulkanResources failed!";
    return aError(-60, "");
  }
  return aError::Ok();
}

int sequenceDenoiseVk::initVulkanResources() {
  // A repeated init (after a failure) starts from empty lists.
  input_textures_.clear();
  flow_maps_.clear();
  device_ = VulkanDevice::DefaultDevice();
  if (!device_) {
    LLOG(ERROR) << "ulv: DefaultDevice() failed!";
    return -1;
  }
  if (createWeightBuffer() != 0) {
    LLOG(ERROR) << "ulv: createWeightBuffer failed!";
    return -1;
  }
  if (createOriginImgVec() != 0) {
    LLOG(ERROR) << "ulv: createImgVec failed!";
    return -1;
  }
  if (createOriginFlowVec() != 0) {
    LLOG(ERROR) << "ulv: createFlowVec failed!";
    return -1;
  }
  if (prepareHostTextures() != 0) {
    LLOG(ERROR) << "ulv: prepareHostTextures failed!";
    return -1;
  }
  if (createOriginCommandBuffer() != 0) {
    LLOG(ERROR) << "ulv: createCommandBuffer failed!";
    return -1;
  }
  return 0;
}

int sequenceDenoiseVk::createWeightBuffer() {
  // Holds Params, not weights: a uniform block in host-visible memory that runDenoisePass rewrites
  // before it submits.
  weight_buffer_ = std::make_shared<VulkanBuffer>(device_);
  return weight_buffer_->Create(sizeof(Params), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                                VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER)
                 .ok()
             ? 0
             : -1;
}

int sequenceDenoiseVk::createOriginImgVec() {
  // An RGBA texture carries four lumas, one per channel. Slot 5 is channel 1 of texture 1, so 5
  // references need two textures and 9 need three. Linear tiling in host-visible memory lets the
  // CPU write the texels directly.
  for (int32_t i = 0; i < FrameTextureCount(refCount_); ++i) {
    auto texture = std::make_shared<VulkanTexture>(device_);
    if (!texture
             ->CreateTexture2D(VK_FORMAT_R8G8B8A8_UNORM, static_cast<uint32_t>(width_), static_cast<uint32_t>(height_),
                               VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_TILING_LINEAR, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                               VK_IMAGE_LAYOUT_PREINITIALIZED, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, false,
                               VK_FORMAT_UNDEFINED)
             .ok()) {
      LLOG(ERROR) << "ulv: input_texture->CreateTexture2D failed!";
      return -1;
    }
    input_textures_.push_back(texture);
  }
  // The output stays in device-local memory, which the CPU generally cannot map, so a staging
  // buffer carries the downloads.
  output_img_ = std::make_shared<VulkanTexture>(device_);
  if (!output_img_
           ->CreateTexture2D(VK_FORMAT_R8_UNORM, static_cast<uint32_t>(width_), static_cast<uint32_t>(height_),
                             VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, VK_IMAGE_TILING_OPTIMAL,
                             VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                             VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, false, VK_FORMAT_UNDEFINED)
           .ok()) {
    LLOG(ERROR) << "ulv: output_img_->CreateTexture2D failed!";
    return -1;
  }
  output_img_->CreateDownloadStageBuffer(VK_IMAGE_LAYOUT_GENERAL);
  return output_img_->out_stage_buffer_ ? 0 : -1;
}

int sequenceDenoiseVk::createOriginFlowVec() {
  // Two flows per texture, as half floats; the shader's sampler enlarges them.
  for (int32_t i = 0; i < FlowTextureCount(refCount_); ++i) {
    // Slot s uses texture s / 2: channels 0 and 1 for even slots, 2 and 3 for odd ones. 5
    // references therefore need three textures.
    auto texture = std::make_shared<VulkanTexture>(device_);
    if (!texture
             ->CreateTexture2D(VK_FORMAT_R16G16B16A16_SFLOAT, static_cast<uint32_t>(flowWidth_),
                               static_cast<uint32_t>(flowHeight_), VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_TILING_LINEAR,
                               VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, VK_IMAGE_LAYOUT_PREINITIALIZED,
                               VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, false, VK_FORMAT_UNDEFINED)
             .ok()) {
      LLOG(ERROR) << "ulv: flow_map->CreateTexture2D failed!";
      return -1;
    }
    flow_maps_.push_back(texture);
  }
  return 0;
}

// Puts a frame's luma into its ring slot. With 5 references the first five frames take slots 0 to
// 4; the sixth takes slot 0 and oldest_slot becomes 1. The bookkeeping moves on before the upload,
// so slots keep matching the window even when the upload fails.
aError sequenceDenoiseVk::uploadOriginNoiseTexture(const cv::Mat& yuv) {
  constexpr const char* fn = "ulv::sequenceDenoiseVk::uploadOriginNoiseTexture";
  if (yuv.data == nullptr || yuv.total() == 0) {
    LLOG(ERROR) << "ulv: image empty!";
    return aError(-1, "");
  }
  const cv::Mat luma = yuv(cv::Rect(0, 0, width_, height_));
  int32_t slot = 0;
  if (uploaded_count_ < refCount_) {
    slot = static_cast<int32_t>(uploaded_count_);
    ++uploaded_count_;
    params_.oldest_slot = 0;
  } else {
    slot = params_.oldest_slot;
    params_.oldest_slot = (params_.oldest_slot + 1) % static_cast<int32_t>(refCount_);
  }
  const aError uploaded = input_textures_[slot / 4]->Upload(luma, slot % 4, false, true);
  if (!uploaded.ok()) {
    // The slot still holds the luma of the frame that left it.
    if (std::find(stale_slots_.begin(), stale_slots_.end(), slot) == stale_slots_.end()) stale_slots_.push_back(slot);
    return PropagateError(LLOG_FILE, __LINE__, llog::kSeverityERROR, fn, uploaded);
  }
  return aError::Ok();
}

// Repeats lost uploads from the frames still held in yuvImages_. It must run while
// params_.oldest_slot and yuvImages_ describe the same window.
aError sequenceDenoiseVk::uploadStaleSlots() {
  constexpr const char* fn = "ulv::sequenceDenoiseVk::uploadStaleSlots";
  while (!stale_slots_.empty()) {
    // In the position below, adding refCount_ keeps the left side of % from going negative. With 5
    // references, oldest_slot 2 and slot 0 it gives (0 - 2 + 5) % 5 = 3, and position 3 maps back
    // to (3 + 2) % 5 = 0.
    const int32_t slot = stale_slots_.back();
    // Window position i sits in slot (i + oldest_slot) mod refCount_.
    const size_t position = static_cast<size_t>((slot - params_.oldest_slot + static_cast<int32_t>(refCount_)) %
                                                 static_cast<int32_t>(refCount_));
    if (position >= yuvImages_.size()) {
      stale_slots_.pop_back();
      continue;
    }
    const cv::Mat luma = yuvImages_[position](cv::Rect(0, 0, width_, height_));
    // The entry is removed only after a successful upload; a failure leaves it for the next pass.
    ULV_RETURN_IF_ERROR(input_textures_[static_cast<size_t>(slot / 4)]->Upload(luma, slot % 4, false, true), fn);
    stale_slots_.pop_back();
  }
  return aError::Ok();
}

// flows_ is indexed by window position, the textures by slot. With 5 references, oldest_slot 1 and
// i = 2, the slot is 3: texture 1, channels 2 and 3. Position r has no flow to itself.
aError sequenceDenoiseVk::uploadFlowTextures(uint32_t r) {
  constexpr const char* fn = "ulv::sequenceDenoiseVk::uploadFlowTextures";
  for (uint32_t i = 0; i < refCount_; ++i) {
    if (i == r) continue;
    const uint32_t s = (i + static_cast<uint32_t>(params_.oldest_slot)) % refCount_;
    cv::Mat half;
    flows_[i].convertTo(half, CV_16F);
    ULV_RETURN_IF_ERROR(flow_maps_[s / 2]->Upload(half, static_cast<int>(2 * (s % 2)), false, true), fn);
  }
  return aError::Ok();
}

// When this returns Ok the fence has signalled, so the luma slots may be overwritten and the
// output read.
aError sequenceDenoiseVk::runDenoisePass(uint32_t r) {
  constexpr const char* fn = "ulv::sequenceDenoiseVk::runDenoisePass";
  // A luma the pass would read from a slot that lost its upload.
  ULV_RETURN_IF_ERROR(uploadStaleSlots(), fn);
  params_.ref_count = static_cast<int32_t>(refCount_);
  // With 5 references, r = 2 and oldest_slot 4, the centre is slot 6 % 5 = 1.
  params_.center_slot = static_cast<int32_t>((r + static_cast<uint32_t>(params_.oldest_slot)) % refCount_);
  params_.level = denoiseLevel_;
  ULV_RETURN_IF_ERROR(weight_buffer_->Upload(&params_, sizeof(Params)), fn);
  ULV_RETURN_IF_ERROR(command_buffer_->Submit(false), fn);
  const VkResult waited = command_buffer_->WaitFence();
  if (waited != VK_SUCCESS) {
    LLOG(ERROR) << "ulv: " << fn << ": WaitFence failed: " << static_cast<int>(waited);
    return aError(-60, "WaitFence failed");
  }
  return aError::Ok();
}

aError sequenceDenoiseVk::appendPassOutput(uint32_t r, std::vector<cv::Mat>& outputs) {
  ULV_RETURN_IF_ERROR(output_img_->Download(denoised_luma_), "ulv::sequenceDenoiseVk::appendPassOutput");
  cv::Mat frame;
  composeOutputImage(yuvImages_[r], denoised_luma_, frame);
  outputs.push_back(frame);
  return aError::Ok();
}

// Answers -20 while the window fills, and -21 after the end or when the stream was shorter than
// refCount_.
aError sequenceDenoiseVk::denoiseVideoFrame(const cv::Mat& frame, std::vector<cv::Mat>& outputs) {
  if (endOfStream_) return aError(-21, "");
  if (!IsEmptyFrame(frame)) {
    cv::Mat yuv, small;
    convertToYuvImage(frame, yuv, small);
    if (yuvImages_.size() < refCount_) {
      smallImages_.push_back(small);
      // The frame joins the window before its upload, so uploadStaleSlots can find it again if the
      // upload fails.
      yuvImages_.push_back(yuv);
      aError status = uploadOriginNoiseTexture(yuv);
      if (!status.ok()) return status;
      if (yuvImages_.size() < refCount_) return aError(-20, "");
      // denoiseWindowFrame expects the flows of its own position in flows_ and computes only those
      // of the next, so position 0 needs this start.
      calcFlows(0);
      nextIndex_ = 0;
      // With 5 references this handles positions 0 and 1 and leaves the flows of position 2 ready
      // for the next call.
      return denoiseWindowFrames(refCount_ / 2, outputs);
    }
    return denoiseWindowFrameAndSlide(refCount_ / 2, outputs, yuv, small);
  }
  endOfStream_ = true;
  if (yuvImages_.size() < refCount_) return aError(-21, "");
  // With 5 references positions 2, 3 and 4 are left; a stream of 6 frames gives 2 + 1 + 3 = 6
  // outputs.
  return denoiseWindowFrames(refCount_, outputs);
}

aError sequenceDenoiseVk::denoiseWindowFrames(uint32_t end, std::vector<cv::Mat>& outputs) {
  // A failed position loses its own frame only: the later positions, the
  // flows each one computes for the next and the schedule of later calls
  // still go on. The first failure is answered.
  aError first = aError::Ok();
  for (; nextIndex_ < end; ++nextIndex_) {
    const aError status = denoiseWindowFrame(nextIndex_, outputs);
    if (first.ok() && !status.ok()) first = status;
  }
  return first;
}

aError sequenceDenoiseVk::denoiseWindowFrame(uint32_t r, std::vector<cv::Mat>& outputs) {
  // The upload must be done before the task below starts, because calcFlows overwrites flows_.
  aError status = uploadFlowTextures(r);
  tbb::task_group group;
  // The next position's flows while the GPU averages this one (also when
  // this one's flows did not reach the GPU).
  if (r + 1 < refCount_) group.run([this, r] { calcFlows(r + 1); });
  try {
    if (status.ok()) status = runDenoisePass(r);
    if (status.ok()) status = appendPassOutput(r, outputs);
  } catch (...) {
    // A tbb::task_group must be waited for before it is destroyed, also when an exception passes
    // through.
    group.wait();
    throw;
  }
  group.wait();
  return status;
}

aError sequenceDenoiseVk::denoiseWindowFrameAndSlide(uint32_t r, std::vector<cv::Mat>& outputs, const cv::Mat& yuv,
                                                     const cv::Mat& small) {
  aError status = uploadFlowTextures(r);
  tbb::task_group group;
  // The slid window's flows, uploaded by the next call.
  group.run([this, r, &small] {
    // smallImages_ slides before yuvImages_: the next flows need the new window, while the pass
    // and its output still read the old frames.
    smallImages_.pop_front();
    smallImages_.push_back(small);
    calcFlows(r);
  });
  aError uploaded = aError::Ok();
  try {
    // The pass runs here, before the steps that wait for it: they never hold
    // a worker the pass would need.
    if (status.ok()) status = runDenoisePass(r);
    // The new frame takes the oldest frame's slot only after the pass read
    // it, and also when this position failed: the window slides all the
    // same, and the slots must keep following it.
    group.run([this, &yuv, &uploaded] { uploaded = uploadOriginNoiseTexture(yuv); });
    if (status.ok()) status = appendPassOutput(r, outputs);
  } catch (...) {
    group.wait();
    throw;
  }
  group.wait();
  // uploaded is written by a task and may be read only after the wait. The pass's own error takes
  // precedence; if only the upload failed, the frame is in outputs although an error is returned.
  if (status.ok()) status = uploaded;
  // Slides last, as uploadStaleSlots and appendPassOutput above index the old window.
  yuvImages_.pop_front();
  yuvImages_.push_back(yuv);
  return status;
}

aError sequenceDenoiseVk::denoiseImage(std::vector<cv::Mat>& images, uint32_t ref_index, cv::Mat& output) {
  const size_t n = images.size();
  if (ref_index >= n) {
    LLOG(ERROR) << "ulv: error! refindex:" << ref_index << " >= image count:" << n;
    return aError(-10, "");
  }
  // The set's small lumas serve this call only, whatever its outcome.
  const aError status = [&]() -> aError {
    constexpr const char* fn = "ulv::sequenceDenoiseVk::denoiseImage";
    cv::Mat reference;
    for (size_t i = 0; i < n; ++i) {
      cv::Mat yuv, small;
      convertToYuvImage(images[i], yuv, small);
      smallImages_.push_back(small);
      if (i == ref_index) reference = yuv;
      // When an earlier set has filled all slots, refCount_ uploads replace them oldest first and
      // bring oldest_slot back to its former value, so image i is again window position i.
      ULV_RETURN_IF_ERROR(uploadOriginNoiseTexture(yuv), fn);
    }
    calcFlows(ref_index);
    ULV_RETURN_IF_ERROR(uploadFlowTextures(ref_index), fn);
    ULV_RETURN_IF_ERROR(runDenoisePass(ref_index), fn);
    ULV_RETURN_IF_ERROR(output_img_->Download(denoised_luma_), fn);
    composeOutputImage(reference, denoised_luma_, output);
    return aError::Ok();
  }();
  smallImages_.clear();
  smallImages_.shrink_to_fit();
  // An image set keeps no frames to upload again from.
  stale_slots_.clear();
  return status;
}

}  // namespace ulv
