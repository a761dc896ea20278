// The seamless blender's public face: owns the implementation of its blender
// type (the CPU pixel formats, Vulkan, CUDA where built) and forwards to it.
// Other types log "ulv: not support blender type" and leave the facade
// without one: init answers -3, the image entries -1, everything else does
// nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "SeamlessBlender/BlenderBase/seamless_blender_base.h"

namespace cvn::stitcher {

// Handle to one implementation, chosen by the constructor and not replaced afterwards, so another
// blender type needs a new object. Copying the facade copies the shared pointer: both copies then
// drive the same blender, and a setting made through one is seen by the other.
class SeamlessBlender {
 public:
  // Does not throw for an unknown type. Test implementation() for null, or the code of init,
  // before relying on the object.
  SeamlessBlender(int blenderType, int blendMode);

  // Shares ownership, so the result stays valid after the facade is destroyed. It is null for an
  // unsupported type. The updater test downcasts it to reach alphas and belt maps that the facade
  // does not offer.
  std::shared_ptr<SeamlessBlenderBase> implementation() const { return blender_; }
  // A CUDA device of compute capability 1 or higher, made current; false
  // in a build without the CUDA blenders.
  static bool isCudaAvailable();
  // Static like the CUDA query, so both can be asked before a blender type is chosen.
  static bool isOpenclAvailable();

  void setSpeed(int level);
  void setMaxBlendAngle(float degrees);
  void setTwoStreamInput(int value);
  void setDrone(bool on);
  void setFishMaskVariant(bool on);
  void setFishMaskForTemplateAlpha(bool on);
  void setDngImageParams(const ulv::DngImageParams& params);
  void setBlendAngleRatio(float ratio);
  void setUseSeamFinder(bool on);
  void setColorAdjust(bool on);
  void setColorAdjustType(int type);
  void setProjectionType(int type);
  void setOptFlowType(int type);
  void setMapSize(int width, int height);
  void setBeltImgAccuracyLevel(int level);
  void setDownsampleFlow(bool on);
  void setCudaAsBlenderFlag(bool on);
  void setHighFlowEngineLevel(bool on);
  void setStitchModeOfDIS(int mode);
  void resetTemplateState();
  void setWideBlendAngle(bool on);
  void setInputSize(int width, int height);
  void setFisheye2SphereMap(cv::InputArray map);
  void setFisheye2SphereMapForGlideLock(cv::InputArray map);
  void setTemplateAlpha(cv::InputArray alphas);
  void setSmallestBlendAngle(float degrees);
  void setColorGainMap(cv::Mat map);
  void setLogoImage(cv::InputArray logo);
  void setTemplateImage(cv::InputArray image);
  // Call it after the settings that shape the maps, such as setMapSize, and before
  // initDynamicStitcher and the images; the updater test follows this order.
  ulv::aError init(const std::string& offsetText);
  ulv::aError initDynamicStitcher(int mode, int refreshInterval, std::string debugPath,
                                  bool useStitchRows, bool stitcherFlagB, bool stitcherFlagD,
                                  bool blurBelts, int blockRows, int blockCols);
  void resetDynamicStitcher();
  void resetOpticalFlow();
  void updateFisheye2SphereMapUsingLastFlow();
  int blendImageWithNotSetImage(cv::InputArray image, cv::OutputArray out);
  int blendImage(cv::InputArray left, cv::InputArray right, cv::OutputArray out, bool isFrame);
  int blendImage(cv::InputArray image, cv::OutputArray out, bool isFrame);
  int blendImage(cv::InputArray image, cv::OutputArray out);
  int blendFrame(cv::InputArray left, cv::InputArray right, cv::OutputArray out);
  int blendFrame(cv::InputArray image, cv::OutputArray out);
  int setImage(cv::InputArray left, cv::InputArray right, bool isFrame);
  int setImage(cv::InputArray image, bool isFrame);
  int setImage(cv::InputArray image);
  // This overload takes GPU matrices and the next one a vector of OpenCV array wrappers. A braced
  // list could suit either, so pass a named vector of the intended type.
  int setFrame(const std::vector<cv::cuda::GpuMat>& frames);
  int setFrame(std::vector<cv::_InputArray> images);
  int setFrame(cv::InputArray left, cv::InputArray right);
  int setFrame(cv::InputArray image);
  int blendImageAI(cv::InputArray a, cv::InputArray b, cv::InputArray c, cv::OutputArray out);
  void getLeftAlpha(cv::OutputArray out);
  void getRightAlpha(cv::OutputArray out);
  void getLeftMap(cv::OutputArray out, int mode);
  void getLeftMap(cv::OutputArray out);
  void getRightMap(cv::OutputArray out, int mode);
  void getRightMap(cv::OutputArray out);
  void getFish2SphereMap(cv::OutputArray out);
  void getLeftTemplateAlpha(cv::OutputArray out, int mode);
  void getRightTemplateAlpha(cv::OutputArray out, int mode);
  // Gives -1 when there is no implementation, so check for that before using the result as an
  // index.
  int getAlphaIndex();
  void getSphere2LineMap(cv::OutputArray out0, cv::OutputArray out1);
  void getLine2SphereMap(cv::OutputArray out);
  void getFlow(cv::OutputArray out0, cv::OutputArray out1);
  void getBeltImages(cv::InputArray left, cv::InputArray right, cv::OutputArray outLeft,
                     cv::OutputArray outRight);
  void getBeltImages(cv::OutputArray outLeft, cv::OutputArray outRight);
  // This and the three calculations below return nothing, so without an implementation the outputs
  // simply stay as they were passed in.
  void calcFisheyeLuminaceCompensateAlpha(cv::OutputArray out, int width, int height);
  void calcFisheyeColorAdjustMap(cv::OutputArray out, int width, int height);
  void calcFisheyeAlphav(std::vector<cv::Mat>& alphas, cv::Mat& lensMask, int width, int height);
  void calcFisheyeMaskv(cv::OutputArray masks, int width, int height, float value);

  // Settings written straight into the implementation.
  void setBulletTimeOptimize(bool on);
  // Shares the belt's start and end angles with setBulletTimeOptimize and setSingleSeam; the last
  // call of the three wins, even when it passes false.
  void setSingleSeamTemplate(bool on);
  void setSingleSeam(bool on);
  void setColdshoeMode(int mode);
  void setBlendWithFishMask(bool on);
  void setBlendWithFishAlpha(bool on);
  void setAdjustIntensityOfInputImage(bool on);
  void setMotionLimitedBelt(bool on);
  // This and the next two go through methods of the implementation, which can react to the change,
  // unlike the plain field writes above.
  void setStitchRegionParams(float hFov, float vFov, float rotZ, float rotY, float distance);
  void setCustomSeamWidth(bool on, float degrees);
  void setFlowBand(float acrossDegrees, float alongDegrees, float pixelsPerDegree);
  // Width and height of the flow belt, not of the output map. The updater test passes them to the
  // map updater together with the belt maps.
  void getFlowSize(int& width, int& height) const;
  void setDebugDumpPath(const std::string& prefix, int frameCount);
  void setDebugDump(bool enable, bool singleFile);

 private:
  // Null exactly when the constructor found no class for the type, or after the facade has been
  // moved from. Every new method must test it before use.
  std::shared_ptr<SeamlessBlenderBase> blender_;
  // The type as requested, stored even when no implementation was created for it, so it does not
  // show that the blender works.
  int blenderType_;
  int blendMode_;
};

}  // namespace cvn::stitcher
