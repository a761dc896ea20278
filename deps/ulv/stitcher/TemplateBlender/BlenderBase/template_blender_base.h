// The interface of every template blender: the configuration the
// implementations share, the lens geometry parsed from the offset text, and
// the virtual operations with their defaults (plain setters store; what only
// an implementation can do logs "not supported" and leaves its outputs).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "TemplateBlender/BlenderBase/blender_type.h"
#include "hpc/ulv_common.h"
#include "lens_offset/lens_offset.h"

namespace ulv {
struct DngImageParams;
}

namespace cvn::stitcher {

class TemplateBlenderBase {
 public:
  TemplateBlenderBase() = default;
  TemplateBlenderBase(const TemplateBlenderBase&) = delete;
  TemplateBlenderBase& operator=(const TemplateBlenderBase&) = delete;
  virtual ~TemplateBlenderBase() = default;

  // Parses the text (a failed parse does not stop it) and returns the offset
  // format version.
  virtual int32_t setOffset(const std::string& offset);
  virtual void setBlendWidth(float degrees) { blendWidth_ = degrees; }
  virtual void setBlenderType(int32_t type) { blenderType_ = type; }
  virtual void setSeparateLensImages(int32_t separate) { separateLensImages_ = separate; }
  virtual void setBlendType(int32_t type) { blendType_ = type; }
  virtual void setUseSeamFinder(bool use) { useSeamFinder_ = use; }
  virtual void setColorAdjustEnable(bool enable);
  virtual void setColorAdjustMode(int32_t mode) { colorAdjustMode_ = mode; }
  virtual void setAuxValue(const float& value) { auxValue_ = value; }
  virtual void setProjectionType(int32_t type) { projectionType_ = type; }
  virtual void setAuxSize(int32_t size) { auxSize_ = size; }
  virtual void setMapSize(int32_t width, int32_t height) {
    mapWidth_ = width;
    mapHeight_ = height;
  }
  virtual void setRotation(cv::InputArray rotation) = 0;
  virtual void setLogoImage(cv::InputArray) {}
  // Raw frames only (the raw blender): the frame's raw parameters, and its
  // development into the 16-bit colour frame that is blended.
  virtual void setRawParams(const ulv::DngImageParams&) {}
  virtual void setDisableLensTypeRules(bool disable) { disableLensTypeRules_ = disable; }
  virtual void setAltFisheyeMask(bool alt) { altFisheyeMask_ = alt; }
  virtual int32_t rawPreprocess(const cv::Mat&, cv::Mat&) { return 0; }
  virtual void getLensGainMaps(cv::OutputArray) {}
  virtual void getLeftLensGainMap(cv::OutputArray) {}
  virtual void getRightLensGainMap(cv::OutputArray) {}
  virtual ulv::aError init(const std::string& offset) = 0;
  virtual void setAlpha(cv::InputArray alphas);
  virtual void setFisheye2SphereMap(cv::InputArray map);
  virtual void setFisheye2SphereMapForGlideLock(cv::InputArray map);
  virtual void setCudaAsBlenderFlag(bool flag);
  virtual void setColorGainMap(cv::Mat gainMap);
  virtual void cancel() { cancel_.exchange(-1); }
  virtual int32_t blendImage(cv::InputArray lens0, cv::InputArray lens1, cv::OutputArray out);
  virtual int32_t blendImage(cv::InputArray in, cv::OutputArray out);
  virtual void getLeftAlpha(cv::OutputArray out);
  virtual void getRightAlpha(cv::OutputArray out);
  virtual void getLeftMap(cv::OutputArray out);
  virtual void getRightMap(cv::OutputArray out);
  virtual void calcFisheyeLuminaceCompensateAlpha(cv::OutputArray alpha, int32_t width,
                                                  int32_t height, bool option);
  virtual void calcFisheyeAlphav(std::vector<cv::Mat>& alphas, cv::Mat& lensMask, int32_t width,
                                 int32_t height);
  virtual void calcFisheyeMaskv(std::vector<cv::Mat>& masks, int32_t width, int32_t height,
                                float shrink, float halfAngle);
  virtual void beforeInit() {}
  virtual void afterInit() {}

  // The value range of the pixel format, per plane: the white level of the
  // bit depth in channels 0 to 2, and the colour of an empty picture (luma
  // 0, chroma at mid level). Raw types have no fixed white level: both log
  // and throw std::runtime_error.
  cv::Scalar getMaxVal(int32_t plane) const;
  cv::Scalar getBlackVal(int32_t plane) const;

  // Switches the seamless blender writes directly.
  bool useSeamFinder_ = false;
  bool colorAdjustEnabled_ = false;
  bool useFisheyeMask_ = false;
  bool useFisheyeAlpha_ = false;
  bool bulletTime_ = false;
  bool twoTemplateSets_ = false;
  bool zeroNadirWidth_ = false;
  bool rawGainFlag_ = false;
  bool altFisheyeMask_ = false;
  int32_t coldshoeMode_ = 0;
  int32_t projectionType_ = 0;
  int32_t blendType_ = 0;
  int32_t blenderType_ = NV12_CPU;
  int32_t bitDepthType_ = 0;
  int32_t separateLensImages_ = 0;
  int32_t colorAdjustMode_ = 0;
  cvn::LensOffset lensOffset_;
  std::string offsetStr_;
  std::vector<int32_t> lensTypes_;
  std::vector<float> fovs_;
  std::vector<float> circleCenterX_, circleCenterY_, circleRadius_;
  std::vector<float> rotationsA_, rotationsB_, rotationsC_;
  std::vector<int32_t> imageWidths_, imageHeights_;
  int32_t lensVersion_ = -1;
  int32_t offsetVersion_ = 0;
  int32_t mapWidth_ = 800;
  int32_t mapHeight_ = 400;
  int32_t auxSize_ = 256;
  int32_t lensCount_ = 0;
  float blendWidth_ = 10.0f;
  float minHalfBlendWidth_ = 2.0f;
  bool disableLensTypeRules_ = false;
  float auxValue_ = 5.0f;
  std::atomic<int32_t> cancel_{0};
};

}  // namespace cvn::stitcher
