// The interface of every seamless blender and the settings they share. Plain
// setters store; a few derive the belt sizes; every operation that needs an
// implementation logs that it is not supported and returns a failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/cuda.hpp>

#include "hpc/ulv_common.h"
#include "isp/common/dng_image_params.h"
#include "lens_offset/lens_offset.h"

namespace cvn::stitcher {

// The widest seam blend in degrees init accepts, the longest belt side and
// the largest belt in pixels (a few dozen bytes of maps a belt pixel).
constexpr float kMaxBlendAngle = 180.0f;
// 16384 pixels. Keeping each side this short also keeps the float sizes of setFlowBand within the
// range of int.
constexpr int kMaxBeltSide = 1 << 14;
// 4194304 pixels, a tighter limit than the two sides give: a belt 16384 long may be at most 256
// wide. A blend angle of 180 degrees at full size makes 1656 x 3240 = 5365440 pixels and is
// refused, while speed level 0 makes 552 x 1080 and passes.
constexpr int64_t kMaxBeltPixels = int64_t{1} << 22;

// Settings go in first and init, which a derived class must supply, reads them. Nothing stored by
// a plain setter after init reaches objects that init has already configured. The fields are
// public, and some of them have no setter here and are written directly.
class SeamlessBlenderBase {
 public:
  SeamlessBlenderBase() = default;
  // Blenders are held and passed by pointer or reference; a copy would share the pixels of its
  // matrices with the source.
  SeamlessBlenderBase(const SeamlessBlenderBase&) = delete;
  SeamlessBlenderBase& operator=(const SeamlessBlenderBase&) = delete;
  virtual ~SeamlessBlenderBase() = default;

