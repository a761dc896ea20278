/*
 * Queues incoming frames until a window of stack_count_ is full, then merges frames with their
 * neighbours in the window. Each accepted video frame adds one record to denoise_infos_ and
 * DenoiseGroupFast takes one for each frame it produces, so a frame is merged with the parameters
 * it arrived with. output_index_ is 0 until the window first fills; at the end of a two-sided
 * stream it tells which frames are still owed. The video calls return -20 while the window fills.
 */
#include "block_flow_denoise/block_denoise_cpu.h"

#include <algorithm>

#include "block_denoise_log.h"

namespace ulv {

// The steps depend on one another: the window sets the reference range, the thresholds fill
// ref_infos_, the search turns SADs into weights with them, and the merge reads both. A record
// with radius 0 has no references, so its frame is copied unchanged.
void BlockDenoiseCpu::DenoiseGroupFast(int32_t n, cv::Mat& out) {
  if (BLOCK_DENOISE_LOG_IF(denoise_infos_.empty(), "ulv::BlockDenoiseCpu::DenoiseGroupFast")) return;
  DenoiseInfo& info = denoise_infos_.front();
  ApplyReferenceWindow(info, n);
  if (info.valid_ref_num > 0) {
    if (pixel_weight_table_.empty() || info.th_sad != pixel_table_th_sad_) BuildPixelWeightTable(info.th_sad);
    ComputeRefThresholds(n, info.ref_begin, info.ref_end, info.th_sad);
    ComputeFlowFast(n, info.ref_begin, info.ref_end);
    DenoisePlanes(n, info.valid_ref_num, out);
  } else {
    const cv::Mat& image = noise_frame_queue_[static_cast<size_t>(n)].image;
    if (out.data != image.data) image.copyTo(out);
  }
  denoise_infos_.pop_front();
}

void BlockDenoiseCpu::Emit(const cv::Mat& i420, std::vector<cv::Mat>& dst) const {
  // A fresh matrix per call, because denoised_ is reused for the next frame.
  cv::Mat frame;
  ConvertYUV420ToImage(i420, frame, true);
  dst.push_back(frame);
}

aError BlockDenoiseCpu::DenoiseVideoFrame(const cv::Mat& src, std::vector<cv::Mat>& dst, int32_t ref_num,
                                          int32_t th_sad) {
  constexpr const char* kFunction = "ulv::BlockDenoiseCpu::DenoiseVideoFrame";
  BLOCK_DENOISE_FAIL_IF(2 != ref_dir_, -10, kFunction);
  ref_num = std::clamp(ref_num, 0, radius_);
  if (eof_) return aError(-21, "");
  if (src.empty()) {
    eof_ = true;
    const auto queued = static_cast<int32_t>(noise_super_image_queue_.size());
    if (queued < stack_count_) {
      // A stream shorter than one window: its frames leave as they came,
      // none lost and none repeated.
      LLOG(VERBOSE) << "ulv: " << kFunction << ": noise_super_image_queue_.size() < stack_count_";
      for (const NoiseFrame& frame : noise_frame_queue_) Emit(frame.image, dst);
      denoise_infos_.clear();
      return aError::Ok();
    }
    // The frames after the middle have no later call to produce them. With radius 2 these are
    // indices 3 and 4, merged with the references that remain inside the window.
    for (int32_t l = output_index_; l < stack_count_; ++l) {
      DenoiseGroupFast(l, denoised_);
      Emit(denoised_, dst);
      output_index_ = l + 1;
    }
    return aError::Ok();
  }
  // The record follows the frame only once the frame was taken.
  BLOCK_DENOISE_RETURN_IF_ERROR(SourceImageEnqueueFast(src, true), kFunction);
  denoise_infos_.push_back(DenoiseInfo{0, 0, 0, 0, stack_count_, ref_num, th_sad, 1});
  if (static_cast<int32_t>(noise_super_image_queue_.size()) < stack_count_) return aError(-20, "");
  if (output_index_ != 0) {
    // The enqueue shifted the window by one, so the next frame owed is again at radius_.
    DenoiseGroupFast(radius_, denoised_);
    Emit(denoised_, dst);
  } else {
    // First full window: with radius 2 the fifth frame brings out indices 0, 1 and 2 at once, and
    // each later call one more.
    for (int32_t k = 0; k <= radius_; ++k) {
      DenoiseGroupFast(k, denoised_);
      Emit(denoised_, dst);
      output_index_ = k + 1;
    }
  }
  return aError::Ok();
}

aError BlockDenoiseCpu::DenoiseVideoWithPreFrames(const cv::Mat& src, std::vector<cv::Mat>& dst, int32_t ref_num,
                                                  int32_t th_sad) {
  constexpr const char* kFunction = "ulv::BlockDenoiseCpu::DenoiseVideoWithPreFrames";
  BLOCK_DENOISE_FAIL_IF(1 != ref_dir_, -10, kFunction);
  ref_num = std::clamp(ref_num, 0, radius_);
  if (src.empty()) {
    // Once the window has filled every frame has left; a shorter stream's
    // frames leave now as they came, none lost.
    if (output_index_ != 0 || noise_frame_queue_.empty()) return aError(-21, "");
    for (const NoiseFrame& frame : noise_frame_queue_) Emit(frame.image, dst);
    // With the queue emptied, the next empty call returns -21; eof_ is not used in this direction.
    noise_frame_queue_.clear();
    noise_super_image_queue_.clear();
    denoise_infos_.clear();
    return aError::Ok();
  }
  BLOCK_DENOISE_RETURN_IF_ERROR(SourceImageEnqueueFast(src, true), kFunction);
  denoise_infos_.push_back(DenoiseInfo{0, 0, 0, 0, stack_count_, ref_num, th_sad, 1});
  if (static_cast<int32_t>(noise_super_image_queue_.size()) < stack_count_) return aError(-20, "");
  if (output_index_ != 0) {
    // Written back into the queue: later frames merge with denoised ones.
    cv::Mat& newest = noise_frame_queue_[static_cast<size_t>(ref_count_)].image;
    DenoiseGroupFast(ref_count_, denoised_);
    // The pixels land in the queued buffer, so its plane views show them. The search frames are
    // not rebuilt: later searches still compare the noisy luma.
    denoised_.copyTo(newest);
    Emit(newest, dst);
  } else {
    // Only in this first window do frames also merge with later ones, which are still noisy; those
    // before them are already denoised.
    for (int32_t i = 0; i < stack_count_; ++i) {
      cv::Mat& image = noise_frame_queue_[static_cast<size_t>(i)].image;
      DenoiseGroupFast(i, denoised_);
      denoised_.copyTo(image);
      Emit(image, dst);
      output_index_ = i + 1;
    }
  }
  return aError::Ok();
}

aError BlockDenoiseCpu::DenoiseImages(const std::vector<cv::Mat>& noise_frames, cv::Mat& dst, int32_t th_sad) {
  constexpr const char* kFunction = "ulv::BlockDenoiseCpu::DenoiseImages";
  BLOCK_DENOISE_FAIL_IF(!initialized_, -11, kFunction);
  BLOCK_DENOISE_FAIL_IF(2 != ref_dir_, -10, kFunction);
  BLOCK_DENOISE_FAIL_WITH(noise_frames.size() != static_cast<size_t>(stack_count_),
                          "noise_frames.size() != stack_count_", -10, kFunction);
  // The records must go too: DenoiseGroupFast takes the front one, and a leftover would bring its
  // own threshold. One new record is enough, since only the middle image is produced.
  noise_super_image_queue_.clear();
  noise_frame_queue_.clear();
  denoise_infos_.clear();
  for (const cv::Mat& image : noise_frames) {
    aError status = SourceImageEnqueueFast(image, true);
    if (!status.ok()) return status;
  }
  denoise_infos_.push_back(DenoiseInfo{0, 0, 0, 0, stack_count_, radius_, th_sad, 1});
  DenoiseGroupFast(radius_, denoised_);
  ConvertYUV420ToImage(denoised_, dst, true);
  return aError::Ok();
}

}  // namespace ulv
