/*
 * Drives the life of the 360 render stage and decides which passes a clip needs. Start makes the
 * stitch and fusion queues; ClipStart fetches the model, sets the pass flags, queues the clip's
 * set-up and opens the gate clipStart_, on which PrepareUnit waits before it starts a unit's
 * stitching. ClipEnd closes the gate, and End drains the queues before it releases the GL objects.
 * The first error is kept under its own mutex and ends later clip starts and unit preparations
 * early.
 */
#include "Render/DyrRender/RenderExport2/render_exporter2_render.h"

#include <iomanip>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "Gfx/Gfx.h"
#include "RenderModel/plane_stitching_render_model.h"
#include "RenderModel/sphere_render_model.h"
#include "RenderModel/render_model_type.h"
#include "Util/offset_util.h"
#include "av_toolbox/frame_util.h"
#include "llog/llog.h"

namespace wek {
namespace frender {

const char* const RenderExporter2Render::kRenderDomain = "com.kelvorn.dyrmediaandroid.RenderExporter2Render";

RenderExporter2Render::RenderExporter2Render(int renderWidth, int renderHeight, int targetFrameInsertW,
                                             int targetFrameInsertH, int fmt, int cutsceneFmt, int asyncRenderCount,
                                             int asyncCutsceneRenderCount)
    : renderWidth_(renderWidth),
      renderHeight_(renderHeight),
      targetFrameInsertW_(targetFrameInsertW),
      targetFrameInsertH_(targetFrameInsertH),
      fmt_(fmt),
      cutsceneFmt_(cutsceneFmt),
      asyncRenderCount_(asyncRenderCount),
      asyncCutsceneRenderCount_(asyncCutsceneRenderCount) {
  LLOG(INFO) << " render width " << renderWidth_ << " height " << renderHeight_ << " targetFrameInsertW_ "
             << targetFrameInsertW_ << " targetFrameInsertH_ " << targetFrameInsertH_ << " fmt " << fmt_
             << " cutscene fmt " << cutsceneFmt_ << " async render cnt " << asyncRenderCount_
             << " async cutscene render cnt " << asyncCutsceneRenderCount_;
}

RenderExporter2Render::~RenderExporter2Render() {
  if (env_) LLOG(ERROR) << "RenderExporter2Render env not deinit? ";
  // The queues' tasks use the stitcher, the fusion and the stores: the
  // queues go first, the stitch queue (which feeds the fusion queue) before
  // the fusion queue.
  dynamicSitichQueue_.reset();
  imageFusionQueue_.reset();
}

FErrorPtr RenderExporter2Render::GetLastError() const {
  std::lock_guard<std::mutex> lock(errorMutex_);
  return lastError_;
}

// Records the error and wakes waiting units. The first error stays, so the returned one may differ
// from the one passed in.
FErrorPtr RenderExporter2Render::Fail(FErrorPtr error) {
  {
    // This lock is released before clipMutex_ is taken. PrepareUnit calls GetLastError while it
    // holds clipMutex_, so holding both here in the opposite order could deadlock.
    std::lock_guard<std::mutex> lock(errorMutex_);
    if (!lastError_) lastError_ = std::move(error);
    error = lastError_;
  }
  // A PrepareUnit waiting for the clip must see the error.
  std::lock_guard<std::mutex> lock(clipMutex_);
  clipCondition_.notify_all();
  return error;
}

// Has to run before the first ClipStart, which fails when either queue is missing. The GL objects
// are not made here but in ClipStart, on the thread that will render.
FErrorPtr RenderExporter2Render::Start() {
  dynamicSitichQueue_ = std::make_shared<awl::DispatchQueue>(maxPendingTasks_, "Stitch2Queue");
  imageFusionQueue_ = std::make_shared<awl::DispatchQueue>(maxPendingTasks_, "Fusion2Queue");
  return kWekNoError;
}

// Tells whether a clip needs maps from the stitch queue. A type that does not use external maps
// never does. Otherwise model kind and offset version decide: PLANE_STITCHING with offset version
// 1 and stitch type 0 gives false, while version 3, or any other stitch type, gives true.
bool RenderExporter2Render::NeedsStitch(const olmrender::RenderModelType& type) {
  if (!type.IsUseExteranlMapWhileDynamicStitch()) return false;
  const int v = olmrender::OffsetUtil::GetOffsetVersion(type.GetOffset());
  const bool versioned = v == 2 || v == 3;
  switch (type.GetType()) {
    case olmrender::RenderModelType::SPHERE_FISHEYE_DEWARP:
      // Only POV mode 1 with another offset version escapes stitching: mode 1 with version 1 gives
      // false, mode 0 with version 1 gives true.
      return type.GetPovMode() != 1 || versioned;
    case olmrender::RenderModelType::PLANE_FISHEYE_DEWARP:
      return versioned;
    case olmrender::RenderModelType::SPHERE_STITCHING:
    case olmrender::RenderModelType::PLANE_STITCHING:
      return versioned || type.GetDynamicStitchType() != 0;
    default:
      return false;
  }
}

FErrorPtr RenderExporter2Render::CreateRenderObjects() {
  // The default set-up with a depth buffer and four samples.
  env_ = std::make_shared<Kestrel::OffscreenEnv>(nullptr, 0, 0, 0, true, 4);
  // A render target past the GL's largest texture cannot be made; the
  // engine would stop at its first blit.
  const int largest = env_->gfx()->QueryCapability(Kestrel::GfxCapability::MaxTextureSize);
  // The limit itself is allowed: with a largest side of 8192, 8192x4096 passes and 8194x4096 is
  // refused.
  if (renderWidth_ > largest || renderHeight_ > largest) {
    const std::string text = "the render size " + std::to_string(renderWidth_) + "x" + std::to_string(renderHeight_) +
                             " is past the GL's largest texture side " + std::to_string(largest);
    LLOG(ERROR) << text;
    // env_ stays set after this refusal while the render target and the sequence source are still
    // null, which is why End tests each of them separately.
    return NewFError(-1, text, kRenderDomain);
  }
  offscreenRender_ = std::make_shared<RenderExport2OffscreenRender>(renderWidth_, renderHeight_, true, true);
  if (clearColor_) {
    const std::array<float, 4>& c = *clearColor_;
    offscreenRender_->SetClearColor(c[0], c[1], c[2], c[3]);
  }
  offscreenRender_->SetUseEngineReader(false);
  // The renderer and the sequence source below get the same application context, so that the
  // textures the source loads can be used by the renderer. The environment therefore has to exist
  // first.
  offscreenRender_->Init(env_->appContext, cudaContext_);
  sequenceSource_ = std::make_shared<olmrender::SequenceSource>();
  sequenceSource_->appContext = env_->appContext;
  sequenceSource_->SetQueueMode(1);
  sequenceSource_->Prepare();
  // The thread of the first clip start becomes the render thread, and queueSampleGroup stops the
  // process when called on another.
  renderThreadId_ = std::this_thread::get_id();
  return kWekNoError;
}

FErrorPtr RenderExporter2Render::ClipStart(int clipIndex) {
  if (FErrorPtr error = GetLastError()) return error;
  if (!dynamicSitichQueue_ || !imageFusionQueue_)
    return Fail(NewFError(-1, "clip start before the render stage started", kRenderDomain));
  const bool stitchIdle = dynamicSitichQueue_->IsEmpty(), fusionIdle = imageFusionQueue_->IsEmpty();
  if (!stitchIdle || !fusionIdle) {
    LLOG(ERROR) << " onClipStart_ clipIndex " << clipIndex << " stitch queue finish " << stitchIdle
                << " image fusion queue finish " << fusionIdle;
  }
  // Results and flags of the previous clip are cleared before anything can fail, so they cannot
  // leak into this clip.
  lastColorAdjustRes_.reset();
  lastOptStitchRes_.reset();
  hasStitch_ = false;
  hasFusion_ = false;
  hasColorAdjust_ = false;
  hasOptimizeStitch_ = false;
  std::shared_ptr<olmrender::RenderModel> model;
  if (renderNotifier_ && renderNotifier_->createRenderModel)
    renderNotifier_->createRenderModel(clipIndex, model);
  if (!model) {
    LLOG(ERROR) << " exporter2 renderModel null";
    return Fail(NewFError(-1, " exporter2 renderModel null clip " + std::to_string(clipIndex), kRenderDomain));
  }
  olmrender::RenderModelType type = model->GetRenderModelType();
  // Read before the stitch type is overwritten below, because a type of 0 is part of the decision.
  hasStitch_ = NeedsStitch(type);
  LLOG(INFO) << " type.IsUseExteranlMapWhileDynamicStitch() " << type.IsUseExteranlMapWhileDynamicStitch()
             << " clip " << clipIndex << " hasStitch_ " << hasStitch_.load() << " render type " << type.GetType();
  // The stabiliser whose rotations the stitcher's warp maps follow.
  std::shared_ptr<olmrender::Stabilizer> stabilizer;
  // Only these two model kinds give a stabiliser. For others the pointer stays null, which is
  // logged, and the clip goes on.
  if (auto sphere = std::dynamic_pointer_cast<olmrender::SphereRenderModel>(model))
    stabilizer = sphere->GetStablizer();
  else if (auto plane = std::dynamic_pointer_cast<olmrender::PlaneStitchingRenderModel>(model))
    stabilizer = plane->GetStablizer();
  if (!stabilizer) LLOG(ERROR) << " export render stabilizer null";
  CheckStitchEmpty("ClipStart");
  if (hasStitch_) {
    const int lenses = olmrender::OffsetUtil::GetLensCount(type.GetOffset());
    if (lenses != 1 && lenses != 2) {
      // Nothing could draw the clip: its frames would come out black.
      LLOG(ERROR) << " clip " << clipIndex << " needs stitching but its lens offset has " << lenses << " lenses";
      return Fail(NewFError(-1,
                            "clip " + std::to_string(clipIndex) + " of render type " + std::to_string(type.GetType()) +
                                " needs stitching, but its lens offset carries no lenses",
                            kRenderDomain));
    }
    const bool dualLens = lenses == 2;
    // Fusion, colour adjustment and stitch optimisation are considered for two lenses only. A clip
    // with one lens, or one that needs no stitching, keeps the three flags false from the reset
    // above.
    if (dualLens) {
      if (!type.IsImageFusionEnable()) LLOG(ERROR) << " app set image fusion false?";
      hasFusion_ = type.IsImageFusionEnable();
      hasColorAdjust_ = type.IsColorAdjustEnable();
      hasOptimizeStitch_ = type.IsStitchOptimize();
    }
    // The tasks queued below get stitch type 3 whatever the type asked for. NeedsStitch has
    // already used the original value.
    type.SetDynamicStitchType(3);
    if (debug_) {
      LLOG(INFO) << " export init dualLens " << dualLens << " hasFusion_ " << hasFusion_.load()
                 << " hasColorAdjust_ " << hasColorAdjust_.load() << " hasOptimizeStitch_ "
                 << hasOptimizeStitch_.load();
    }
  }
  // Queued before the gate opens, so no unit waiting in PrepareUnit can start its stitching ahead
  // of the clip's own set-up tasks.
  QueueClipTasks(type, stabilizer);
  {
    // The flag changes under the mutex that PrepareUnit holds between its check and its wait, so
    // the notification cannot fall between the two.
    std::lock_guard<std::mutex> lock(clipMutex_);
    clipStart_ = true;
    clipCondition_.notify_all();
  }
  // First clip only. The gate is already open here, so units can be prepared while the GL objects
  // are being made; if that fails, Fail records it and later PrepareUnit calls return the error.
  if (!env_) {
    if (FErrorPtr error = CreateRenderObjects()) return Fail(error);
  }
  if (!offscreenRender_) return Fail(NewFError(-1, "no render target for clip " + std::to_string(clipIndex), kRenderDomain));
  offscreenRender_->SetRootRenderModel(model);
  return kWekNoError;
}

// Starts the stitching of a unit ahead of its drawing, and blocks until the unit's clip has
// started. For a clip without stitching it only waits and checks for errors.
FErrorPtr RenderExporter2Render::PrepareUnit(const RenderInputPtr& unit) {
  if (FErrorPtr error = GetLastError()) return error;
  if (!clipStart_) {
    std::unique_lock<std::mutex> lock(clipMutex_);
    if (clipStart_) {
      LLOG(INFO) << " clipindex " << unit->FirstSample()->GetMeta()->clipIndex << " start with no wait ";
    } else if (FErrorPtr error = GetLastError()) {
      // A failed ClipStart notifies under this lock: checked here, it is not missed.
      return error;
    } else {
      LLOG(INFO) << " clip start wait";
      // ClipStart, Fail and an unmatched ClipEnd all notify this condition, so being woken does
      // not by itself mean that the clip started; the flag and the error are read again
      // afterwards.
      clipCondition_.wait(lock);
      if (!clipStart_) LLOG(ERROR) << " clipStart_ not true when notify?";
    }
  }
  if (FErrorPtr error = GetLastError()) return error;
  if (hasStitch_) {
    StartAsyncStitch(unit, hasColorAdjust_, hasOptimizeStitch_);
  } else if (!clipStart_) {
    LLOG(ERROR) << " clipStart_ false when update unit ?? clip index " << unit->FirstSample()->GetMeta()->clipIndex;
  }
  return kWekNoError;
}

// Loads one unit's frames, and the cutscene frames if there are some, as textures of the source.
// The error is returned but not recorded through Fail, so the caller has to pass it on.
FErrorPtr RenderExporter2Render::queueSampleGroup(const std::shared_ptr<olmrender::SequenceSource>& source,
                                                  const std::vector<cvn::MediaSamplePtr>& samples,
                                                  const std::vector<cvn::MediaSamplePtr>& cutsceneSamples) {
  CHECK(renderThreadId_ == std::this_thread::get_id()) << " queueSampleGroup not in render thread";
  if (debug_) {
    // With debug_ on, samples must hold at least one entry, as its front is read here;
    // cutsceneSamples may be empty.
    const std::shared_ptr<AVFrame>& frame = samples.front()->GetFrame();
    const char* name = frame ? av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format)) : nullptr;
    const cvn::MediaSampleMeta& meta = *samples.front()->GetMeta();
    LLOG(INFO) << std::fixed << std::setprecision(6) << " queueSampleGroup format " << (name ? name : "null")
               << " sample size " << samples.size() << " src time " << meta.srcTimeMs << " media time "
               << meta.mediaTimeMs << " progress time " << meta.progressSrcTimeMs << " repeat time "
               << meta.auxTime0;
    if (!cutsceneSamples.empty()) {
      const std::shared_ptr<AVFrame>& cutFrame = cutsceneSamples.front()->GetFrame();
      const char* cutName = cutFrame ? av_get_pix_fmt_name(static_cast<AVPixelFormat>(cutFrame->format)) : nullptr;
      const cvn::MediaSampleMeta& cut = *cutsceneSamples.front()->GetMeta();
      LLOG(INFO) << std::fixed << std::setprecision(6) << " cutscene format " << (cutName ? cutName : "null")
                 << " sample size " << cutsceneSamples.size() << " src time " << cut.srcTimeMs << " media time "
                 << cut.mediaTimeMs << " progress time " << cut.progressSrcTimeMs << " repeat time "
                 << cut.auxTime0;
    }
  }
  source->AddSampleGroup(std::make_shared<cvn::VideoSampleGroup>(samples, cutsceneSamples));
  int errCode = 0;
  // Update runs only once the source reports the group ready; otherwise the unit ends with an
  // error rather than being drawn from textures that did not load.
  if (!source->PrepareAndCheckUpdate(&errCode)) {
    LLOG(ERROR) << " textureSource->PrepareAndCheckUpdate() false errCode " << errCode;
    return NewFError(-1, "the textures of the unit's frames are not ready, errCode " + std::to_string(errCode),
                     kRenderDomain);
  }
  source->Update();
  return kWekNoError;
}

