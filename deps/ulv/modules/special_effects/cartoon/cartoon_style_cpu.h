// The CPU cartoon back-end: the stages on OpenCV and tbb as a three-stage
// pipeline inside each call (analysis on the calling thread, flow and
// compose as tasks), two frames of latency.
#pragma once

#include "cartoon/cartoon_style_base.h"

namespace ulv {

class CartoonStyleCpu : public CartoonStyleBase {
 public:
  aError Init(int width, int height) override;
  aError ProcessFrame(cv::Mat src, cv::Mat* out) override;

 private:
  void Analyse(const cv::Mat& src);
  void Flow();
  aError Compose(cv::Mat* out);
  void MoveBuffers();

  cv::Mat luma_copy_;  // the analysis stage's private copy for the vector field
};

}  // namespace ulv