  virtual int setOffset(const std::string& offsetText);
  virtual void setSpeed(int level);
  virtual void setMaxBlendAngle(float degrees);
  virtual void setBlendMode(int mode) { blendMode_ = mode; }
  virtual void setBlenderType(int type) { blenderType_ = type; }
  virtual void setTwoStreamInput(int value) { twoStreamInput_ = value; }
  virtual void setDrone(bool on) { drone_ = on; }
  virtual void setFishMaskVariant(bool on) { fishMaskVariant_ = on; }
  virtual void setFishMaskForTemplateAlpha(bool on) { fishMaskForTemplateAlpha_ = on; }
  // Raw blenders only: the DNG parameters their development needs.
  virtual void setDngImageParams(const ulv::DngImageParams&) {}
  virtual void setBlendAngleRatio(float ratio);
  virtual void setUseSeamFinder(bool on) { useSeamFinder_ = on; }
  virtual void setColorAdjust(bool on);
  virtual void setColorAdjustType(int type) { colorAdjustType_ = type; }
  virtual void setProjectionType(int type) { projectionType_ = type; }
  // Stored as seamMode_, the value that init tests when it chooses the flow set-up.
  virtual void setOptFlowType(int type) { seamMode_ = type; }
  virtual void setMapSize(int width, int height) {
    width_ = width;
    height_ = height;
  }
  virtual void setBeltImgAccuracyLevel(int level);
  virtual void setDownsampleFlow(bool on);
  virtual void setCudaAsBlenderFlag(bool flag);
  virtual void setHighFlowEngineLevel(bool on) { highFlowEngineLevel_ = on; }
  virtual void setStitchModeOfDIS(int mode) { stitchModeOfDIS_ = mode; }
  // Does nothing here and does not log, unlike the unsupported setters, so a caller may use it on
  // any blender.
  virtual void resetTemplateState() {}
  virtual void setWideBlendAngle(bool on) { wideBlendAngle_ = on; }
  virtual void setFisheye2SphereMap(cv::InputArray map);
  virtual void setFisheye2SphereMapForGlideLock(cv::InputArray map);
  virtual void setTemplateAlpha(cv::InputArray alphas);
  virtual void setSmallestBlendAngle(float degrees);
  virtual void setColorGainMap(cv::Mat map);
  virtual void setLogoImage(cv::InputArray) {}
  virtual void setTemplateImage(cv::InputArray image) = 0;
  virtual ulv::aError init(const std::string& offsetText) = 0;
  virtual ulv::aError initDynamicStitcher(int mode, int refreshInterval, std::string debugPath,
                                          bool useStitchRows, bool stitcherFlagB,
                                          bool stitcherFlagD, bool blurBelts, int blockRows,
                                          int blockCols);
  virtual void resetDynamicStitcher();
  virtual void resetOpticalFlow();
  virtual void setInputSize(int width, int height);
  virtual void updateFisheye2SphereMapUsingLastFlow();
  virtual int blendImageWithNotSetImage(cv::InputArray image, cv::OutputArray out);
  virtual int blendImage(cv::InputArray left, cv::InputArray right, cv::OutputArray out,
                         bool isFrame);
  virtual int blendImage(cv::InputArray image, cv::OutputArray out, bool isFrame);
  virtual int blendImage(cv::InputArray image, cv::OutputArray out);
  virtual int blendFrame(cv::InputArray left, cv::InputArray right, cv::OutputArray out);
  virtual int blendFrame(cv::InputArray image, cv::OutputArray out);
  virtual int setImage(cv::InputArray left, cv::InputArray right, bool isFrame);
  virtual int setImage(cv::InputArray image, bool isFrame);
  virtual int setImage(cv::InputArray image);
  // Frames in device memory: no blender takes them.
  virtual int setFrame(const std::vector<cv::cuda::GpuMat>& frames);
  virtual int setFrame(std::vector<cv::_InputArray> images);
  virtual int setFrame(cv::InputArray left, cv::InputArray right);
  virtual int setFrame(cv::InputArray image);
  virtual int blendImageAI(cv::InputArray a, cv::InputArray b, cv::InputArray c,
                           cv::OutputArray out);
  virtual void getLeftAlpha(cv::OutputArray out);
  virtual void getRightAlpha(cv::OutputArray out);
  virtual void getLeftMap(cv::OutputArray out, int mode);
  virtual void getLeftMap(cv::OutputArray out);
  virtual void getRightMap(cv::OutputArray out, int mode);
  virtual void getRightMap(cv::OutputArray out);
  virtual void getFish2SphereMap(cv::OutputArray out);
  virtual void getLeftTemplateAlpha(cv::OutputArray out, int mode);
  virtual void getRightTemplateAlpha(cv::OutputArray out, int mode);
  virtual int getAlphaIndex();
  virtual void getSphere2LineMap(cv::OutputArray out0, cv::OutputArray out1);
  virtual void getLine2SphereMap(cv::OutputArray out);
  virtual void getFlow(cv::OutputArray out0, cv::OutputArray out1);
  virtual void getBeltImages(cv::InputArray left, cv::InputArray right, cv::OutputArray outLeft,
                             cv::OutputArray outRight);
  virtual void getBeltImages(cv::OutputArray outLeft, cv::OutputArray outRight);
  virtual void calcFisheyeLuminaceCompensateAlpha(cv::OutputArray out, int width, int height);
  virtual void calcFisheyeColorAdjustMap(cv::OutputArray out, int width, int height);
  virtual void calcFisheyeAlphav(std::vector<cv::Mat>& alphas, cv::Mat& lensMask, int width,
                                 int height);
  virtual void calcFisheyeMaskv(cv::OutputArray masks, int width, int height, float value,
                                float angle);
  // Hook for init, run after the settings have been checked and before they are copied to the
  // template blender.
  virtual void createTemplateBlender() {}
  // Hook run as the last step of a successful init, when maps, alphas and flow are in place.
  virtual void postInit() {}

  void setStitchRegionParams(float hFov, float vFov, float rotZ, float rotY, float distance);
  void setCustomSeamWidth(bool on, float degrees);
  // The belt from its angular size: across the seam and along it, in degrees.
  void setFlowBand(float acrossDegrees, float alongDegrees, float pixelsPerDegree);

