// Renders one root render model into an offscreen pass and reads it back
// into a sample's frame: the GPU half of the plane post render. Everything
// after Init runs on the thread that called Init.
#pragma once

#include <array>
#include <memory>
#include <thread>

#include "Engine/Render/OffscreenEnv.h"
#include "Engine/Render/RenderPassPool.h"
#include "Media/TextureReader/TextureReader.h"
#include "RenderModel/render_model.h"
#include "Renderer/scene_renderer.h"
#include "Source/sequence_source.h"
#include "editor2/MediaSample.h"

namespace wek {
namespace frender {

class FOffscreenRender {
 public:
  // With externalOutputPass the caller gives the pass drawn into
  // (SetExternalOutputPassItem) in place of the own pooled one.
  FOffscreenRender(int width, int height, bool externalOutputPass = false);
  // Must be deinitialised first (on its render thread).
  ~FOffscreenRender();
  FOffscreenRender(const FOffscreenRender&) = delete;
  FOffscreenRender& operator=(const FOffscreenRender&) = delete;

  // Without an app context makes an own GL environment on this thread.
  void Init(Kestrel::AppContext* appContext, void* hwContext);
  void Deinit();
  bool IsInited() const { return inited_; }

  void SetRootRenderModel(const std::shared_ptr<olmrender::RenderModel>& model);
  const std::shared_ptr<olmrender::RenderModel>& GetRootRenderModel() const { return rootRenderModel_; }
  // 0 when the model took the sample's textures, else the source's error
  // code (-1 when it gave none; the model then keeps its last group), or -1
  // when the model refused them.
  int Update(const cvn::MediaSamplePtr& sample);
  int Update(const std::shared_ptr<cvn::VideoSampleGroup>& group);
  // Draws the model and reads it into the frame; a frame of another size
  // rebuilds the target first. A model that would leave its frame unchanged
  // is converted on the CPU instead (FlatFrameCopy). False when the
  // read-back fails.
  bool RenderToSample(const cvn::MediaSamplePtr& dstSample);
  void SetClearColor(const std::array<float, 4>& rgba);
  void SetUseEngineReader(bool use) { useEngineReader_ = use; }
  // External-pass mode only, on the render thread: the pass drawn into and
  // read back, of the render's size.
  void SetExternalOutputPassItem(std::shared_ptr<Kestrel::RenderPassItem> item);
  // The own pass is single-sampled from the next target reset on.
  void DisableMSAA();
  const std::shared_ptr<Kestrel::RenderPassItem>& GetOutputPassItem() const { return outputPassItem_; }
  Kestrel::AppContext* GetAppContext() const { return appContext_; }

  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }

 private:
  void ResetRenderTarget(void* hwContext);
  void CheckRenderThread(const char* operation) const;

  std::unique_ptr<olmrender::SceneRenderer> sceneRenderer_;
  std::unique_ptr<Kestrel::RenderPassPool> renderPassPool_;
  std::unique_ptr<olmrender::TextureReader> textureReader_;
  std::shared_ptr<Kestrel::RenderPassItem> outputPassItem_;
  std::shared_ptr<olmrender::RenderModel> rootRenderModel_;
  std::shared_ptr<olmrender::SequenceSource> source_;
  Kestrel::AppContext* appContext_ = nullptr;
  int32_t width_;
  int32_t height_;
  bool inited_ = false;
  bool useEngineReader_ = false;
  const bool externalOutputPass_;
  bool msaa_ = true;
  std::shared_ptr<Kestrel::OffscreenEnv> env_;
  std::thread::id renderThreadId_;
};

}  // namespace frender
}  // namespace wek
