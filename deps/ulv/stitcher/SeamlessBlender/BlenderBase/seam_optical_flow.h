// What the seamless blender needs of the optical flow object: its set-up
// before init and the valid-pixel masks of the two belts, named as the flow
// object names them. The blender gets one from its flow factory; without a
// factory (or with one that has no engine) no optical flow exists.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

namespace cvn::stitcher {

class SeamOpticalFlow {
 public:
  virtual ~SeamOpticalFlow() = default;

  virtual void init(int algorithm, int width, int height) = 0;
  virtual void setFlowBounds(const cv::Vec2f& low, const cv::Vec2f& high) = 0;
  virtual void setTemporalFilterMode(int mode) = 0;
  virtual void setLowTextureParams(bool on, float threshold) = 0;
  virtual void setPatchStride(int stride) = 0;
  virtual void setFlowMasks(const std::vector<cv::Mat>& masks) = 0;
  // Sigma of the 5 x 5 Gaussian the flow blurs both images with.
  virtual void setBlurSigma(float sigma) = 0;
};

// (algorithm, forwardOnly) to a new flow object, or null.
using SeamOpticalFlowFactory =
    std::function<std::shared_ptr<SeamOpticalFlow>(int algorithm, bool forwardOnly)>;

}  // namespace cvn::stitcher
