/*
 * Draws the root model into an output pass and reads that pass back, after first trying to do
 * without a draw. Init must come before the render calls, which also need a root model, and Deinit
 * before destruction. UpdateFrameGroup records whether the model took the frame, and the render
 * calls give up while that record says it was refused. Passes are borrowed from one pool, sized by
 * the current output size, and go back to it when replaced. A change of size rebuilds pool, output
 * pass and reader together.
 */
#include "Render/DyrRender/RenderExport2/renderexport2_offscreen_render.h"

extern "C" {
#include <libavutil/frame.h>
}

#include "Gfx/Gfx.h"
#include "av_toolbox/frame_util.h"
#include "Render/DyrRender/WEKFilter/Filters/motion_blur_filter.h"
#include "Render/DyrRender/flat_frame_copy.h"
#include "Renderer/cpu_plane_stitch.h"
#include "Renderer/texture_reader_factory.h"
#include "llog/llog.h"

namespace wek {
namespace frender {

// The scene renderer exists from construction on, so a clear colour can be set before Init; pool
// and reader come only with Init. Sizes of zero or below stop the program here.
RenderExport2OffscreenRender::RenderExport2OffscreenRender(int32_t outWidth, int32_t outHeight,
                                                           bool internalPassItem, bool commitFrame)
    : outWidth_(outWidth),
      outHeight_(outHeight),
      commitFrame_(commitFrame),
      internalPassItem_(internalPassItem),
      sceneRenderer_(std::make_unique<olmrender::SceneRenderer>()) {
  CHECK(outWidth_ > 0) << " error dyr offscreenrender2 outWidth " << outWidth;
  CHECK(outHeight_ > 0) << " error dyr offscreenrender2 outHeight " << outHeight;
}

RenderExport2OffscreenRender::~RenderExport2OffscreenRender() {
  // An object that was never inited passes this check too.
  CHECK(!inited_) << "RenderExport2OffscreenRender destruct without deinit";
  LLOG(INFO) << " RenderExport2OffscreenRender destruct " << static_cast<const void*>(this);
  motionBlurFilter_.reset();
  motionBlurPassItem_.reset();
  rootRenderModel_.reset();
  textureReader_.reset();
  outputPassItem_.reset();
  renderPassPool_.reset();
  sceneRenderer_.reset();
}

void RenderExport2OffscreenRender::SetClearColor(float r, float g, float b, float a) {
  LLOG(INFO) << " dyr offscreen render set clear color (" << r << "," << g << "," << b << "," << a << ")";
  sceneRenderer_->SetClearColor({r, g, b, a});
}

void RenderExport2OffscreenRender::Init(Kestrel::AppContext* appContext, uint64_t cudaContext) {
  appContext_ = appContext;
  softwareRasterizer_ = olmrender::IsSoftwareRasterizer(appContext_->gfx()->QueryRendererName());
  if (rootRenderModel_) rootRenderModel_->SetAppContext(appContext_);
  // Binds a pass that SetOutputPassItem stored before Init. An internal pass does not exist yet on
  // the first Init and is bound in initRenderResource.
  if (outputPassItem_) sceneRenderer_->Init(appContext_, outputPassItem_.get());
  initRenderResource(cudaContext);
  inited_ = true;
}

// Uses the current output size, so Resize stores the new size before it asks for passes.
Kestrel::RenderPassItem RenderExport2OffscreenRender::AcquirePass() {
  const bool multisample = appContext_->gfx()->GfxSetup().SampleCount > 1;
  return renderPassPool_->Acquire(outWidth_, outHeight_, true, multisample, Kestrel::TextureWrapMode::ClampToEdge,
                                  Kestrel::TextureFilterMode::Linear);
}

void RenderExport2OffscreenRender::initRenderResource(uint64_t cudaContext) {
  // On a rebuild the old output pass goes back to the pool it came from before that pool is
  // replaced below.
  if (renderPassPool_ && internalPassItem_ && outputPassItem_) {
    renderPassPool_->Add(*outputPassItem_);
    outputPassItem_.reset();
  }
  renderPassPool_ = std::make_unique<Kestrel::RenderPassPool>(appContext_, 1);
  if (internalPassItem_) {
    LLOG(INFO) << " initRenderResource with internal render pass pool item";
    outputPassItem_ = std::make_shared<Kestrel::RenderPassItem>(AcquirePass());
    // The scene renderer is given a raw pointer to the pass, so it must be bound again whenever
    // the pass object is replaced.
    sceneRenderer_->Init(appContext_, outputPassItem_.get());
  }
  olmrender::TextureReaderSettings settings;
  settings.appContext = appContext_;
  settings.width = outWidth_;
  settings.height = outHeight_;
  settings.hwContext = reinterpret_cast<void*>(cudaContext);
  // The flag is read only here, so SetUseEngineReader has no effect on a reader that already
  // exists.
  settings.preferKestrelTextureReader = useEngineReader_;
  textureReader_ = olmrender::CreateTextureReader(settings);
}

// Passes are returned before the pool is released. A second call does nothing, and a pass supplied
// from outside is only let go of, not put into the pool.
void RenderExport2OffscreenRender::Deinit() {
  if (!inited_) return;
  if (internalPassItem_ && outputPassItem_) renderPassPool_->Add(*outputPassItem_);
  outputPassItem_.reset();
  if (motionBlurPassItem_) renderPassPool_->Add(*motionBlurPassItem_);
  motionBlurPassItem_.reset();
  rootRenderModel_.reset();
  renderPassPool_.reset();
  textureReader_.reset();
  sceneRenderer_->Reset();
  inited_ = false;
}

// A new model starts with no refusal on record. Before Init it is only stored, and Init then gives
// it the app context.
void RenderExport2OffscreenRender::SetRootRenderModel(const std::shared_ptr<olmrender::RenderModel>& model) {
  rootRenderModel_ = model;
  frameRefused_ = false;
  if (inited_ && rootRenderModel_) rootRenderModel_->SetAppContext(appContext_);
}

bool RenderExport2OffscreenRender::UpdateFrameGroup(const std::shared_ptr<olmrender::MediaTextureGroup>& group) {
  o_assert(rootRenderModel_ != nullptr);
  frameRefused_ = !sceneRenderer_->UpdateFrameGroup(rootRenderModel_, group);
  if (frameRefused_) LLOG(ERROR) << " render model refused the frame group";
  return !frameRefused_;
}

void RenderExport2OffscreenRender::Resize(int32_t width, int32_t height, const char* what) {
  // An equal size keeps the passes and the reader, so a steady stream of frames allocates none of
  // them again.
  if (width == outWidth_ && height == outHeight_) return;
  if (outWidth_ != -1 && outHeight_ != -1) {
    LLOG(INFO) << what << " w/h change from-to w (" << outWidth_ << "," << outHeight_ << ") h(" << width << ","
               << height << ")";
  }
  outWidth_ = width;
  outHeight_ = height;
  initRenderResource(0);
}

bool RenderExport2OffscreenRender::Read(const cvn::MediaSamplePtr& sample, const Kestrel::RenderPassItem& pass) {
  std::shared_ptr<cvn::MediaSample> target = sample;
  return textureReader_->ReadFrame(target, &pass.pass, {});
}

bool RenderExport2OffscreenRender::CopyUnchanged(AVFrame& dst) {
  const cvn::MediaSamplePtr source = FlatFrameCopy::UnchangedSample(*rootRenderModel_, outWidth_, outHeight_);
  const bool copied = source && FlatFrameCopy::Convert(*source->GetFrame(), dst);
  // The CPU stitch is tried only under a software rasteriser. On false nothing is committed,
  // because the caller goes on to draw and commits then.
  if (!copied && !(softwareRasterizer_ && olmrender::DrawPlaneStitchOnCpu(*rootRenderModel_, dst))) return false;
  if (commitFrame_) appContext_->gfx()->CommitFrame();
  return true;
}

cvn::MediaSamplePtr RenderExport2OffscreenRender::UnchangedFrame(int32_t width, int32_t height) {
  o_assert(rootRenderModel_ != nullptr);
  CHECK(inited_) << " inited false";
  const bool cropped = cropRect_[2] > 0 && cropRect_[3] > 0;
  // Unlike RenderToSample this never resizes: another size returns null, and the draw that follows
  // rebuilds the target.
  if (frameRefused_ || !internalPassItem_ || cropped || width != outWidth_ || height != outHeight_) return nullptr;
  const cvn::MediaSamplePtr source = FlatFrameCopy::UnchangedSample(*rootRenderModel_, width, height);
  if (!source) return nullptr;
  const std::shared_ptr<AVFrame>& frame = source->GetFrame();
  // The chroma planes of 4:2:0 are half as wide and high, so odd sizes are left to the draw:
  // 1920x1080 can pass, 1921x1080 cannot.
  if ((frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P) || width % 2 != 0 ||
      height % 2 != 0)
    return nullptr;
  // A frame of its own on the decoded picture: the same picture goes out
  // again for a repeated or frameless unit, and the writer stamps each
  // output frame's time while the ones before it are still queued.
  std::shared_ptr<AVFrame> own = cvn::CloneAVFrame(frame);
  if (!own) return nullptr;
  if (commitFrame_) appContext_->gfx()->CommitFrame();
  return std::make_shared<cvn::MediaSample>(std::move(own));
}

bool RenderExport2OffscreenRender::RenderToSample(const cvn::MediaSamplePtr& dstSample) {
  o_assert(rootRenderModel_ != nullptr);
  CHECK(inited_) << " inited false";
  CHECK(dstSample != nullptr) << " dstSample null";
  CHECK(dstSample->GetFrame() != nullptr) << " dstSample GetFrame null";
  if (frameRefused_) return false;
  // The target follows the size of the sample's own frame.
  Resize(dstSample->GetFrame()->width, dstSample->GetFrame()->height, " RenderToSample");
  const bool cropped = cropRect_[2] > 0 && cropRect_[3] > 0;
  // A crop changes the picture, so it rules out the copy. Without the internal pass the result
  // belongs in the outside pass, not in the sample, so it must be drawn.
  if (internalPassItem_ && !cropped && CopyUnchanged(*dstSample->GetFrame())) return true;
  const float W = static_cast<float>(outWidth_), H = static_cast<float>(outHeight_);
  olmrender::Viewport viewport{0.0f, 0.0f, W, H};
  if (cropped) {
    // Enlarges and shifts the viewport until the crop fills the output. For 1920x1080 and crop
    // 480, 270, 960, 540 it is -960, -540, 3840, 2160: column 480 lands at -960 + 2 * 480 = 0 and
    // column 1440 at 1920.
    viewport = {-W / cropRect_[2] * cropRect_[0], -H / cropRect_[3] * cropRect_[1], W * W / cropRect_[2],
                H * H / cropRect_[3]};
  }
  sceneRenderer_->RenderToViewport(viewport, rootRenderModel_);
  const bool result = internalPassItem_ ? Read(dstSample, *outputPassItem_) : true;
  if (commitFrame_) appContext_->gfx()->CommitFrame();
  return result;
}

bool RenderExport2OffscreenRender::RenderToSample(const cvn::MediaSamplePtr& dstSample, int, int, bool,
                                                  const std::shared_ptr<olmrender::MediaTextureGroup>&) {
  // The size, overlay and group arguments are ignored: the size comes from the frame, the group
  // from UpdateFrameGroup.
  return RenderToSample(dstSample);
}

// Draws the sub-frame into the output pass, then blends it with the previous accumulation into a
// fresh pass. Ratios 1, 1/2, 1/3 give an equal average: f1, then (f1 + f2) / 2, then f3 / 3 + 2/3
// * (f1 + f2) / 2 = (f1 + f2 + f3) / 3.
bool RenderExport2OffscreenRender::RenderSubPass(int32_t width, int32_t height, float ratio, bool,
                                                 const cvn::MediaSamplePtr& dstSample) {
  o_assert(rootRenderModel_ != nullptr);
  CHECK(inited_) << " inited false";
  if (frameRefused_) return false;
  if (width != outWidth_ || height != outHeight_) {
    Resize(width, height, " RenderSubPass");
    if (motionBlurFilter_) LLOG(ERROR) << " render sub pass when motionBlurFilter_ already save some frame";
  }
  const olmrender::Viewport full{0.0f, 0.0f, static_cast<float>(outWidth_), static_cast<float>(outHeight_)};
  sceneRenderer_->RenderToViewport(full, rootRenderModel_);
  if (!motionBlurFilter_) {
    motionBlurFilter_ = std::make_shared<MotionBlurFilter>();
    motionBlurFilter_->SetAppContext(appContext_);
  }
  motionBlurFilter_->SetBlendRatio(ratio);
  if (ratio != 1.0f) {
    if (motionBlurPassItem_) {
      motionBlurFilter_->SetBackgroundTexture(motionBlurPassItem_->Texture());
    } else {
      LLOG(INFO) << " motionBlurPassItem_ is null with ratio not 1.f but  " << ratio;
      // With nothing accumulated yet the frame serves as its own background, so any ratio gives
      // the frame itself: 0.25 * f + 0.75 * f = f.
      motionBlurFilter_->SetBackgroundTexture(outputPassItem_->Texture());
    }
  } else {
    if (motionBlurPassItem_) renderPassPool_->Add(*motionBlurPassItem_);
    motionBlurPassItem_.reset();
    motionBlurFilter_->SetBackgroundTexture(Kestrel::Id());
  }
  motionBlurFilter_->SetInputTexture(outputPassItem_->Texture());
  // The new pass is acquired while the old accumulation is still held, so the filter does not
  // write into the texture it reads as background. The old one is returned only after the blend.
  auto accumulation = std::make_unique<Kestrel::RenderPassItem>(AcquirePass());
  motionBlurFilter_->Render(full, {accumulation.get()}, Kestrel::PassAction());
  if (motionBlurPassItem_) renderPassPool_->Add(*motionBlurPassItem_);
  motionBlurPassItem_ = std::move(accumulation);
  const bool result = dstSample ? Read(dstSample, *motionBlurPassItem_) : true;
  if (commitFrame_) appContext_->gfx()->CommitFrame();
  return result;
}

void RenderExport2OffscreenRender::SetOutputPassItem(std::shared_ptr<Kestrel::RenderPassItem> item) {
  outputPassItem_ = std::move(item);
  // Before Init the pass is just stored, and Init binds it.
  if (!inited_) return;
  CHECK(outputPassItem_ != nullptr) << " SetOutputPassItem null";
  sceneRenderer_->Init(appContext_, outputPassItem_.get());
}

int RenderExport2OffscreenRender::ResolvePixelFormat(const std::vector<int>& wanted) const {
  // The reader that answers this is created by Init.
  CHECK(inited_);
  return textureReader_->ResolvePixelFormat(wanted);
}

}  // namespace frender
}  // namespace wek
