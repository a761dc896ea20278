// The render target of the 360 render stage: renders the root model into
// its output pass and reads it back into a sample's frame, or, for motion
// blur, blends sub-frames into an accumulated pass first. A model that
// would leave the frame unchanged is converted on the CPU instead of drawn
// (FlatFrameCopy). Runs on the stage's render thread with its GL context
// current.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Base/MediaTextureGroup.h"
#include "Engine/Render/RenderPassPool.h"
#include "Media/TextureReader/TextureReader.h"
#include "RenderModel/render_model.h"
#include "Renderer/scene_renderer.h"
#include "editor2/MediaSample.h"

struct AVFrame;

namespace wek {
namespace frender {

class MotionBlurFilter;

class RenderExport2OffscreenRender {
 public:
  RenderExport2OffscreenRender(int32_t outWidth, int32_t outHeight, bool internalPassItem, bool commitFrame);
  // Must be deinitialised first.
  ~RenderExport2OffscreenRender();
  RenderExport2OffscreenRender(const RenderExport2OffscreenRender&) = delete;
  RenderExport2OffscreenRender& operator=(const RenderExport2OffscreenRender&) = delete;

  void SetUseEngineReader(bool use) { useEngineReader_ = use; }
  void SetClearColor(float r, float g, float b, float a);
  void Init(Kestrel::AppContext* appContext, uint64_t cudaContext);
  void Deinit();
  bool IsInited() const { return inited_; }

  void SetRootRenderModel(const std::shared_ptr<olmrender::RenderModel>& model);
  std::shared_ptr<olmrender::RenderModel> GetRootRenderModel() const { return rootRenderModel_; }
  Kestrel::AppContext* GetAppContext() const { return appContext_; }
  // x, y, w, h in output pixels: that part of the picture fills the output.
  void SetCropRect(float x, float y, float w, float h) { cropRect_ = {x, y, w, h}; }
  // False when the root model refused the group: the render calls then
  // refuse too, until a group is taken or another model is set.
  bool UpdateFrameGroup(const std::shared_ptr<olmrender::MediaTextureGroup>& group);
  // Renders and reads back into the sample's frame (a frame of another
  // size rebuilds the target first); false when the read-back fails or the
  // model refused the frame.
  bool RenderToSample(const cvn::MediaSamplePtr& dstSample);
  bool RenderToSample(const cvn::MediaSamplePtr& dstSample, int width, int height, bool overlay,
                      const std::shared_ptr<olmrender::MediaTextureGroup>& group);
  // The root model's own picture when the draw would leave it unchanged and
  // it is a 4:2:0 frame of the target's size, uncropped: passed on as it is,
  // in a new frame on the same buffers, in place of a drawn copy. Empty
  // otherwise.
  cvn::MediaSamplePtr UnchangedFrame(int32_t width, int32_t height);
  // One motion-blur sub-frame: accumulation = ratio * frame + (1 - ratio) *
  // accumulation (ratio 1 restarts it); read back when a sample is given.
  bool RenderSubPass(int32_t width, int32_t height, float ratio, bool overlay, const cvn::MediaSamplePtr& dstSample);
  int ResolvePixelFormat(const std::vector<int>& wanted) const;
  // Without the internal pass: the pass drawn into (nothing is read back).
  // Once inited it must be given.
  void SetOutputPassItem(std::shared_ptr<Kestrel::RenderPassItem> item);

  int32_t GetOutWidth() const { return outWidth_; }
  int32_t GetOutHeight() const { return outHeight_; }

 private:
  void initRenderResource(uint64_t cudaContext);
  void Resize(int32_t width, int32_t height, const char* what);
  Kestrel::RenderPassItem AcquirePass();
  bool Read(const cvn::MediaSamplePtr& sample, const Kestrel::RenderPassItem& pass);
  // The root model's frame converted into dst when the draw would leave it
  // unchanged, or computed on the CPU when a software rasteriser would draw
  // a plane stitch; false (dst untouched) when it has to be drawn.
  bool CopyUnchanged(AVFrame& dst);

  int32_t outWidth_;
  int32_t outHeight_;
  bool commitFrame_;
  bool inited_ = false;
  bool frameRefused_ = false;
  bool useEngineReader_ = false;
  bool internalPassItem_;
  bool softwareRasterizer_ = false;
  std::unique_ptr<olmrender::SceneRenderer> sceneRenderer_;
  std::unique_ptr<Kestrel::RenderPassPool> renderPassPool_;
  std::shared_ptr<Kestrel::RenderPassItem> outputPassItem_;
  std::unique_ptr<olmrender::TextureReader> textureReader_;
  std::shared_ptr<olmrender::RenderModel> rootRenderModel_;
  Kestrel::AppContext* appContext_ = nullptr;
  std::unique_ptr<Kestrel::RenderPassItem> motionBlurPassItem_;
  std::shared_ptr<MotionBlurFilter> motionBlurFilter_;
  std::array<float, 4> cropRect_{0.0f, 0.0f, 0.0f, 0.0f};
};

}  // namespace frender
}  // namespace wek
