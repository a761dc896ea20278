// The sequence denoiser: a temporal denoiser that replaces each frame's luma
// by a weighted average of the motion-compensated lumas of a window of
// neighbouring frames, on the back-end of the compute type it was opened with.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "hpc/ulv_common.h"
#include "sequence_denoise/sequence_denoise_base.h"

namespace ulv {

class sequenceDenoise {
 public:
  // 1 and 2 always; 4, 5 and 7 when that back-end can run here.
  static bool IsSupported(int32_t compute_type);

  // 1, 2 CPU, 5 CUDA (where built), 7 Vulkan; any other is -3. A new back-end
  // starts uninitialised.
  aError open(int32_t compute_type);
  void setDenoiseLevel(float level);
  void setFlowScale(float scale);
  void setRefCount(uint32_t count);
  void setPatchSize(int32_t patch_size);
  void setChromaDenoise(bool on);
  void setBilateralPreFilter(bool on);
  aError setPixelFormat(int32_t format);

  // 0 with finished frames in `outputs`, -20 when none is ready yet, -21 once
  // the stream has ended; an empty frame is the flush. Every frame must have
  // the size of the first.
  aError denoiseVideoFrame(const cv::Mat& frame, std::vector<cv::Mat>& outputs);
  // Image `ref_index` of the set denoised with the others; every set must
  // hold as many images, of the size, as the first.
  aError denoiseImage(std::vector<cv::Mat>& images, uint32_t ref_index, cv::Mat& output);

 private:
  // The luma size a frame stands for in the back-end's pixel format.
  cv::Size LumaSize(const cv::Mat& frame) const;

  std::shared_ptr<sequenceDenoiseBase> impl_;
  bool inited_ = false;
  int32_t mediaType_ = 0;
  cv::Size lumaSize_;
  size_t imageCount_ = 0;
};

}  // namespace ulv
