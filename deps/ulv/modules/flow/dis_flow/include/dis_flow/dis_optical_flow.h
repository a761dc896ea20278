// Dense inverse search optical flow from one 8-bit gray image to a second of
// the same size, coarse to fine, with optional validity masks and a weight
// image that pulls the result toward the initial flow.
#pragma once

#include <memory>

#include <opencv2/core.hpp>

namespace ulv::flow {

class DISOpticalFlow {
 public:
  virtual ~DISOpticalFlow() = default;
  // masks: exactly two 8-bit images (first image's, second image's) or ignored;
  // weights: an 8-bit image, 0 = pull toward the initial flow.
  virtual void calc(cv::InputArray I0, cv::InputArray I1, cv::InputOutputArray flow,
                    cv::InputArrayOfArrays masks = cv::noArray(),
                    cv::InputArray weights = cv::noArray()) = 0;
  virtual void releaseBuffers() = 0;
  virtual int getFinestScale() const = 0;
  virtual void setFinestScale(int value) = 0;
  virtual void setCoarsestScaleLimit(int value) = 0;
  virtual int getPatchSize() const = 0;
  virtual void setPatchSize(int value) = 0;
  virtual int getPatchStride() const = 0;
  virtual void setPatchStride(int value) = 0;
  virtual int getGradientDescentIterations() const = 0;
  virtual void setGradientDescentIterations(int value) = 0;
  virtual int getVariationalRefinementIterations() const = 0;
  virtual void setVariationalRefinementIterations(int value) = 0;
  virtual float getVariationalRefinementAlpha() const = 0;
  virtual void setVariationalRefinementAlpha(float value) = 0;
  virtual float getVariationalRefinementDelta() const = 0;
  virtual void setVariationalRefinementDelta(float value) = 0;
  virtual float getVariationalRefinementGamma() const = 0;
  virtual void setVariationalRefinementGamma(float value) = 0;
  virtual bool getUseMeanNormalization() const = 0;
  virtual void setUseMeanNormalization(bool value) = 0;
  virtual bool getUseSpatialPropagation() const = 0;
  virtual void setUseSpatialPropagation(bool value) = 0;
  virtual int getSparseMedianSize() const = 0;
  virtual void setSparseMedianSize(int value) = 0;
  virtual void setFlowLimit(float x, float y) = 0;
  virtual void setReuseMasks(bool value) = 0;
  virtual void setPerPixelMasking(bool value) = 0;

  static std::shared_ptr<DISOpticalFlow> create(int preset);
};

}  // namespace ulv::flow
