// ODS flow: dense optical flow between two 8-bit gray images by per-pixel
// search on their gradient images, coarse to fine over a fixed 20-level
// pyramid (scale step 0.9). Each level is refined by raster sweeps that
// propagate vectors from a hexagon of neighbours and take one damped
// gradient step per pixel; a 5 x 5 median follows every sweep.
#pragma once

#include <memory>

#include <opencv2/core.hpp>

#include "hpc/ulv_common.h"

namespace ulv::flow {

class ODSFlow {
 public:
  virtual ~ODSFlow() = default;
  // flow(y, x) = (u, v) with I0(y, x) matching I1(y + v, x + u). -10 for
  // inputs that are not two non-empty 8-bit gray matrices at least 8 pixels
  // each way (smaller ones have no coarsest level); the flow is untouched.
  virtual ulv::aError calc(cv::InputArray I0, cv::InputArray I1, cv::OutputArray flow) = 0;
  // Validity mask: the minimum of A and B, dilated 3 x 3, eroded 7 x 7.
  virtual ulv::aError setMask(cv::InputArray A, cv::InputArray B) = 0;
  virtual ulv::aError reset() = 0;

  static std::shared_ptr<ODSFlow> create();
};

// One pixel of the flow smoothing over two frames: F(y, x) averaged with the
// neighbours whose A and B values lie within 5 of its own, blended with the
// previous flow P where the frame did not change, clamped into the image.
cv::Vec2f smoothFlowPixel(const cv::Mat& A, const cv::Mat& B, const cv::Mat& C, const cv::Mat& D,
                          const cv::Mat& P, int x, int y, const cv::Mat& F);

}  // namespace ulv::flow
