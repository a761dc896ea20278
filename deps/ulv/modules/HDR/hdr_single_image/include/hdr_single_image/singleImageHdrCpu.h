// The CPU back-end of the single-image HDR: the grey pipeline of the base at
// the processing size, then the colour put back at full size, through the
// reflectance (version 1) or a hue-keeping gain (version 2). Stills and video
// frames alike, answered within the call.
#pragma once

#include "hdr_single_image/singleImageHdrBase.h"

namespace ulv {

class singleImageHdrCpu : public singleImageHdrBase {
 public:
  explicit singleImageHdrCpu(int32_t version);

  aError init(int32_t width, int32_t height) override;
  aError hdrImage(const cv::Mat& src, cv::Mat& dst) override;
  aError hdrVideoFrame(const cv::Mat& src, cv::Mat& dst) override;

  int32_t version() const { return version_; }

  // Full size, 3-channel float: each colour channel of the working image over
  // the enlarged grey + 1 (version 1).
  cv::Mat reflect_map_;

 private:
  aError hdrImageV1(const cv::Mat& src, cv::Mat& dst);
  aError hdrImageV2(const cv::Mat& src, cv::Mat& dst);
  void calReflect();
  // The full-size colour passes over the working image into `out` (BGRA).
  void calEnhanceV1(cv::Mat& out);
  void calEnhanceV2(cv::Mat& out);

  int32_t version_;
  cv::Mat full_gray_;
  cv::Mat full_map_;
};

}  // namespace ulv
