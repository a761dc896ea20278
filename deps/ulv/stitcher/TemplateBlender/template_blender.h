// The template blender's public face: owns the implementation of its blender
// type and forwards every call to it. The CPU types (raw frames among them)
// have implementations, and the CUDA types where the CUDA blenders are built;
// every other type logs "ulv: not support blender type" and leaves the facade
// without one, on which every call does nothing (init answers -10, the blends -1).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "TemplateBlender/BlenderBase/template_blender_base.h"

namespace cvn::stitcher {

class TemplateBlender {
 public:
  TemplateBlender(int32_t blenderType, int32_t blendType);

  // Whether a CUDA device of compute capability 1 or higher can blend; the
  // first such device becomes the current one.
  static bool isCudaAvailable();

  bool hasImplementation() const { return impl_ != nullptr; }
  std::shared_ptr<TemplateBlenderBase> implementation() const { return impl_; }

  ulv::aError init(const std::string& offset);
  void setRotation(cv::InputArray rotation);
  void setAlpha(cv::InputArray alphas);
  void setBlendWidth(float degrees);
  void setProjectionType(int32_t type);
  void setLogoImage(cv::InputArray logo);
  void setColorAdjustEnable(bool enable);
  void setColorAdjustMode(int32_t mode);
  void setAuxValue(const float& value);
  void setMapSize(int32_t width, int32_t height);
  void setSeparateLensImages(int32_t separate);
  void setFisheye2SphereMap(cv::InputArray map);
  void setFisheye2SphereMapForGlideLock(cv::InputArray map);
  void setCudaAsBlenderFlag(bool flag);
  void setBulletTime(bool on);
  void setZeroNadirWidth(bool on);
  void setAltFisheyeMask(bool alt);
  void setColorGainMap(cv::Mat gainMap);
  void setRawParams(const ulv::DngImageParams& params);
  void setColdshoeMode(int32_t mode);
  void setUseFisheyeAlpha(bool use);
  void setUseFisheyeMask(bool use);
  void cancel();
  int32_t blendImage(cv::InputArray in, cv::OutputArray out);
  int32_t blendImage(cv::InputArray lens0, cv::InputArray lens1, cv::OutputArray out);
  void getLeftAlpha(cv::OutputArray out);
  void getRightAlpha(cv::OutputArray out);
  void getLeftMap(cv::OutputArray out);
  void getRightMap(cv::OutputArray out);
  void getLeftLensGainMap(cv::OutputArray out);
  void getRightLensGainMap(cv::OutputArray out);
  void calcFisheyeLuminaceCompensateAlpha(cv::OutputArray alpha, int32_t width, int32_t height);
  void calcFisheyeAlphav(std::vector<cv::Mat>& alphas, cv::Mat& lensMask, int32_t width,
                         int32_t height);
  void calcFisheyeMaskv(std::vector<cv::Mat>& masks, int32_t width, int32_t height, float shrink);

 private:
  std::shared_ptr<TemplateBlenderBase> impl_;
  int32_t blenderType_;
  int32_t blendType_;
};

}  // namespace cvn::stitcher
