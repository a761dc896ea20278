/*
 * Puts a thin front before StitcherImpl, which holds the settings and does the stitching. Most
 * setters store straight into its fields and take no lock, so a value counts from the next time
 * the implementation reads it. UpdateCudaContext prepares the implementation from a frame,
 * including the CUDA context, the blender and the glidelock part. Process and the two map builders
 * run through Guarded, so that OpenCV errors and failed allocations reach the caller as false or
 * an empty pointer.
 */
#include "Algo/DynamicStitcher.h"

#include <new>

#include <opencv2/core.hpp>

#include "Algo/FrameCudaContext.h"
#include "Algo/StitcherImpl.h"
#include "Base/FrameTextureData.h"
#include "Engine/Render/AppContext.h"
#include "Stabilization/sequence_stabilizer.h"
#include "editor2/MediaSample.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace olmrender {

// The other methods use impl_ without a null test and rely on it being created here.
DynamicStitcher::DynamicStitcher(const std::string& lensOffset, int mapWidth, int mapHeight,
                                 double blendAngle, int hwflags)
    : impl_(std::make_unique<StitcherImpl>(lensOffset, mapWidth, mapHeight, blendAngle, hwflags)) {
  LLOG(INFO) << "dynamic stitcher created: " << static_cast<const void*>(this);
}

DynamicStitcher::~DynamicStitcher() {
  // Released by hand so that the log line below is written after the implementation is gone, not
  // before.
  impl_.reset();
  LLOG(INFO) << "dynamic stitcher destructed: " << static_cast<const void*>(this);
}

// The last stitch info is dropped only when the value really changes, so the comparison must come
// before the assignment. Repeating the same value keeps it.
void DynamicStitcher::SetDynamicVertex(bool on) {
  if (on != impl_->dynamicVertex_) impl_->lastStitchInfo_.Reset();
  impl_->dynamicVertex_ = on;
}
// A null context is allowed and clears gfx_.
void DynamicStitcher::SetAppContext(Kestrel::AppContext* appContext) {
  impl_->gfx_ = appContext ? appContext->gfx() : nullptr;
}
void DynamicStitcher::SetStabilizer(const std::shared_ptr<Stabilizer>& stabilizer) {
  impl_->SetStabilizer(stabilizer);
}

bool DynamicStitcher::IsDynamicVertex() const { return impl_->dynamicVertex_; }

// Only 0 and 1 are levels; anything else is a fatal check.
void DynamicStitcher::SetDynamicStitchAccuracyLevel(int level) {
  CHECK(0 == level || 1 == level);
  impl_->accuracyLevel_ = level;
}

void DynamicStitcher::SetDrone(bool on) { impl_->drone_ = on; }
void DynamicStitcher::SetBulletTimeDynamicStitchOptimize(bool on) { impl_->bulletTimeOptimize_ = on; }
bool DynamicStitcher::IsBulletTimeDynamicStitchOptimize() const { return impl_->bulletTimeOptimize_; }

// Any lens count other than two forces TEMPLATE, whatever was asked for, so the getter may return
// a different type from the one passed in. The choice is made at the time of the call.
void DynamicStitcher::SetDynamicStitchType(int type) {
  impl_->reqStitchType_ = impl_->lensCount_ != 2 ? TEMPLATE : type;
}
int DynamicStitcher::GetDynamicStitchType() const { return impl_->reqStitchType_; }

// From here to GetOptFlowType the setters are plain stores; numbers are kept as given, without a
// range check.
void DynamicStitcher::SetAsyncStitch(bool on) { impl_->asyncStitch_ = on; }
bool DynamicStitcher::IsAsyncStitch() const { return impl_->asyncStitch_; }
void DynamicStitcher::SetUpdateInterval(int n) { impl_->updateInterval_ = n; }
int DynamicStitcher::GetUpdateInterval() const { return impl_->updateInterval_; }
void DynamicStitcher::SetColdshoeMode(int mode) { impl_->coldshoeMode_ = mode; }
int DynamicStitcher::GetColdshoeMode() const { return impl_->coldshoeMode_; }
void DynamicStitcher::SetBlenderSwitchA(bool on) { impl_->blenderSwitchA_ = on; }
bool DynamicStitcher::GetBlenderSwitchA() const { return impl_->blenderSwitchA_; }
void DynamicStitcher::SetBlenderSwitchB(bool on) { impl_->blenderSwitchB_ = on; }
bool DynamicStitcher::GetBlenderSwitchB() const { return impl_->blenderSwitchB_; }
void DynamicStitcher::SetBlenderSwitchC(bool on) { impl_->blenderSwitchC_ = on; }
bool DynamicStitcher::GetBlenderSwitchC() const { return impl_->blenderSwitchC_; }
void DynamicStitcher::SetStitchModeOfDIS(int mode) { impl_->stitchModeOfDIS_ = mode; }
int DynamicStitcher::GetStitchModeOfDIS() const { return impl_->stitchModeOfDIS_; }
void DynamicStitcher::SetBlenderSwitchD(bool on) { impl_->blenderSwitchD_ = on; }
bool DynamicStitcher::GetBlenderSwitchD() const { return impl_->blenderSwitchD_; }
void DynamicStitcher::SetOptFlowType(int type) { impl_->optFlowType_ = type; }
int DynamicStitcher::GetOptFlowType() const { return impl_->optFlowType_; }

