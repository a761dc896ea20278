/*
 * Derives the shared belt settings and gives the default, refusing answer to the blending calls.
 * setOffset unpacks the lens description into one list per property, and the lens count it finds
 * decides how many sizes setInputSize stores. The full belt size sits in hiResBeltWidth_ and
 * hiResBeltHeight_, while beltWidth_ and beltHeight_ hold the working size cut down from it. Since
 * setSpeed, setMaxBlendAngle, setDownsampleFlow and setFlowBand all write the working size, the
 * last call made decides it. Bad values are mostly stored or turned into 0 here rather than
 * reported, because init is where they are refused.
 */
#include "SeamlessBlender/BlenderBase/seamless_blender_base.h"

#include <algorithm>
#include <cmath>

#include "Util/lens_defaults.h"
#include "llog/llog.h"

namespace cvn::stitcher {
namespace {

// Shared by the stubs that return nothing, so the log line is the only sign that such a call had
// no effect.
void notSupported() { LLOG(INFO) << "not supported function"; }

void notSupportedNamed(const char* name) {
  LLOG(INFO) << "not supported function:" << "cvn::stitcher::SeamlessBlenderBase::" << name;
}

// Code -3 with an empty message, for the stubs that must return an aError instead of -1.
ulv::aError unsupported() {
  ulv::aError e(-3, std::string());
  return e;
}

}  // namespace

// Returns the version of the parsed text. A repeated call replaces the results of the earlier one.
int SeamlessBlenderBase::setOffset(const std::string& offsetText) {
  // A caller may pass offsetText_ itself to parse it again; the address test then skips the
  // self-assignment.
  if (&offsetText_ != &offsetText) offsetText_ = offsetText;
  lensOffset_.Parse(offsetText_);
  lensOffset_.GetLensTypes(lensTypes_);
  lensOffset_.GetFisheyeCircles(lensCircleX_, lensCircleY_, lensCircleR_);
  lensOffset_.GetRotations(rotations_[0], rotations_[1], rotations_[2]);
  lensOffset_.GetImageSizes(lensImageWidths_, lensImageHeights_);
  // The list is filled by push_back, so without this clear a second call would leave more angles
  // than lenses and init would refuse the set.
  lensFovs_.clear();
  for (int type : lensTypes_) {
    // Only the low byte of the type picks the default angle; a type of 0x140 is looked up as 0x40,
    // that is 64.
    lensFovs_.push_back(static_cast<float>(olmrender::GetDefaultFovByLensType(type & 0xff)));
  }
  int count = 0;
  lensOffset_.GetLensCount(count);
  lensCount_ = count;
  offsetVersion_ = lensOffset_.GetOffsetVersion();
  return offsetVersion_;
}

// Scales from the full size, not from the current one, so repeated calls do not shrink the belt
// further. With the default 180 x 3240 belt, level 0 gives 60 x 1080, level 1 gives 90 x 1620 and
// other levels keep it whole. Adding 0.5 before the cast rounds to the nearest pixel.
void SeamlessBlenderBase::setSpeed(int level) {
  speedLevel_ = level;
  const float W = static_cast<float>(hiResBeltWidth_), H = static_cast<float>(hiResBeltHeight_);
  if (level == 0) {
    beltWidth_ = static_cast<int>(W / 3.0f + 0.5f);
    beltHeight_ = static_cast<int>(H / 3.0f + 0.5f);
  } else if (level == 1) {
    beltWidth_ = static_cast<int>(W * 0.5f + 0.5f);
    beltHeight_ = static_cast<int>(H * 0.5f + 0.5f);
  } else {
    beltWidth_ = hiResBeltWidth_;
    beltHeight_ = hiResBeltHeight_;
  }
}

// The angle is stored even when it is out of range, so that init sees it and fails; the belt then
// keeps its earlier size.
void SeamlessBlenderBase::setMaxBlendAngle(float degrees) {
  blendAngle_ = degrees;
  // An angle init refuses lays out no belt.
  if (!std::isfinite(degrees) || degrees <= 0.0f || degrees > kMaxBlendAngle) return;
  // Nine pixels a degree, with four degrees added to the angle: 16 degrees give (16 + 4) * 9 = 180
  // pixels.
  hiResBeltWidth_ = beltWidth_ = static_cast<int>((degrees + 4.0f) * 3.0f * 3.0f);
  // The working width was just set to the full one, so the speed level has to be applied again.
  // This also replaces a size left by setDownsampleFlow.
  setSpeed(speedLevel_);
}

// Clamps to 0..1. A NaN passes both comparisons unchanged and is caught by the finite check in
// init.
void SeamlessBlenderBase::setBlendAngleRatio(float ratio) {
  blendAngleRatio_ = ratio < 0.0f ? 0.0f : std::min(ratio, 1.0f);
}

// Reads blenderType_ at the time of the call, so setBlenderType has to come first. With the
// default type 4 the result is false whatever is asked.
void SeamlessBlenderBase::setColorAdjust(bool on) {
  colorAdjust_ = on && (blenderType_ == 0 || blenderType_ == 13);
}

// Switching on cuts the belt to a third of the full size whatever the speed level is. Switching
// off clears the flag alone; the belt size stays until another setter writes it.
void SeamlessBlenderBase::setDownsampleFlow(bool on) {
  downsampleFlow_ = on;
  if (!on) return;
  beltWidth_ = static_cast<int>(hiResBeltWidth_ / 3.0f + 0.5f);
  beltHeight_ = static_cast<int>(hiResBeltHeight_ / 3.0f + 0.5f);
}

void SeamlessBlenderBase::setInputSize(int width, int height) {
  // Zero means that no offset has been parsed yet, and two lenses are assumed. A negative count
  // gives empty lists.
  if (lensCount_ == 0) lensCount_ = 2;
  const size_t n = lensCount_ > 0 ? static_cast<size_t>(lensCount_) : 0;
  inputWidths_.assign(n, width);
  inputHeights_.assign(n, height);
}

void SeamlessBlenderBase::setStitchRegionParams(float hFov, float vFov, float rotZ, float rotY,
                                                float distance) {
  viewHFov_ = hFov;
  viewVFov_ = vFov;
  viewRotZ_ = rotZ;
  viewRotY_ = rotY;
  viewDistance_ = distance;
  useDynamicBelt_ = true;
}

// An angle of zero or less, or a NaN, changes the switch but keeps the angle set before.
void SeamlessBlenderBase::setCustomSeamWidth(bool on, float degrees) {
  customSeamWidth_ = on;
  if (degrees > 0) customSeamWidthAngle_ = degrees;
}

// At 9 pixels a degree, 20 degrees across and 360 along give a 180 x 3240 belt from -180 to 180
// degrees. The speed level is not applied here, but a later setSpeed scales from this size.
void SeamlessBlenderBase::setFlowBand(float acrossDegrees, float alongDegrees, float pixelsPerDegree) {
  // A side that is no count of pixels becomes 0, which init refuses.
  const auto side = [](float pixels) {
    // The range is tested before the cast because converting a NaN or a too large float to int is
    // undefined. A NaN fails the first comparison and ends as 0.
    return pixels >= 0.0f && pixels <= static_cast<float>(kMaxBeltSide) ? static_cast<int>(pixels) : 0;
  };
  beltWidth_ = hiResBeltWidth_ = side(acrossDegrees * pixelsPerDegree);
  beltHeight_ = hiResBeltHeight_ = side(alongDegrees * pixelsPerDegree);
  beltStartAngle_ = alongDegrees * -0.5f;
  beltEndAngle_ = alongDegrees * 0.5f;
}

void SeamlessBlenderBase::setBeltImgAccuracyLevel(int) { notSupported(); }
void SeamlessBlenderBase::setCudaAsBlenderFlag(bool) { notSupported(); }
void SeamlessBlenderBase::setFisheye2SphereMap(cv::InputArray) { notSupported(); }
void SeamlessBlenderBase::setFisheye2SphereMapForGlideLock(cv::InputArray) { notSupported(); }
void SeamlessBlenderBase::setTemplateAlpha(cv::InputArray) { notSupported(); }
void SeamlessBlenderBase::setSmallestBlendAngle(float) { notSupported(); }
void SeamlessBlenderBase::setColorGainMap(cv::Mat) { notSupported(); }

ulv::aError SeamlessBlenderBase::initDynamicStitcher(int, int, std::string, bool, bool, bool, bool,
                                                     int, int) {
  notSupported();
  return unsupported();
}

void SeamlessBlenderBase::resetDynamicStitcher() { notSupported(); }
void SeamlessBlenderBase::resetOpticalFlow() { notSupported(); }
void SeamlessBlenderBase::updateFisheye2SphereMapUsingLastFlow() { notSupported(); }

int SeamlessBlenderBase::blendImageWithNotSetImage(cv::InputArray, cv::OutputArray) {
  LLOG(INFO) << "not supported blendImage type";
  return -1;
}

int SeamlessBlenderBase::blendImage(cv::InputArray, cv::InputArray, cv::OutputArray, bool) {
  LLOG(INFO) << "not supported";
  return -1;
}

int SeamlessBlenderBase::blendImage(cv::InputArray, cv::OutputArray, bool) {
  LLOG(INFO) << "not supported";
  return -1;
}

int SeamlessBlenderBase::blendImage(cv::InputArray, cv::OutputArray) {
  LLOG(INFO) << "not supported blendImage type";
  return -1;
}

int SeamlessBlenderBase::blendFrame(cv::InputArray, cv::InputArray, cv::OutputArray) {
  LLOG(INFO) << "not supported blendFrame type";
  return -1;
}

int SeamlessBlenderBase::blendFrame(cv::InputArray, cv::OutputArray) {
  LLOG(INFO) << "not supported blendFrame type";
  return -1;
}

int SeamlessBlenderBase::setImage(cv::InputArray, cv::InputArray, bool) {
  LLOG(INFO) << "not supported";
  return -1;
}

int SeamlessBlenderBase::setImage(cv::InputArray, bool) {
  LLOG(INFO) << "not supported";
  return -1;
}

int SeamlessBlenderBase::setImage(cv::InputArray) {
  LLOG(INFO) << "not supported";
  return -1;
}

// The one refusal in this group that does not log.
int SeamlessBlenderBase::setFrame(const std::vector<cv::cuda::GpuMat>&) { return -1; }

int SeamlessBlenderBase::setFrame(std::vector<cv::_InputArray>) {
  LLOG(INFO) << "not supported";
  return -1;
}

int SeamlessBlenderBase::setFrame(cv::InputArray, cv::InputArray) {
  LLOG(INFO) << "not supported";
  return -1;
}

int SeamlessBlenderBase::setFrame(cv::InputArray) {
  LLOG(INFO) << "not supported";
  return -1;
}

int SeamlessBlenderBase::blendImageAI(cv::InputArray, cv::InputArray, cv::InputArray,
                                      cv::OutputArray) {
  LLOG(INFO) << "not supported";
  return -1;
}

void SeamlessBlenderBase::getLeftAlpha(cv::OutputArray) { notSupportedNamed("getLeftAlpha"); }
void SeamlessBlenderBase::getRightAlpha(cv::OutputArray) { notSupportedNamed("getRightAlpha"); }
void SeamlessBlenderBase::getLeftMap(cv::OutputArray, int) { notSupportedNamed("getLeftMap"); }
void SeamlessBlenderBase::getLeftMap(cv::OutputArray) { notSupportedNamed("getLeftMap"); }
void SeamlessBlenderBase::getRightMap(cv::OutputArray, int) { notSupportedNamed("getRightMap"); }
void SeamlessBlenderBase::getRightMap(cv::OutputArray) { notSupportedNamed("getRightMap"); }
void SeamlessBlenderBase::getFish2SphereMap(cv::OutputArray) {
  notSupportedNamed("getFish2SphereMap");
}
void SeamlessBlenderBase::getLeftTemplateAlpha(cv::OutputArray, int) {
  notSupportedNamed("getLeftTemplateAlpha");
}
void SeamlessBlenderBase::getRightTemplateAlpha(cv::OutputArray, int) {
  notSupportedNamed("getRightTemplateAlpha");
}
int SeamlessBlenderBase::getAlphaIndex() {
  notSupportedNamed("getAlphaIndex");
  return -1;
}
void SeamlessBlenderBase::getSphere2LineMap(cv::OutputArray, cv::OutputArray) {
  notSupportedNamed("getSphere2LineMap");
}
void SeamlessBlenderBase::getLine2SphereMap(cv::OutputArray) {
  notSupportedNamed("getLine2SphereMap");
}
void SeamlessBlenderBase::getFlow(cv::OutputArray, cv::OutputArray) { notSupportedNamed("getFlow"); }
void SeamlessBlenderBase::getBeltImages(cv::InputArray, cv::InputArray, cv::OutputArray,
                                        cv::OutputArray) {
  notSupportedNamed("getBeltImages");
}
void SeamlessBlenderBase::getBeltImages(cv::OutputArray, cv::OutputArray) {
  notSupportedNamed("getBeltImages");
}
void SeamlessBlenderBase::calcFisheyeLuminaceCompensateAlpha(cv::OutputArray, int, int) {
  notSupportedNamed("calcFisheyeLuminaceCompensateAlpha");
}
void SeamlessBlenderBase::calcFisheyeColorAdjustMap(cv::OutputArray, int, int) {
  notSupportedNamed("calcFisheyeColorAdjustMap");
}
void SeamlessBlenderBase::calcFisheyeAlphav(std::vector<cv::Mat>&, cv::Mat&, int, int) {
  notSupportedNamed("calcFisheyeAlphav");
}
void SeamlessBlenderBase::calcFisheyeMaskv(cv::OutputArray, int, int, float, float) {
  notSupportedNamed("calcFisheyeMaskv");
}

}  // namespace cvn::stitcher
