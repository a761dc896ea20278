// Renders one render model into a target pass: converts the frame's
// textures to RGB where the model cannot take them as they come, hands them
// to the model, renders it and runs its chain of post filters (each normal
// filter into an intermediate pass, the last one into the target). Used on
// the thread that owns the GL context of its app context.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Render/RenderPassPool.h"
#include "RenderModel/render_model.h"

namespace olmrender {

class ColorConverterPool;
class CompositeRenderModel;
class MediaTextureGroup;

class SceneRenderer {
 public:
  SceneRenderer();
  ~SceneRenderer();
  SceneRenderer(const SceneRenderer&) = delete;
  SceneRenderer& operator=(const SceneRenderer&) = delete;

  // Stores both (a null target is the default framebuffer) and replaces the
  // converter pool and both pass pools by empty ones.
  void Init(Kestrel::AppContext* appContext, Kestrel::RenderPassItem* target);
  void Reset();
  // The pass RenderToViewport draws into (null: the default framebuffer).
  void SetTarget(Kestrel::RenderPassItem* target) { target_ = target; }
  void SetClearColor(const std::array<float, 4>& rgba) { clearColor_ = rgba; }
  const std::array<float, 4>& GetClearColor() const { return clearColor_; }

  // False when the model refused the frame (or there is none).
  bool UpdateFrameGroup(const std::shared_ptr<RenderModel>& model, std::shared_ptr<MediaTextureGroup> group);
  // Without a model only clears the target.
  void RenderToViewport(const Viewport& viewport, const std::shared_ptr<RenderModel>& model);
  void Render(const std::shared_ptr<RenderModel>& model, const Viewport& viewport, Kestrel::RenderPassItem* target);
  void ClearTarget();

  bool IsMediaTextureNeedsConvert(const MediaTextureGroup& group) const;
  std::shared_ptr<MediaTextureGroup> ConvertMediaTextureGroup(const MediaTextureGroup& group);
  uint32_t GetConversionFlags() const { return conversionFlags_; }
  // Bit 0: planar YUV frames are converted first (a list of AMD GPUs).
  static bool NeedsYuvConversion(const std::string& rendererName);

 private:
  Kestrel::Gfx& gfx() const {
    o_assert(this->appContext_);
    return *appContext_->gfx();
  }
  Kestrel::PassAction ClearAction() const;
  // Each sub-model into a pass of its layout's size; the pass textures go
  // to the composite as its inputs. The passes are the caller's to return.
  std::vector<Kestrel::RenderPassItem> RenderSubModels(CompositeRenderModel& composite, const Viewport& vp,
                                                       bool multisample);

  std::array<float, 4> clearColor_{0.1f, 0.1f, 0.1f, 1.0f};
  std::unique_ptr<Kestrel::RenderPassPool> conversionPool_;
  std::unique_ptr<ColorConverterPool> converterPool_;
  std::unique_ptr<Kestrel::RenderPassPool> intermediatePool_;
  Kestrel::RenderPassItem* target_ = nullptr;
  Kestrel::AppContext* appContext_ = nullptr;
  uint32_t conversionFlags_ = 0;
};

}  // namespace olmrender