// A level of 10 or more switches performanceTrace_ on, and a lower one does not switch it off:
// after 10 and then 3, the level is 3 and the trace is still on.
void DynamicStitcher::SetPerformanceTrace(int level, const std::string& text) {
  impl_->traceLevel_ = level;
  impl_->traceText_ = text;
  if (level >= 10) impl_->performanceTrace_ = true;
}

void DynamicStitcher::SetSpeed(int level) { impl_->speed_ = level; }
int DynamicStitcher::GetSpeed() const { return impl_->speed_; }
void DynamicStitcher::SetAnglePresetA(bool on) { impl_->anglePresetA_ = on; }
bool DynamicStitcher::GetAnglePresetA() const { return impl_->anglePresetA_; }
void DynamicStitcher::SetAnglePresetB(bool on) { impl_->anglePresetB_ = on; }
bool DynamicStitcher::GetAnglePresetB() const { return impl_->anglePresetB_; }
void DynamicStitcher::SetBlenderSwitchE(bool on) { impl_->blenderSwitchE_ = on; }
bool DynamicStitcher::GetBlenderSwitchE() const { return impl_->blenderSwitchE_; }

bool DynamicStitcher::IsReady() const { return impl_->IsReady(); }

bool DynamicStitcher::IsStabilizerChanged() { return impl_->StabilizerChanged(); }

// Does nothing without a texture or without a frame in the first one. The first texture's frame
// stands for all of them: it supplies the context and the frame size.
void DynamicStitcher::UpdateCudaContext(const std::shared_ptr<FrameTextureData>& frameTexture) {
  if (!frameTexture || frameTexture->GetTextureDataCount() == 0) return;
  const auto& sample0 = frameTexture->GetTextureDatas()[0].mediaSample;
  if (!sample0 || !sample0->GetFrame()) return;
  void* context = GetCudaContextOfFrame(sample0);
  // A frame that yields no context leaves the one remembered from an earlier frame in place.
  if (context != nullptr) impl_->cudaContext_ = context;
  // Lives until the end of the function, so the three initialisation calls below all run inside
  // it.
  const ScopedCudaContext cudaScope(context);
  const bool separateFrames = frameTexture->GetTextureDataCount() > 1;
  // Takes the texture size, while the glidelock call at the end takes the size of the frame
  // itself; the two need not be equal. More than one texture means separate frames.
  impl_->InitCommon(separateFrames, frameTexture->GetTextureWidth(), frameTexture->GetTextureHeight());
  {
    // The lock covers the blender's setup alone and is released by the closing brace before the
    // glidelock setup starts.
    std::lock_guard<std::mutex> lock(impl_->blenderMutex_);
    // The temporary input lives until the end of this statement, so dereferencing it for the call
    // is valid.
    impl_->SureInitBlender(*StitcherImpl::MakeStitchInput(*frameTexture));
  }
  const std::shared_ptr<AVFrame>& frame = sample0->GetFrame();
  impl_->SureInitGlidelock(frame->width, frame->height, separateFrames);
}

namespace {

// The blender and the map code run on OpenCV; what they throw (an
// allocation the machine refuses, a matrix they cannot take) is a failed
// call, not the caller's end.
template <typename Result, typename Call>
Result Guarded(const char* what, Result failed, Call call) {
  // Only the two exception types below are caught; any other passes through to the caller. Both
  // handlers log and then fall out to the return of the caller's chosen failure value.
  try {
    return call();
  } catch (const cv::Exception& e) {
    LLOG(ERROR) << what << " failed: " << e.what();
  } catch (const std::bad_alloc&) {
    LLOG(ERROR) << what << " failed: out of memory";
  }
  return failed;
}

}  // namespace

bool DynamicStitcher::Process(const std::shared_ptr<FrameTextureData>& frameTexture,
                              cvn::MediaSampleTime timing, StitchInfo& stitchInfo) {
  // After a caught exception stitchInfo holds whatever had been written to it by then, so it
  // should be used only when the result is true.
  return Guarded("dynamic stitch", false, [&] { return impl_->Process(frameTexture, timing, stitchInfo); });
}

std::shared_ptr<ImageCPUData> DynamicStitcher::GetColorAdjustMap(int width, int height) {
  // The empty pointer is spelled with its full type because Result is deduced from it; a bare
  // nullptr would give the wrong return type.
  return Guarded("colour-adjust map", std::shared_ptr<ImageCPUData>(),
                 [&] { return impl_->GetColorAdjustMap(width, height); });
}

std::shared_ptr<ImageCPUData> DynamicStitcher::GetFisheyeAlphaMap(int width, int height, float param) {
  return Guarded("fisheye alpha map", std::shared_ptr<ImageCPUData>(),
                 [&] { return impl_->GetFisheyeAlphaMap(width, height, param); });
}

// Assigning a cv::Mat shares its pixels, so a caller who wants to change the maps should clone
// them first. The result is true even when no map has been made yet; test the matrices with
// empty().
bool DynamicStitcher::GetLastMaps(cv::Mat& leftUvMap, cv::Mat& rightUvMap) const {
  leftUvMap = impl_->lastLeftUvMap_;
  rightUvMap = impl_->lastRightUvMap_;
  return true;
}

}  // namespace olmrender