  int projectionType_ = 0;
  int blendMode_ = 0;
  // Has to be set before setColorAdjust, which accepts only types 0 and 13.
  int blenderType_ = 4;
  // The belt fields below start at full size although this is 0; the level takes effect when
  // setSpeed or setMaxBlendAngle runs.
  int speedLevel_ = 0;
  int twoStreamInput_ = 0;
  bool drone_ = false;
  // Turns the row ranges of calcStitchRowRanges by -90 degrees.
  bool bulletTimeOptimize_ = false;
  // A result, not a setting: init overwrites it with whether the template blender holds two
  // template sets.
  bool useAlphaIndex_ = false;
  bool singleSeamTemplate_ = false;
  bool singleSeam_ = false;
  bool fishMaskVariant_ = false;
  bool fishMaskForTemplateAlpha_ = false;
  // Widens the row ranges towards the middle of the belt: 1 widens both, 2 the second and 3 the
  // first.
  int coldshoeMode_ = 0;
  int colorAdjustType_ = 0;
  std::string offsetText_;
  cvn::LensOffset lensOffset_;
  // This list and the lens lists below run in parallel, one entry a lens, and are refilled by
  // setOffset. SeamlessBlenderImpl accepts exactly two entries.
  std::vector<int> lensTypes_;
  std::vector<float> lensFovs_;
  std::vector<float> lensCircleX_, lensCircleY_, lensCircleR_;
  std::vector<float> rotations_[3];
  std::vector<int> lensImageWidths_, lensImageHeights_;
  // Left empty until setInputSize is called; the texture maps then get no half-pixel shift.
  std::vector<int> inputWidths_, inputHeights_;
  int offsetVersion_ = 0;
  float blendAngleRatio_ = 1.0f;
  int width_ = 800, height_ = 400;
  // Zero until setOffset or setInputSize runs.
  int lensCount_ = 0;
  // The working belt size, the one init checks and the seam maps are laid out from.
  int beltWidth_ = 180, beltHeight_ = 3240;
  // The full belt size, from which the speed levels and the flow downsampling start.
  int hiResBeltWidth_ = 180, hiResBeltHeight_ = 3240;
  // In degrees. The default belongs to the default belt width: (16 + 4) * 9 = 180.
  float blendAngle_ = 16.0f;
  float poleBlendAngle_ = 2.0f;
  // Degrees along the belt, start below end or init refuses. The default spans 400 degrees, 40
  // more than a full turn, so the directions around 180 degrees appear at both ends. Over 1080
  // rows that is about 0.37 degrees a row.
  float beltStartAngle_ = -200.0f, beltEndAngle_ = 200.0f;
  // In SeamlessBlenderImpl, 5 makes the flow of createOpticalFlow, 6 makes a block flow, and 4 or
  // 5 prepare the alpha-pair check when there are two template sets.
  int seamMode_ = 0;
  bool useSeamFinder_ = false;
  bool colorAdjust_ = false;
  bool highFlowEngineLevel_ = false;
  // Picks the temporal filter of the flow: 1 gives filter mode 1, 0 gives filter mode 2, and
  // another value leaves the filter unset.
  int stitchModeOfDIS_ = 1;
  bool customSeamWidth_ = false;
  float customSeamWidthAngle_ = 20.0f;
  bool useDynamicBelt_ = false;
  float viewHFov_ = 0, viewVFov_ = 0, viewRotZ_ = 0, viewRotY_ = 0, viewDistance_ = 0;
  bool useDynamicBeltRects_ = false;
  bool blendWithFishMask_ = false, blendWithFishAlpha_ = false;
  bool downsampleFlow_ = false;
  // The sampled part of the belt maps, in belt pixels. The block flow, the belt masks and the
  // alpha check take their sizes from it.
  cv::Rect mapROI_;
  // Makes init raise blendAngle_ to 28 degrees and hand the blend band to the template blender.
  bool wideBlendAngle_ = false;
  bool equaliseIntensity_ = false;
  std::string debugDumpPath_;
  int frameCount_ = 0;
  bool dumpBeltImages_ = false, dumpSingleFile_ = false;
};

}  // namespace cvn::stitcher
