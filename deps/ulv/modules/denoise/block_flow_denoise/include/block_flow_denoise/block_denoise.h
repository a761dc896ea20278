// The block-matching temporal denoiser: picks its back-end by compute type,
// opens it for one stream and forwards the frames to it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "hpc/ulv_common.h"

namespace ulv {

class BlockDenoiseBase;

class BlockDenoise {
 public:
  BlockDenoise();
  ~BlockDenoise();
  BlockDenoise(const BlockDenoise&) = delete;
  BlockDenoise& operator=(const BlockDenoise&) = delete;

  // 1 (CPU) always; 7 when Vulkan compute can be used here.
  static bool IsSupported(int32_t compute_type);

  // refer_direction 1: max_ref_num frames on both sides; 0: previous frames
  // only. -5 "duplicated init" once opened, -3 for another compute type.
  aError Open(int32_t compute_type, int32_t width, int32_t height, int32_t refer_direction,
              int32_t max_ref_num);
  aError SetPixelFormat(int32_t format);
  // -20: the frame was taken and nothing is ready; -21: the stream ended.
  // An empty `src` ends the stream and appends the frames still held.
  aError DenoiseVideoFrame(const cv::Mat& src, std::vector<cv::Mat>& dst, int32_t ref_num, int32_t th_sad);
  aError DenoiseImages(const std::vector<cv::Mat>& noise_frames, cv::Mat& dst, int32_t th_sad);

 private:
  int32_t refer_direction_ = 1;
  std::unique_ptr<BlockDenoiseBase> impl_;
  bool initialized_ = false;
};

}  // namespace ulv
