// The ratio-map fusion engine: picks an algorithm by compute type and number,
// owns it and forwards to it, turning exceptions into status codes.
#pragma once

#include <memory>
#include <ostream>

#include <opencv2/core.hpp>

#include "image_fusion/image_fusion_base.h"

namespace ulv {

class ImageFusion2 {
 public:
  enum Algo : int { ALGO_MLP = 0, ALGO_MGP = 1, ALGO_MVC = 2 };

  ImageFusion2(int computeType, int algorithm);

  aError Init(int width, int height);
  aError GetRatioMap(cv::InputArray src1, cv::InputArray src2, cv::OutputArray ratio1,
                     cv::OutputArray ratio2);
  aError GetRatioMapFast(cv::InputArray src1, cv::InputArray src2, cv::OutputArray ratio1,
                         cv::OutputArray ratio2, const cv::Mat& mask);
  void SetMeshMode(bool enable);
  void SetIterations(int count);
  void SetBandRatio(double ratio);
  void SetFirstFrame();

  static bool IsSupported(int computeType, bool flag);
  bool HasImplementation() const { return static_cast<bool>(impl_); }

 private:
  std::shared_ptr<ImageFusionBase> impl_;
};

const char* AlgoText(int algorithm);
std::ostream& operator<<(std::ostream& os, ImageFusion2::Algo algorithm);

}  // namespace ulv
