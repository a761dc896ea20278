/*
 * Picks one implementation from the blender type at construction and passes later calls straight
 * to it. Setters and getters go through one macro that tests the pointer, while init and the two
 * blends test it themselves because they have to return a code. No state is kept here beyond the
 * pointer and the two type numbers, so call order matters only as far as the implementation makes
 * it matter.
 */
#include "TemplateBlender/template_blender.h"

#include "TemplateBlender/BlenderBGR/template_blender_bgr.h"
#include "TemplateBlender/BlenderNV12/template_blender_nv12.h"
#include "TemplateBlender/BlenderRaw/template_blender_raw.h"
#include "TemplateBlender/BlenderYUV420P/template_blender_yuv420p.h"
#include "llog/llog.h"
#ifdef CVN_WITH_CUDA_BLENDERS
#include "Cuda/Device/cuda_availability.h"
#include "Cuda/TemplateBlender/BlenderBase/cuda_template_blender_impl.h"
#endif

namespace cvn::stitcher {

TemplateBlender::TemplateBlender(int32_t blenderType, int32_t blendType)
    : blenderType_(blenderType), blendType_(blendType) {
  switch (blenderType) {
    case BGR_CPU:
      impl_ = std::make_shared<TemplateBlenderBGR>();
      break;
    case NV12_CPU:
      impl_ = std::make_shared<TemplateBlenderNV12>();
      break;
    case YUV420P_CPU:
      impl_ = std::make_shared<TemplateBlenderYUV420P>();
      break;
    case RAW_CPU:
      impl_ = std::make_shared<TemplateBlenderRaw>();
      break;
#ifdef CVN_WITH_CUDA_BLENDERS
    // One class serves the three CUDA formats, so it is told its blender type here, ahead of
    // setBlendType below. In a build without the CUDA blenders these values reach the default
    // case.
    case BGR_CUDA:
    case NV12_CUDA:
    case YUV420P_CUDA:
      impl_ = std::make_shared<CudaTemplateBlenderImpl>();
      impl_->setBlenderType(blenderType);
      break;
#endif
    default:
      LLOG(ERROR) << "ulv: not support blender type";
      // Returning here keeps the two calls below from dereferencing the empty pointer;
      // hasImplementation then answers false.
      return;
  }
  impl_->setBlendType(blendType);
  impl_->setBlenderType(blenderType);
}

// A true answer has a side effect in CUDA builds, as the device is selected and not merely looked
// for.
bool TemplateBlender::isCudaAvailable() {
#ifdef CVN_WITH_CUDA_BLENDERS
  return cuda::selectCudaDevice();
#else
  return false;
#endif
}

ulv::aError TemplateBlender::init(const std::string& offset) {
  if (!impl_) {
    // The error carries only the code -10 and an empty message.
    ulv::aError e(-10, std::string());
    return e;
  }
  return impl_->init(offset);
}

// The text of the call is pasted after the arrow, so a field assignment such as bulletTime_ = on
// works as well as a method call. Without an implementation the arguments are not evaluated. The
// expansion is a bare if, so use it only as a whole statement and not in front of an else.
#define FORWARD(call) \
  if (impl_) impl_->call

void TemplateBlender::setRotation(cv::InputArray r) { FORWARD(setRotation(r)); }
void TemplateBlender::setAlpha(cv::InputArray a) { FORWARD(setAlpha(a)); }
void TemplateBlender::setBlendWidth(float d) { FORWARD(setBlendWidth(d)); }
void TemplateBlender::setProjectionType(int32_t t) { FORWARD(setProjectionType(t)); }
void TemplateBlender::setLogoImage(cv::InputArray l) { FORWARD(setLogoImage(l)); }
void TemplateBlender::setColorAdjustEnable(bool e) { FORWARD(setColorAdjustEnable(e)); }
void TemplateBlender::setColorAdjustMode(int32_t m) { FORWARD(setColorAdjustMode(m)); }
void TemplateBlender::setAuxValue(const float& v) { FORWARD(setAuxValue(v)); }
void TemplateBlender::setMapSize(int32_t w, int32_t h) { FORWARD(setMapSize(w, h)); }
void TemplateBlender::setSeparateLensImages(int32_t s) { FORWARD(setSeparateLensImages(s)); }
void TemplateBlender::setFisheye2SphereMap(cv::InputArray m) { FORWARD(setFisheye2SphereMap(m)); }
void TemplateBlender::setFisheye2SphereMapForGlideLock(cv::InputArray m) {
  FORWARD(setFisheye2SphereMapForGlideLock(m));
}
void TemplateBlender::setCudaAsBlenderFlag(bool f) { FORWARD(setCudaAsBlenderFlag(f)); }
void TemplateBlender::setBulletTime(bool on) { FORWARD(bulletTime_ = on); }
void TemplateBlender::setZeroNadirWidth(bool on) { FORWARD(zeroNadirWidth_ = on); }
void TemplateBlender::setAltFisheyeMask(bool alt) { FORWARD(setAltFisheyeMask(alt)); }
void TemplateBlender::setColorGainMap(cv::Mat g) { FORWARD(setColorGainMap(g)); }
void TemplateBlender::setRawParams(const ulv::DngImageParams& p) { FORWARD(setRawParams(p)); }
void TemplateBlender::setColdshoeMode(int32_t m) { FORWARD(coldshoeMode_ = m); }
void TemplateBlender::setUseFisheyeAlpha(bool u) { FORWARD(useFisheyeAlpha_ = u); }
void TemplateBlender::setUseFisheyeMask(bool u) { FORWARD(useFisheyeMask_ = u); }
void TemplateBlender::cancel() { FORWARD(cancel()); }
// Without an implementation the getters leave the output array as the caller passed it, so an old
// result can remain in it.
void TemplateBlender::getLeftAlpha(cv::OutputArray o) { FORWARD(getLeftAlpha(o)); }
void TemplateBlender::getRightAlpha(cv::OutputArray o) { FORWARD(getRightAlpha(o)); }
void TemplateBlender::getLeftMap(cv::OutputArray o) { FORWARD(getLeftMap(o)); }
void TemplateBlender::getRightMap(cv::OutputArray o) { FORWARD(getRightMap(o)); }
void TemplateBlender::getLeftLensGainMap(cv::OutputArray o) { FORWARD(getLeftLensGainMap(o)); }
void TemplateBlender::getRightLensGainMap(cv::OutputArray o) { FORWARD(getRightLensGainMap(o)); }
void TemplateBlender::calcFisheyeLuminaceCompensateAlpha(cv::OutputArray a, int32_t w,
                                                         int32_t h) {
  // The last argument is fixed to false here; callers of the facade cannot choose it.
  FORWARD(calcFisheyeLuminaceCompensateAlpha(a, w, h, false));
}
void TemplateBlender::calcFisheyeAlphav(std::vector<cv::Mat>& a, cv::Mat& m, int32_t w,
                                        int32_t h) {
  FORWARD(calcFisheyeAlphav(a, m, w, h));
}
void TemplateBlender::calcFisheyeMaskv(std::vector<cv::Mat>& m, int32_t w, int32_t h, float s) {
  // The fifth argument is fixed at -1 and is not offered to callers of the facade.
  FORWARD(calcFisheyeMaskv(m, w, h, s, -1.0f));
}

#undef FORWARD

// The -1 returned without an implementation can equal a failure code of the implementation, so ask
// hasImplementation to tell the two apart.
int32_t TemplateBlender::blendImage(cv::InputArray in, cv::OutputArray out) {
  return impl_ ? impl_->blendImage(in, out) : -1;
}

int32_t TemplateBlender::blendImage(cv::InputArray lens0, cv::InputArray lens1,
                                    cv::OutputArray out) {
  return impl_ ? impl_->blendImage(lens0, lens1, out) : -1;
}

}  // namespace cvn::stitcher
