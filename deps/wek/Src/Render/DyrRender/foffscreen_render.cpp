/*
 * Renders a model off screen into the frame of a media sample. Init sets up the context, pass,
 * reader and source, and ties the object to the calling thread; Update then loads samples into the
 * root model, and RenderToSample writes the picture out. Where the draw would change nothing, the
 * frame is converted directly and the GPU draw and read-back are skipped. Deinit must run on the
 * same thread before destruction, after which Init may be called again.
 */
#include "Render/DyrRender/foffscreen_render.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "Gfx/Gfx.h"
#include "Render/DyrRender/flat_frame_copy.h"
#include "Renderer/texture_reader_factory.h"
#include "llog/llog.h"

namespace wek {
namespace frender {

FOffscreenRender::FOffscreenRender(int width, int height, bool externalOutputPass)
    : sceneRenderer_(std::make_unique<olmrender::SceneRenderer>()),
      width_(width),
      height_(height),
      externalOutputPass_(externalOutputPass) {}

// The destructor does not clean up by itself: Deinit has to run on the render thread, and the last
// owner may let go on another one.
FOffscreenRender::~FOffscreenRender() { CHECK(!inited_) << "FOffscreenRender destruct without deinit"; }

void FOffscreenRender::CheckRenderThread(const char* operation) const {
  CHECK(renderThreadId_ == std::this_thread::get_id()) << operation << " not in render thread";
}

void FOffscreenRender::Init(Kestrel::AppContext* appContext, void* hwContext) {
  // A second Init without a Deinit between fails here, since Deinit is what clears appContext_.
  CHECK(appContext_ == nullptr) << " foffscreen appContext not null";
  if (appContext == nullptr) {
    CHECK(env_ == nullptr) << " foffscreen env not null";
    // No shared context, the default size, a depth buffer, four samples.
    env_ = std::make_shared<Kestrel::OffscreenEnv>(nullptr, 0, 0, 0, true, 4);
    appContext = env_->appContext;
  }
  appContext_ = appContext;
  // A model set before Init could not get a context then, so it gets it now.
  if (rootRenderModel_) rootRenderModel_->SetAppContext(appContext_);
  // Needs appContext_, which is why the context is stored first.
  ResetRenderTarget(hwContext);
  renderThreadId_ = std::this_thread::get_id();
  inited_ = true;
}

void FOffscreenRender::ResetRenderTarget(void* hwContext) {
  // An external pass stays the caller's: only the reader and the source follow.
  if (!externalOutputPass_) {
    // The old pass goes back before the assignment below destroys its pool.
    if (renderPassPool_ && outputPassItem_) {
      renderPassPool_->Add(*outputPassItem_);
      outputPassItem_.reset();
    }
    renderPassPool_ = std::make_unique<Kestrel::RenderPassPool>(appContext_, 1);
    // Several samples are used only if they are still enabled and the context itself was set up
    // with more than one.
    const bool multisample = msaa_ && appContext_->gfx()->GfxSetup().SampleCount > 1;
    outputPassItem_ = std::make_shared<Kestrel::RenderPassItem>(renderPassPool_->Acquire(
        width_, height_, true, multisample, Kestrel::TextureWrapMode::ClampToEdge, Kestrel::TextureFilterMode::Linear));
    // The renderer gets a raw pointer that outputPassItem_ keeps alive, so a new pass always calls
    // for a new Init.
    sceneRenderer_->Init(appContext_, outputPassItem_.get());
  }

  olmrender::TextureReaderSettings settings;
  settings.appContext = appContext_;
  settings.width = width_;
  settings.height = height_;
  settings.hwContext = hwContext;
  settings.preferKestrelTextureReader = useEngineReader_;
  textureReader_ = olmrender::CreateTextureReader(settings);

  // The source is replaced as a whole, so sample groups still waiting in the old one are dropped.
  if (source_) source_->Reset();
  source_ = std::make_shared<olmrender::SequenceSource>();
  source_->SetEnableStageFrame(false);
  source_->appContext = appContext_;
  source_->SetQueueMode(1);
  source_->Prepare();
}

// Works only after Init, which records the render thread and the context used here. In external
// mode RenderToSample fails its check until a pass has been set.
void FOffscreenRender::SetExternalOutputPassItem(std::shared_ptr<Kestrel::RenderPassItem> item) {
  CHECK(externalOutputPass_) << " set external output pass but not external mode";
  CHECK(item != nullptr) << " external output pass null";
  CheckRenderThread("SetExternalOutputPassItem");
  outputPassItem_ = std::move(item);
  sceneRenderer_->Init(appContext_, outputPassItem_.get());
}

// ResetRenderTarget reads the flag when it acquires a pass, so a pass already in use keeps its
// samples until the next reset.
void FOffscreenRender::DisableMSAA() {
  LLOG(INFO) << " disable msaa ";
  msaa_ = false;
}

int FOffscreenRender::Update(const cvn::MediaSamplePtr& sample) {
  CHECK(sample != nullptr) << " foffscreen update media sample null";
  CHECK(rootRenderModel_ != nullptr) << " update frame frea but rootRenderModel_ nullptr";
  return Update(std::make_shared<cvn::VideoSampleGroup>(std::vector<cvn::MediaSamplePtr>{sample}));
}

// Returns 0 only when the source produced textures and the model accepted them. The model has to
// be set first, because the textures go straight to it.
int FOffscreenRender::Update(const std::shared_ptr<cvn::VideoSampleGroup>& group) {
  CHECK(rootRenderModel_ != nullptr) << " update frame frea but rootRenderModel_ nullptr";
  CHECK(inited_) << " inited false when update";
  CheckRenderThread("Update");
  source_->AddSampleGroup(group);
  int errCode = -1;
  if (source_->PrepareAndCheckUpdate(&errCode)) {
    source_->Update();
    std::shared_ptr<olmrender::MediaTextureGroup> textures = source_->GetTextureGroup();
    CHECK(textures != nullptr) << " renderFrameGroup nullptr ";
    if (!sceneRenderer_->UpdateFrameGroup(rootRenderModel_, textures)) {
      LLOG(ERROR) << "FOffscreenRender::Update render model refused the frame group";
      return -1;
    }
    return 0;
  }
  // A status of 0 with no group loaded still means no new textures.
  if (errCode == 0) errCode = -1;
  // errCode starts at -1 and a 0 has just been turned into -1, so a caller testing for 0 cannot
  // mistake this path for success.
  LLOG(ERROR) << "FOffscreenRender::Update error PrepareAndCheckUpdate false errCode " << errCode;
  return errCode;
}

// The destination frame sets the size and format, so its width, height and format must be filled
// in before the call. Update has to come first for a new picture; otherwise the model is rendered
// as it stands.
bool FOffscreenRender::RenderToSample(const cvn::MediaSamplePtr& dstSample) {
  CheckRenderThread("RenderToSample");
  o_assert(rootRenderModel_ != nullptr);
  CHECK(inited_) << " inited false when render";
  CHECK(dstSample != nullptr) << " dstSample null";
  CHECK(dstSample->GetFrame() != nullptr) << " dstSample GetFrame null";
  CHECK(outputPassItem_ != nullptr) << " external output pass not set";
  const AVFrame* frame = dstSample->GetFrame().get();
  const int w = frame->width, h = frame->height;
  // A size of -1 means none was given yet, so the first frame sets it without a log line. A later
  // change, say 1280 x 720 to 1920 x 1080, is logged and rebuilds the target.
  if (w != width_ || h != height_) {
    if (width_ != -1 && height_ != -1) {
      LLOG(INFO) << " RenderToSample w/h change from-to w (" << width_ << "," << height_ << ") h(" << w << "," << h
                 << ")";
    }
    width_ = w;
    height_ = h;
    ResetRenderTarget(nullptr);
  }
  const cvn::MediaSamplePtr unchanged = FlatFrameCopy::UnchangedSample(*rootRenderModel_, w, h);
  // If the conversion refuses, for instance over a translucent RGBA frame, control simply goes on
  // to the draw.
  if (unchanged && FlatFrameCopy::Convert(*unchanged->GetFrame(), *dstSample->GetFrame())) {
    // Commits just as the drawn path does, but only for the context made by Init; with a caller's
    // context no commit happens here.
    if (env_) appContext_->gfx()->CommitFrame();
    return true;
  }
  sceneRenderer_->RenderToViewport({0, 0, static_cast<float>(w), static_cast<float>(h)}, rootRenderModel_);
  std::shared_ptr<cvn::MediaSample> target = dstSample;
  if (!textureReader_->ReadFrame(target, &outputPassItem_->pass, {})) {
    const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format));
    LLOG(ERROR) << " texture reader frame error fmt is " << (name ? name : "null");
    return false;
  }
  if (env_) appContext_->gfx()->CommitFrame();
  return true;
}

