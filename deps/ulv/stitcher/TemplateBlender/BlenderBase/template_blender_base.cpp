/*
 * Turns the offset text into the lens geometry that blender implementations read, and decides
 * whether colour adjustment applies to the current blender type. The other operations here are
 * fallbacks that just log and leave their outputs alone. Both blendImage fallbacks return 0, so
 * the log is the sign that nothing was blended.
 */
#include "TemplateBlender/BlenderBase/template_blender_base.h"

#include "Util/lens_defaults.h"
#include "llog/llog.h"

namespace cvn::stitcher {
namespace {

void logNotSupported(const char* operation) {
  LLOG(INFO) << "not supported function:" << operation;
}

}  // namespace

// Parse must come first, because the getters after it read lensOffset_.
int32_t TemplateBlenderBase::setOffset(const std::string& offset) {
  lensOffset_.Parse(offset);
  lensOffset_.GetLensTypes(lensTypes_);
  int version = -1;
  lensOffset_.GetLensVersion(version);
  lensVersion_ = version;
  lensOffset_.GetRotations(rotationsA_, rotationsB_, rotationsC_);
  lensOffset_.GetFisheyeCircles(circleCenterX_, circleCenterY_, circleRadius_);
  lensOffset_.GetImageSizes(imageWidths_, imageHeights_);
  // Cleared so that a repeated call replaces the list instead of appending to it.
  fovs_.clear();
  for (int32_t type : lensTypes_) {
    // Only the low byte selects the field of view: type 295 is looked up as 39, while lensTypes_
    // keeps the full value.
    fovs_.push_back(static_cast<float>(olmrender::GetDefaultFovByLensType(type & 0xff)));
  }
  int count = 0;
  lensOffset_.GetLensCount(count);
  lensCount_ = count;
  offsetVersion_ = lensOffset_.GetOffsetVersion();
  return offsetVersion_;
}

// Judged against blenderType_ at the time of the call, so set the type first; the base
// setBlenderType does not re-evaluate the flag. For NV12 types the flag stays false even when
// enable is true.
void TemplateBlenderBase::setColorAdjustEnable(bool enable) {
  const bool gpuOrCpuBgr = blenderType_ >= BGR_CPU && blenderType_ <= BGR_OPENCL2;
  const bool raw = blenderType_ >= RAW_CPU && blenderType_ <= RAW_OPENCL2;
  colorAdjustEnabled_ = (gpuOrCpuBgr || raw) && enable;
}

void TemplateBlenderBase::setAlpha(cv::InputArray) { LLOG(INFO) << "not supported blend type"; }

void TemplateBlenderBase::setFisheye2SphereMap(cv::InputArray) {
  LLOG(INFO) << "not supported function";
}

void TemplateBlenderBase::setFisheye2SphereMapForGlideLock(cv::InputArray) {
  LLOG(INFO) << "not supported function";
}

void TemplateBlenderBase::setCudaAsBlenderFlag(bool) { LLOG(INFO) << "not supported function"; }

void TemplateBlenderBase::setColorGainMap(cv::Mat gainMap) {
  LLOG(INFO) << "not supported function";
  // Drops just this by-value header's reference; the caller's matrix keeps its data.
  gainMap.release();
}

int32_t TemplateBlenderBase::blendImage(cv::InputArray, cv::InputArray, cv::OutputArray) {
  LLOG(INFO) << "not supported this blend type";
  return 0;
}

int32_t TemplateBlenderBase::blendImage(cv::InputArray, cv::OutputArray) {
  LLOG(INFO) << "not supported this blend type";
  return 0;
}

void TemplateBlenderBase::getLeftAlpha(cv::OutputArray) {
  logNotSupported("cvn::stitcher::TemplateBlenderBase::getLeftAlpha");
}

void TemplateBlenderBase::getRightAlpha(cv::OutputArray) {
  logNotSupported("cvn::stitcher::TemplateBlenderBase::getRightAlpha");
}

void TemplateBlenderBase::getLeftMap(cv::OutputArray) {
  logNotSupported("cvn::stitcher::TemplateBlenderBase::getLeftMap");
}

void TemplateBlenderBase::getRightMap(cv::OutputArray) {
  logNotSupported("cvn::stitcher::TemplateBlenderBase::getRightMap");
}

void TemplateBlenderBase::calcFisheyeLuminaceCompensateAlpha(cv::OutputArray, int32_t, int32_t,
                                                             bool) {
  logNotSupported("cvn::stitcher::TemplateBlenderBase::calcFisheyeLuminaceCompensateAlpha");
}

void TemplateBlenderBase::calcFisheyeAlphav(std::vector<cv::Mat>&, cv::Mat&, int32_t, int32_t) {
  logNotSupported("cvn::stitcher::TemplateBlenderBase::calcFisheyeAlphav");
}

void TemplateBlenderBase::calcFisheyeMaskv(std::vector<cv::Mat>&, int32_t, int32_t, float, float) {
  logNotSupported("cvn::stitcher::TemplateBlenderBase::calcFisheyeMaskv");
}

}  // namespace cvn::stitcher
