// The block denoiser on the CPU: decides which queued frame is produced when
// and hands finished frames back in stream order, two-sided, previous frames
// only, or for one burst of images.
#pragma once

#include "block_flow_denoise/block_denoise_base.h"

namespace ulv {

class BlockDenoiseCpu : public BlockDenoiseBase {
 public:
  aError DenoiseVideoFrame(const cv::Mat& src, std::vector<cv::Mat>& dst, int32_t ref_num,
                           int32_t th_sad) override;
  aError DenoiseVideoWithPreFrames(const cv::Mat& src, std::vector<cv::Mat>& dst, int32_t ref_num,
                                   int32_t th_sad) override;
  aError DenoiseImages(const std::vector<cv::Mat>& noise_frames, cv::Mat& dst, int32_t th_sad) override;

 private:
  // Frame n of the queue with the front record's parameters into `out`; the
  // record is taken.
  void DenoiseGroupFast(int32_t n, cv::Mat& out);
  void Emit(const cv::Mat& i420, std::vector<cv::Mat>& dst) const;
};

}  // namespace ulv
