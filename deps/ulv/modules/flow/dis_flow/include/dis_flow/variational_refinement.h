// Variational refinement of a dense flow field: brightness and gradient
// constancy plus smoothness under robust penalties, linearised by fixed-point
// iterations and solved by red-black SOR sweeps.
#pragma once

#include <memory>

#include <opencv2/core.hpp>

namespace ulv::flow {

class VariationalRefinement {
 public:
  virtual ~VariationalRefinement() = default;
  virtual void calc(cv::InputArray I0, cv::InputArray I1, cv::InputOutputArray flow) = 0;
  virtual void releaseBuffers() = 0;
  virtual void calcUV(cv::InputArray I0, cv::InputArray I1, cv::InputOutputArray flow_u,
                      cv::InputOutputArray flow_v) = 0;
  virtual int getOuterIterations() const = 0;
  virtual void setOuterIterations(int value) = 0;
  virtual int getInnerIterations() const = 0;
  virtual void setInnerIterations(int value) = 0;
  virtual float getRelaxation() const = 0;
  virtual void setRelaxation(float value) = 0;
  virtual float getSmoothnessWeight() const = 0;
  virtual void setSmoothnessWeight(float value) = 0;
  virtual float getBrightnessWeight() const = 0;
  virtual void setBrightnessWeight(float value) = 0;
  virtual float getGradientWeight() const = 0;
  virtual void setGradientWeight(float value) = 0;

  static std::shared_ptr<VariationalRefinement> create();
};

}  // namespace ulv::flow
