// Renders one root render model into an offscreen pass of a fixed size and
// reads the result back into a media sample. Created, used and destroyed on
// the thread of one GL context: construct, Init, per frame UpdateFrameGroup
// and RenderToSample, Deinit (the destructor deinitialises when needed).
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Engine/Render/RenderPassPool.h"
#include "Media/TextureReader/TextureReader.h"
#include "RenderModel/render_model.h"
#include "Renderer/scene_renderer.h"

namespace cvn {
class MediaSample;
}

namespace olmrender {

class MediaTextureGroup;

class OffscreenRender {
 public:
  OffscreenRender(int width, int height, bool commitFrame);
  ~OffscreenRender();
  OffscreenRender(const OffscreenRender&) = delete;
  OffscreenRender& operator=(const OffscreenRender&) = delete;

  // A size outside 1 to the GL's largest texture gets no output (logged):
  // every RenderToSample is then refused.
  void Init(Kestrel::AppContext* appContext, void* hwContext);
  void Deinit();
  bool IsInited() const { return inited_; }
  // Whether the output can be drawn into: false for a size the GL cannot hold.
  bool HasOutput() const { return inited_ && OutputPassItem() != nullptr && OutputPassItem()->pass.IsValid(); }

  void SetRootRenderModel(std::shared_ptr<RenderModel> model);
  const std::shared_ptr<RenderModel>& GetRootRenderModel() const { return rootRenderModel_; }
  // Renders into that pass from now on (a fatal check for an invalid one);
  // the output size then stays the pass's.
  void SetRenderPassItem(const Kestrel::RenderPassItem& passItem);
  // The first wanted pixel format the reader supports, else -1.
  int ResolvePixelFormat(const std::vector<int>& wanted) const;

  // False when the model refuses the group (logged by the model): it then
  // still holds the frame before, and renders are refused until a group is
  // taken.
  bool UpdateFrameGroup(const std::shared_ptr<MediaTextureGroup>& group);
  // Renders the root model and reads the output into the sample's frame (a
  // null sample only renders: true). A frame of another size resizes the
  // output first; false when that cannot be done, when there is no output
  // to draw into, or when the last frame group was refused.
  bool RenderToSample(const std::shared_ptr<cvn::MediaSample>& sample, const std::function<void()>& callback);
  // Refused (logged) while an external pass is the output.
  void Resize(int width, int height);

  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  void SetClearColor(const std::array<float, 4>& rgba) { sceneRenderer_->SetClearColor(rgba); }
  const std::array<float, 4>& GetClearColor() const { return sceneRenderer_->GetClearColor(); }
  // x, y, w, h in output pixels: that part of the frame fills the output.
  void SetCropRect(const std::array<float, 4>& rect) { cropRect_ = rect; }
  void SetPreferKestrelTextureReader(bool prefer) { preferKestrelTextureReader_ = prefer; }
  void SetEnableAndroidTextureReader(bool enable) { enableAndroidTextureReader_ = enable; }
  void SetRenderToExternalAndroidSurface(bool enable) { renderToExternalAndroidSurface_ = enable; }
  Kestrel::AppContext* GetAppContext() const { return appContext_; }

  // Whether an output of that size can be made on the context.
  static bool IsDrawableSize(Kestrel::Gfx& gfx, int width, int height);

 private:
  void ReturnOwnPass();
  void InitTextureReader();
  Kestrel::RenderPassItem AcquireOwnPass();
  Kestrel::RenderPassItem* OutputPass();
  // The frame rendered into the output pass and read into the sample; false
  // when nothing could be rendered or read.
  bool RenderAndRead(const std::shared_ptr<cvn::MediaSample>& sample, const std::function<void()>& callback);
  const Kestrel::RenderPassItem* OutputPassItem() const { return externalPass_ ? externalPass_.get() : ownPass_.get(); }

  int width_;
  int height_;
  bool commitFrame_;
  bool inited_ = false;
  bool frameRefused_ = false;
  bool preferKestrelTextureReader_ = false;
  bool enableAndroidTextureReader_ = false;
  bool renderToExternalAndroidSurface_ = false;
  std::array<float, 4> cropRect_{0, 0, 0, 0};
  void* hwContext_ = nullptr;
  std::unique_ptr<SceneRenderer> sceneRenderer_;
  std::unique_ptr<Kestrel::RenderPassPool> passPool_;
  std::unique_ptr<Kestrel::RenderPassItem> ownPass_;
  std::unique_ptr<Kestrel::RenderPassItem> externalPass_;
  std::unique_ptr<TextureReader> textureReader_;
  std::shared_ptr<RenderModel> rootRenderModel_;
  Kestrel::AppContext* appContext_ = nullptr;
};

}  // namespace olmrender
