/*
 * Picks one blender implementation by number at construction, then passes each later call to it,
 * so no pixel is touched here. The methods share a single piece of state, the pointer blender_. It
 * may be null for the whole life of the object, which is why every method that uses it tests it
 * first. The usual path is construction, settings, init, initDynamicStitcher where moving seams
 * are wanted, then images, and last the getters that read results back. A group of methods near
 * the end writes fields of the implementation directly instead of calling a setter. Nothing here
 * locks or caches, so threading and call order are whatever the implementation requires.
 */
#include "SeamlessBlender/seamless_blender.h"

#include "SeamlessBlender/BlenderBGR/seamless_blender_bgr.h"
#include "SeamlessBlender/BlenderNV12/seamless_blender_nv12.h"
#include "SeamlessBlender/BlenderRaw/seamless_blender_raw.h"
#include "SeamlessBlender/BlenderYUV420P/seamless_blender_yuv420p.h"
#include "llog/llog.h"
#include "vulkan/seamless_blender/seamless_blender_vulkan.h"
#ifdef CVN_WITH_CUDA_BLENDERS
#include "Cuda/Device/cuda_availability.h"
#include "Cuda/SeamlessBlender/BlenderBase/cuda_seamless_blender_impl.h"
#endif

namespace cvn::stitcher {
namespace {

// Shared answer of the two init calls when there is no implementation. The message is empty, so
// callers have to test the code, -3, and not the text.
ulv::aError unsupported() {
  ulv::aError e(-3, std::string());
  return e;
}

}  // namespace

// The class chosen here stays for the life of the object, since no other method assigns blender_.
// Type 4, for example, creates the NV12 blender, then hands it 4 and the blend mode before any
// caller can reach it.
SeamlessBlender::SeamlessBlender(int blenderType, int blendMode)
    : blenderType_(blenderType), blendMode_(blendMode) {
  switch (blenderType) {
    case 0:
      blender_ = std::make_shared<SeamlessBlenderBGR>();
      break;
    case 4:
      blender_ = std::make_shared<SeamlessBlenderNV12>();
      break;
    case 9:
      blender_ = std::make_shared<SeamlessBlenderYUV420P>();
      break;
    case 13:
      blender_ = std::make_shared<SeamlessBlenderRaw>();
      break;
    case 18:
      LLOG(INFO) << "seamless blender type vulkan";
      blender_ = std::make_shared<SeamlessBlenderVulkan>();
      break;
#ifdef CVN_WITH_CUDA_BLENDERS
    // The three CUDA numbers create the same class, so setBlenderType below is what tells the
    // instance which of them was asked for. Without the CUDA build flag these labels vanish and 1,
    // 5 and 10 fall through to default.
    case 1:
    case 5:
    case 10:
      blender_ = std::make_shared<CudaSeamlessBlenderImpl>();
      break;
#endif
    default:
      LLOG(VERBOSE) << "ulv: not support blender type";
      // Leaving here keeps blender_ null and skips the two setters below, which would dereference
      // it. Construction still succeeds, so a caller first learns of the unsupported type from the
      // -3 of init.
      return;
  }
  // The implementations are built without arguments, so type and mode have to reach them through
  // these setters. A new case label needs only to assign blender_ and break to get both.
  blender_->setBlenderType(blenderType);
  blender_->setBlendMode(blendMode);
}

bool SeamlessBlender::isCudaAvailable() {
#ifdef CVN_WITH_CUDA_BLENDERS
  return cuda::selectCudaDevice();
#else
  // Agrees with the constructor, which in this build has no case for the CUDA types either.
  return false;
#endif
}

// Fixed answer with no probing of the machine. Each call writes a log line, so it is better asked
// once than per frame.
bool SeamlessBlender::isOpenclAvailable() {
  LLOG(INFO) << "not define __USE_OPENCL__";
  return false;
}

// The pattern of all the plain setters: with no implementation the value is dropped rather than
// remembered, and the caller gets no sign of it. Range checks, if a setting needs them, belong to
// the implementation, because values pass through unchanged.
void SeamlessBlender::setSpeed(int level) {
  if (blender_) blender_->setSpeed(level);
}

void SeamlessBlender::setMaxBlendAngle(float degrees) {
  if (blender_) blender_->setMaxBlendAngle(degrees);
}

void SeamlessBlender::setTwoStreamInput(int value) {
  if (blender_) blender_->setTwoStreamInput(value);
}

void SeamlessBlender::setDrone(bool on) {
  if (blender_) blender_->setDrone(on);
}

void SeamlessBlender::setFishMaskVariant(bool on) {
  if (blender_) blender_->setFishMaskVariant(on);
}

void SeamlessBlender::setFishMaskForTemplateAlpha(bool on) {
  if (blender_) blender_->setFishMaskForTemplateAlpha(on);
}

void SeamlessBlender::setDngImageParams(const ulv::DngImageParams& params) {
  if (blender_) blender_->setDngImageParams(params);
}

void SeamlessBlender::setBlendAngleRatio(float ratio) {
  if (blender_) blender_->setBlendAngleRatio(ratio);
}

void SeamlessBlender::setUseSeamFinder(bool on) {
  if (blender_) blender_->setUseSeamFinder(on);
}

void SeamlessBlender::setColorAdjust(bool on) {
  if (blender_) blender_->setColorAdjust(on);
}

void SeamlessBlender::setColorAdjustType(int type) {
  if (blender_) blender_->setColorAdjustType(type);
}

void SeamlessBlender::setProjectionType(int type) {
  if (blender_) blender_->setProjectionType(type);
}

void SeamlessBlender::setOptFlowType(int type) {
  if (blender_) blender_->setOptFlowType(type);
}

// The map updater test calls this before init and then reads back lens maps of that size, so set
// it first when the size matters.
void SeamlessBlender::setMapSize(int width, int height) {
  if (blender_) blender_->setMapSize(width, height);
}

void SeamlessBlender::setBeltImgAccuracyLevel(int level) {
  if (blender_) blender_->setBeltImgAccuracyLevel(level);
}

void SeamlessBlender::setDownsampleFlow(bool on) {
  if (blender_) blender_->setDownsampleFlow(on);
}

void SeamlessBlender::setCudaAsBlenderFlag(bool on) {
  if (blender_) blender_->setCudaAsBlenderFlag(on);
}

void SeamlessBlender::setHighFlowEngineLevel(bool on) {
  if (blender_) blender_->setHighFlowEngineLevel(on);
}

void SeamlessBlender::setStitchModeOfDIS(int mode) {
  if (blender_) blender_->setStitchModeOfDIS(mode);
}

void SeamlessBlender::resetTemplateState() {
  if (blender_) blender_->resetTemplateState();
}

void SeamlessBlender::setWideBlendAngle(bool on) {
  if (blender_) blender_->setWideBlendAngle(on);
}

void SeamlessBlender::setInputSize(int width, int height) {
  if (blender_) blender_->setInputSize(width, height);
}

// cv::InputArray only wraps the caller's matrix, so forwarding it copies no pixels.
void SeamlessBlender::setFisheye2SphereMap(cv::InputArray map) {
  if (blender_) blender_->setFisheye2SphereMap(map);
}

void SeamlessBlender::setFisheye2SphereMapForGlideLock(cv::InputArray map) {
  if (blender_) blender_->setFisheye2SphereMapForGlideLock(map);
}

void SeamlessBlender::setTemplateAlpha(cv::InputArray alphas) {
  if (blender_) blender_->setTemplateAlpha(alphas);
}

void SeamlessBlender::setSmallestBlendAngle(float degrees) {
  if (blender_) blender_->setSmallestBlendAngle(degrees);
}

// Taking cv::Mat by value copies the header only. The pixels are still shared with the caller's
// matrix when the implementation receives them.
void SeamlessBlender::setColorGainMap(cv::Mat map) {
  if (blender_) blender_->setColorGainMap(map);
}

void SeamlessBlender::setLogoImage(cv::InputArray logo) {
  if (blender_) blender_->setLogoImage(logo);
}

void SeamlessBlender::setTemplateImage(cv::InputArray image) {
  if (blender_) blender_->setTemplateImage(image);
}

// Returns the implementation's error object as it is. The updater test takes code 0 as success,
// while an object built with an unlisted type such as 3 answers -3 without parsing the text.
ulv::aError SeamlessBlender::init(const std::string& offsetText) {
  return blender_ ? blender_->init(offsetText) : unsupported();
}

// Arguments are passed on strictly by position. Four neighbouring bools and two neighbouring ints
// would compile just as well if swapped, so check the order against the implementation whenever
// the signature changes. The updater test calls it after init, with a refresh interval of 20 and
// blocks of 60 rows and 7 columns.
ulv::aError SeamlessBlender::initDynamicStitcher(int mode, int refreshInterval, std::string debugPath, bool useStitchRows, bool stitcherFlagB, bool stitcherFlagD, bool blurBelts, int blockRows, int blockCols) {
  return blender_ ? blender_->initDynamicStitcher(mode, refreshInterval, debugPath, useStitchRows, stitcherFlagB, stitcherFlagD, blurBelts, blockRows, blockCols) : unsupported();
}

void SeamlessBlender::resetDynamicStitcher() {
  if (blender_) blender_->resetDynamicStitcher();
}

void SeamlessBlender::resetOpticalFlow() {
  if (blender_) blender_->resetOpticalFlow();
}

void SeamlessBlender::updateFisheye2SphereMapUsingLastFlow() {
  if (blender_) blender_->updateFisheye2SphereMapUsingLastFlow();
}

int SeamlessBlender::blendImageWithNotSetImage(cv::InputArray image, cv::OutputArray out) {
  return blender_ ? blender_->blendImageWithNotSetImage(image, out) : -1;
}

// On -1 from the facade, `out` has not been touched, so it still holds whatever the caller passed
// in, perhaps the previous frame.
int SeamlessBlender::blendImage(cv::InputArray left, cv::InputArray right, cv::OutputArray out, bool isFrame) {
  return blender_ ? blender_->blendImage(left, right, out, isFrame) : -1;
}

int SeamlessBlender::blendImage(cv::InputArray image, cv::OutputArray out, bool isFrame) {
  return blender_ ? blender_->blendImage(image, out, isFrame) : -1;
}

// Calls the implementation's own overload without isFrame instead of choosing a value here, so the
// default is decided in one place.
int SeamlessBlender::blendImage(cv::InputArray image, cv::OutputArray out) {
  return blender_ ? blender_->blendImage(image, out) : -1;
}

int SeamlessBlender::blendFrame(cv::InputArray left, cv::InputArray right, cv::OutputArray out) {
  return blender_ ? blender_->blendFrame(left, right, out) : -1;
}

int SeamlessBlender::blendFrame(cv::InputArray image, cv::OutputArray out) {
  return blender_ ? blender_->blendFrame(image, out) : -1;
}

int SeamlessBlender::setImage(cv::InputArray left, cv::InputArray right, bool isFrame) {
  return blender_ ? blender_->setImage(left, right, isFrame) : -1;
}

int SeamlessBlender::setImage(cv::InputArray image, bool isFrame) {
  return blender_ ? blender_->setImage(image, isFrame) : -1;
}

int SeamlessBlender::setImage(cv::InputArray image) {
  return blender_ ? blender_->setImage(image) : -1;
}

int SeamlessBlender::setFrame(const std::vector<cv::cuda::GpuMat>& frames) {
  return blender_ ? blender_->setFrame(frames) : -1;
}

int SeamlessBlender::setFrame(std::vector<cv::_InputArray> images) {
  return blender_ ? blender_->setFrame(images) : -1;
}

int SeamlessBlender::setFrame(cv::InputArray left, cv::InputArray right) {
  return blender_ ? blender_->setFrame(left, right) : -1;
}

int SeamlessBlender::setFrame(cv::InputArray image) {
  return blender_ ? blender_->setFrame(image) : -1;
}

int SeamlessBlender::blendImageAI(cv::InputArray a, cv::InputArray b, cv::InputArray c, cv::OutputArray out) {
  return blender_ ? blender_->blendImageAI(a, b, c, out) : -1;
}

void SeamlessBlender::getLeftAlpha(cv::OutputArray out) {
  if (blender_) blender_->getLeftAlpha(out);
}

void SeamlessBlender::getRightAlpha(cv::OutputArray out) {
  if (blender_) blender_->getRightAlpha(out);
}

// The forms with and without `mode` go to separate overloads of the implementation; no default
// mode is filled in here.
void SeamlessBlender::getLeftMap(cv::OutputArray out, int mode) {
  if (blender_) blender_->getLeftMap(out, mode);
}

void SeamlessBlender::getLeftMap(cv::OutputArray out) {
  if (blender_) blender_->getLeftMap(out);
}

void SeamlessBlender::getRightMap(cv::OutputArray out, int mode) {
  if (blender_) blender_->getRightMap(out, mode);
}

void SeamlessBlender::getRightMap(cv::OutputArray out) {
  if (blender_) blender_->getRightMap(out);
}

// The updater test reads one matrix with both lens maps stacked: for a map size of 800 x 400, rows
// 0 to 399 belong to the first lens and 400 to 799 to the second. It reads the map again after
// setImage and finds it bent by the seam flow, so clone it if the calibrated state is needed
// later.
void SeamlessBlender::getFish2SphereMap(cv::OutputArray out) {
  if (blender_) blender_->getFish2SphereMap(out);
}

void SeamlessBlender::getLeftTemplateAlpha(cv::OutputArray out, int mode) {
  if (blender_) blender_->getLeftTemplateAlpha(out, mode);
}

void SeamlessBlender::getRightTemplateAlpha(cv::OutputArray out, int mode) {
  if (blender_) blender_->getRightTemplateAlpha(out, mode);
}

int SeamlessBlender::getAlphaIndex() {
  return blender_ ? blender_->getAlphaIndex() : -1;
}

void SeamlessBlender::getSphere2LineMap(cv::OutputArray out0, cv::OutputArray out1) {
  if (blender_) blender_->getSphere2LineMap(out0, out1);
}

void SeamlessBlender::getLine2SphereMap(cv::OutputArray out) {
  if (blender_) blender_->getLine2SphereMap(out);
}

// The updater test reads these after setImage and hands them to the map updater in the same order,
// so out0 and out1 must not be exchanged.
void SeamlessBlender::getFlow(cv::OutputArray out0, cv::OutputArray out1) {
  if (blender_) blender_->getFlow(out0, out1);
}

void SeamlessBlender::getBeltImages(cv::InputArray left, cv::InputArray right, cv::OutputArray outLeft, cv::OutputArray outRight) {
  if (blender_) blender_->getBeltImages(left, right, outLeft, outRight);
}

void SeamlessBlender::getBeltImages(cv::OutputArray outLeft, cv::OutputArray outRight) {
  if (blender_) blender_->getBeltImages(outLeft, outRight);
}

void SeamlessBlender::calcFisheyeLuminaceCompensateAlpha(cv::OutputArray out, int width, int height) {
  if (blender_) blender_->calcFisheyeLuminaceCompensateAlpha(out, width, height);
}

void SeamlessBlender::calcFisheyeColorAdjustMap(cv::OutputArray out, int width, int height) {
  if (blender_) blender_->calcFisheyeColorAdjustMap(out, width, height);
}

void SeamlessBlender::calcFisheyeAlphav(std::vector<cv::Mat>& alphas, cv::Mat& lensMask, int width, int height) {
  if (blender_) blender_->calcFisheyeAlphav(alphas, lensMask, width, height);
}

// The implementation takes a fifth argument that this signature does not expose; it is fixed at
// -1. A caller that needs another value has to go through implementation().
void SeamlessBlender::calcFisheyeMaskv(cv::OutputArray masks, int width, int height, float value) {
  if (blender_) blender_->calcFisheyeMaskv(masks, width, height, value, -1.0f);
}

// Assigns fields directly, so nothing is recomputed at this point. The belt runs from -290 to 110
// degrees, a span of 400, which is a full turn plus 40 degrees of overlap. The angles are written
// whatever `on` is.
void SeamlessBlender::setBulletTimeOptimize(bool on) {
  if (!blender_) return;
  blender_->bulletTimeOptimize_ = on;
  blender_->beltStartAngle_ = -290.0f;
  blender_->beltEndAngle_ = 110.0f;
}

// Same 400 degree span as for bullet time, shifted by -90: -290 - 90 = -380 and 110 - 90 = 20.
// These setters share the two angle fields, so the last one called decides the belt.
void SeamlessBlender::setSingleSeamTemplate(bool on) {
  if (!blender_) return;
  blender_->singleSeamTemplate_ = on;
  blender_->beltStartAngle_ = -380.0f;
  blender_->beltEndAngle_ = 20.0f;
}

// Writes the same angles as setSingleSeamTemplate but a different flag, so the two flags can be on
// together without disagreeing about the belt.
void SeamlessBlender::setSingleSeam(bool on) {
  if (!blender_) return;
  blender_->singleSeam_ = on;
  blender_->beltStartAngle_ = -380.0f;
  blender_->beltEndAngle_ = 20.0f;
}

void SeamlessBlender::setColdshoeMode(int mode) {
  if (blender_) blender_->coldshoeMode_ = mode;
}

void SeamlessBlender::setBlendWithFishMask(bool on) {
  if (blender_) blender_->blendWithFishMask_ = on;
}

void SeamlessBlender::setBlendWithFishAlpha(bool on) {
  if (blender_) blender_->blendWithFishAlpha_ = on;
}

void SeamlessBlender::setAdjustIntensityOfInputImage(bool on) {
  if (blender_) blender_->equaliseIntensity_ = on;
}

void SeamlessBlender::setMotionLimitedBelt(bool on) {
  if (blender_) blender_->useDynamicBeltRects_ = on;
}

void SeamlessBlender::setStitchRegionParams(float hFov, float vFov, float rotZ, float rotY,
                                            float distance) {
  if (blender_) blender_->setStitchRegionParams(hFov, vFov, rotZ, rotY, distance);
}

void SeamlessBlender::setCustomSeamWidth(bool on, float degrees) {
  if (blender_) blender_->setCustomSeamWidth(on, degrees);
}

void SeamlessBlender::setFlowBand(float acrossDegrees, float alongDegrees, float pixelsPerDegree) {
  if (blender_) blender_->setFlowBand(acrossDegrees, alongDegrees, pixelsPerDegree);
}

// Without an implementation both references keep their old values, so initialise them before the
// call, as the updater test does with 0.
void SeamlessBlender::getFlowSize(int& width, int& height) const {
  if (!blender_) return;
  width = blender_->beltWidth_;
  height = blender_->beltHeight_;
}

// Also overwrites the implementation's frame counter, so a call in mid-stream restarts the count
// at the number given.
void SeamlessBlender::setDebugDumpPath(const std::string& prefix, int frameCount) {
  if (!blender_) return;
  blender_->debugDumpPath_ = prefix;
  blender_->frameCount_ = frameCount;
}

// Sets only the two switches. The path prefix comes from setDebugDumpPath, and neither call
// changes what the other has set.
void SeamlessBlender::setDebugDump(bool enable, bool singleFile) {
  if (!blender_) return;
  blender_->dumpBeltImages_ = enable;
  blender_->dumpSingleFile_ = singleFile;
}

}  // namespace cvn::stitcher