cvn::MediaSamplePtr RenderExporter2Render::NewOutputSample(int width, int height) const {
  return NewOutputSample(width, height, fmt_);
}

cvn::MediaSamplePtr RenderExporter2Render::NewOutputSample(int width, int height, int format) const {
  std::shared_ptr<AVFrame> frame = framePool_.Get(width, height, format);
  // The pool also returns null for a layout it does not support, so an ordinary allocation gets a
  // try before the error is logged.
  if (!frame) frame = cvn::NewVideoAVFrame(width, height, format, 32);
  if (!frame) {
    LLOG(ERROR) << " FATAL error NewAVFrame nullptr format " << format;
    return nullptr;
  }
  ApplyColorInfo(frame);
  return std::make_shared<cvn::MediaSample>(frame);
}

FErrorPtr RenderExporter2Render::ClipEnd(int clipIndex) {
  if (clipStart_) {
    clipStart_ = false;
  } else {
    LLOG(ERROR) << " clip end " << clipIndex << " clip start false???";
    // The clip never opened the gate, so a PrepareUnit may still be waiting for it. This wakes it,
    // and it goes on to check the error and the flag.
    std::lock_guard<std::mutex> lock(clipMutex_);
    clipCondition_.notify_all();
  }
  return kWekNoError;
}

// Can run after a failure or without any clip, since each object is tested before use; a second
// call finds the queues and the environment already gone.
FErrorPtr RenderExporter2Render::End() {
  LLOG(INFO) << " RenderExporter2Render::End ";
  // The stitch queue is drained first because its tasks feed the fusion queue. In the other order,
  // fusion work could arrive after that queue was gone.
  for (std::shared_ptr<awl::DispatchQueue>* queue : {&dynamicSitichQueue_, &imageFusionQueue_}) {
    if (!*queue) continue;
    (*queue)->WaitUntilEmpty();
    queue->reset();
  }
  if (env_) {
    EndCutscene();
    if (sequenceSource_) sequenceSource_->Reset();
    sequenceSource_.reset();
    // None when the GL could not make the render target.
    if (offscreenRender_) offscreenRender_->Deinit();
    offscreenRender_.reset();
    // The environment goes last, as the objects released above were made with its context.
    // Clearing it also tells the destructor that the stage was ended.
    env_.reset();
  }
  CheckStitchEmpty("Deinit");
  return kWekNoError;
}

}  // namespace frender
}  // namespace wek
