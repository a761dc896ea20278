// The CPU back-end of the sequence denoiser: every neighbour's luma is warped
// onto the reference with OpenCV's remapping and four threads average them.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "sequence_denoise/sequence_denoise_base.h"

namespace ulv {

class sequenceDenoiseCpu : public sequenceDenoiseBase {
 public:
  ~sequenceDenoiseCpu() override = default;

  aError init(int32_t width, int32_t height, int32_t media_type) override;
  // Holds frames back (-20) until the window fills; an empty frame flushes.
  aError denoiseVideoFrame(const cv::Mat& frame, std::vector<cv::Mat>& outputs) override;
  // The images are converted and released; the output is image `ref_index` denoised.
  aError denoiseImage(std::vector<cv::Mat>& images, uint32_t ref_index, cv::Mat& output) override;

  // Denoises window position r and appends the frame.
  void denoiseWindowFrame(uint32_t r, std::vector<cv::Mat>& outputs);
  // The weighted average of pixels [first, end) of position r into `luma`.
  void weightedAverageRange(uint32_t r, uint32_t first, uint32_t end, cv::Mat& luma) const;
  // The spatio-temporal accumulation of position r (3 x 3 block of the
  // reference, five-point cross of each warped neighbour).
  void sumAndNormalize(uint32_t r, cv::Mat& output);

  std::vector<cv::Mat> warpedImages_;
  int32_t mediaType_ = 1;
  cv::Mat sumImage_;
  cv::Mat weightImage_;
  cv::Mat preFilterImage_;

 private:
  // The luma of window position j as warped onto the current reference.
  const cv::Mat& warpedLuma(size_t j) const;
  // The luma of window position j before warping (top rows of its I420 image).
  cv::Mat luma(size_t j) const;
};

}  // namespace ulv