// May come before or after Init: before, the model is only stored and Init hands it the context.
// Null is allowed and clears the model, as Deinit does.
void FOffscreenRender::SetRootRenderModel(const std::shared_ptr<olmrender::RenderModel>& model) {
  rootRenderModel_ = model;
  if (inited_ && rootRenderModel_) {
    CheckRenderThread("SetRootRenderModel");
    rootRenderModel_->SetAppContext(appContext_);
  }
}

void FOffscreenRender::SetClearColor(const std::array<float, 4>& rgba) {
  LLOG(INFO) << " foffscreen render set clear color (" << rgba[0] << "," << rgba[1] << "," << rgba[2] << ","
             << rgba[3] << ")";
  sceneRenderer_->SetClearColor(rgba);
}

// A call without Init, or a second one, does nothing.
void FOffscreenRender::Deinit() {
  if (!inited_) return;
  CheckRenderThread("Deinit");
  // In external mode there is no pool, so the caller's pass is only released, not returned.
  if (renderPassPool_ && outputPassItem_) renderPassPool_->Add(*outputPassItem_);
  outputPassItem_.reset();
  renderPassPool_.reset();
  SetRootRenderModel(nullptr);
  if (source_) source_->Reset();
  source_.reset();
  textureReader_.reset();
  sceneRenderer_->Reset();
  // An own context goes last, after the pass, source, reader and renderer that were built on it.
  env_.reset();
  appContext_ = nullptr;
  inited_ = false;
}

}  // namespace frender
}  // namespace wek
