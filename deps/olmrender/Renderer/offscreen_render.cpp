/*
 * Holds an output pass, a reader of the same size and a scene renderer together, so that a frame
 * is drawn into the pass and then read back into a sample. Init builds them in order of need:
 * pool, own pass, scene renderer, reader. A model update sets or clears a refusal flag that the
 * next render checks, and a resize replaces pass, target and reader in one step. An external pass
 * takes over as the target while the own pass stays held for its later return.
 */
#include "Renderer/offscreen_render.h"

extern "C" {
#include <libavutil/frame.h>
}

#include "Gfx/Gfx.h"
#include "Renderer/texture_reader_factory.h"
#include "editor2/MediaSample.h"
#include "llog/llog.h"

namespace olmrender {

OffscreenRender::OffscreenRender(int width, int height, bool commitFrame)
    : width_(width), height_(height), commitFrame_(commitFrame), sceneRenderer_(std::make_unique<SceneRenderer>()) {}

OffscreenRender::~OffscreenRender() {
  // The GL resources go on the thread that owns them, which destroys the
  // renderer: deinitialise rather than leave them behind.
  if (inited_) Deinit();
  LLOG(INFO) << " OffscreenRender destruct " << static_cast<const void*>(this);
}

bool OffscreenRender::IsDrawableSize(Kestrel::Gfx& gfx, int width, int height) {
  const int largest = gfx.QueryCapability(Kestrel::GfxCapability::MaxTextureSize);
  return width >= 1 && height >= 1 && width <= largest && height <= largest;
}

Kestrel::RenderPassItem OffscreenRender::AcquireOwnPass() {
  // A size the GL cannot hold gets no pass; renders are then refused, where
  // the engine would stop on the first blit.
  if (!IsDrawableSize(*appContext_->gfx(), width_, height_)) {
    LLOG(ERROR) << "no offscreen output of " << width_ << "x" << height_ << ": outside 1 to "
                << appContext_->gfx()->QueryCapability(Kestrel::GfxCapability::MaxTextureSize);
    return Kestrel::RenderPassItem();
  }
  const bool multisample = appContext_->gfx()->GfxSetup().SampleCount > 1;
  Kestrel::RenderPassItem item = passPool_->Acquire(width_, height_, true, multisample,
                                                    Kestrel::TextureWrapMode::ClampToEdge,
                                                    Kestrel::TextureFilterMode::Linear);
  if (!item.pass.IsValid()) LLOG(ERROR) << "the offscreen output of " << width_ << "x" << height_ << " was not made";
  return item;
}

// A usable pass goes back to the pool for reuse. One that is invalid but has a label must not be
// pooled, so what was created under that label is destroyed instead; an item with neither needs
// nothing.
void OffscreenRender::ReturnOwnPass() {
  if (ownPass_ && ownPass_->pass.IsValid()) {
    passPool_->Add(*ownPass_);
  } else if (ownPass_ && ownPass_->label.IsValid()) {
    appContext_->gfx()->DestroyResources(ownPass_->label);
  }
}

Kestrel::RenderPassItem* OffscreenRender::OutputPass() { return externalPass_ ? externalPass_.get() : ownPass_.get(); }

void OffscreenRender::Init(Kestrel::AppContext* appContext, void* hwContext) {
  appContext_ = appContext;
  // A model set before Init had no context to receive yet; SetRootRenderModel covers one set
  // later, so the two calls may come in either order.
  if (rootRenderModel_) rootRenderModel_->SetAppContext(appContext);
  hwContext_ = hwContext;
  passPool_ = std::make_unique<Kestrel::RenderPassPool>(appContext, 1);
  ownPass_ = std::make_unique<Kestrel::RenderPassItem>(AcquireOwnPass());
  sceneRenderer_->Init(appContext, OutputPass());
  InitTextureReader();
  inited_ = true;
}

void OffscreenRender::InitTextureReader() {
  // Without a pass to read from there is no reader; ResolvePixelFormat then answers -1 and
  // RenderAndRead refuses.
  if (!ownPass_->pass.IsValid() && !externalPass_) {
    textureReader_.reset();
    return;
  }
  TextureReaderSettings settings;
  settings.appContext = appContext_;
  settings.width = width_;
  settings.height = height_;
  settings.hwContext = hwContext_;
  settings.preferKestrelTextureReader = preferKestrelTextureReader_;
  settings.enableAndroidTextureReader = enableAndroidTextureReader_;
  settings.renderToExternalAndroidSurface = renderToExternalAndroidSurface_;
  LLOG(INFO) << " preferKestrelTextureReader_ " << preferKestrelTextureReader_ << "\n enableAndroidTextureReader_: "
             << enableAndroidTextureReader_ << "\n renderToExternalAndroidSurface: " << renderToExternalAndroidSurface_;
  textureReader_ = CreateTextureReader(settings);
}

void OffscreenRender::Deinit() {
  if (!inited_) return;
  // The pass goes back before the pool is destroyed, since ReturnOwnPass adds to it. The root
  // model is released as well, so after another Init a model has to be set again before rendering.
  ReturnOwnPass();
  rootRenderModel_.reset();
  passPool_.reset();
  textureReader_.reset();
  sceneRenderer_->Reset();
  inited_ = false;
}

void OffscreenRender::SetRootRenderModel(std::shared_ptr<RenderModel> model) {
  rootRenderModel_ = std::move(model);
  if (inited_ && rootRenderModel_) rootRenderModel_->SetAppContext(appContext_);
}

void OffscreenRender::SetRenderPassItem(const Kestrel::RenderPassItem& passItem) {
  CHECK(passItem.pass.IsValid());
  externalPass_ = std::make_unique<Kestrel::RenderPassItem>(passItem);
  if (inited_) sceneRenderer_->SetTarget(OutputPass());
}

int OffscreenRender::ResolvePixelFormat(const std::vector<int>& wanted) const {
  CHECK(inited_);
  return textureReader_ ? textureReader_->ResolvePixelFormat(wanted) : -1;
}

bool OffscreenRender::UpdateFrameGroup(const std::shared_ptr<MediaTextureGroup>& group) {
  o_assert(rootRenderModel_ != nullptr);
  // A null group counts as refused too. The flag holds until a later group is taken, so every
  // render into a sample in between fails.
  frameRefused_ = !sceneRenderer_->UpdateFrameGroup(rootRenderModel_, group);
  return !frameRefused_;
}

void OffscreenRender::Resize(int width, int height) {
  if (width == width_ && height == height_) return;
  if (externalPass_) {
    LLOG(ERROR) << "resize to " << width << "x" << height << " refused: the output is an external pass of "
                << width_ << "x" << height_;
    return;
  }
  width_ = width;
  height_ = height;
  if (!inited_) return;
  ReturnOwnPass();
  *ownPass_ = AcquireOwnPass();
  sceneRenderer_->SetTarget(OutputPass());
  textureReader_.reset();
  InitTextureReader();
}

bool OffscreenRender::RenderToSample(const std::shared_ptr<cvn::MediaSample>& sample,
                                     const std::function<void()>& callback) {
  o_assert(rootRenderModel_ != nullptr);
  CHECK(inited_) << " inited false";
  const bool result = RenderAndRead(sample, callback);
  // The frame ends on every path, a failed one included: whoever waits for
  // the commit is released and the frame's resources are collected.
  if (commitFrame_) appContext_->gfx()->CommitFrame();
  return result;
}

bool OffscreenRender::RenderAndRead(const std::shared_ptr<cvn::MediaSample>& sample,
                                    const std::function<void()>& callback) {
  const std::shared_ptr<AVFrame> frame = sample ? sample->GetFrame() : nullptr;
  // A frame with 0 in either direction leaves the output size as it is. This runs before the
  // viewport is computed, because Resize changes width_ and height_.
  if (frame && frame->width != 0 && frame->height != 0 && (frame->width != width_ || frame->height != height_)) {
    LLOG(WARNING) << "render to sample with different size of output, output size: " << width_ << "x" << height_
                  << ", sample size: " << frame->width << "x" << frame->height << ". Force resize output to sample size";
    Resize(frame->width, frame->height);
    // Resize refuses while an external pass is the output, and the sizes then still differ. A size
    // the GL cannot hold gets through here but leaves an invalid pass, which is caught below.
    if (frame->width != width_ || frame->height != height_) return false;
  }
  Viewport viewport{0, 0, static_cast<float>(width_), static_cast<float>(height_)};
  // The viewport is enlarged and shifted so that the crop lands on the output. For a 1920x1080
  // output and a crop of {480, 270, 960, 540} the scale is 2, giving {-960, -540, 3840, 2160}, and
  // the output shows the middle quarter. A crop without a positive width and height, as by
  // default, means the whole frame.
  if (cropRect_[2] > 0 && cropRect_[3] > 0) {
    const float w = static_cast<float>(width_), h = static_cast<float>(height_);
    viewport = {(-w / cropRect_[2]) * cropRect_[0], (-h / cropRect_[3]) * cropRect_[1],
                static_cast<float>(width_ * width_) / cropRect_[2], static_cast<float>(height_ * height_) / cropRect_[3]};
  }
  // The model still shows the frame before the refused one: drawn and read
  // back it would pass for the frame given.
  if (frameRefused_) {
    LLOG(ERROR) << "nothing rendered: the render model refused the last frame group";
    return false;
  }
  Kestrel::RenderPassItem* output = OutputPass();
  if (!output->pass.IsValid() || !textureReader_) {
    LLOG(ERROR) << "nothing rendered: no output of " << width_ << "x" << height_;
    return false;
  }
  sceneRenderer_->SetTarget(output);
  sceneRenderer_->RenderToViewport(viewport, rootRenderModel_);
  // Only ReadFrame is handed the callback: a render without a sample, or one refused above,
  // returns without calling it.
  if (!sample) return true;
  std::shared_ptr<cvn::MediaSample> target = sample;
  return textureReader_->ReadFrame(target, &output->pass, callback);
}

}  // namespace olmrender
