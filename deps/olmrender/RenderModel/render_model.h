// The base of every render model: turns the textures of one frame into a
// picture of its scene, seen through its camera, inside a viewport of the
// render pass it is handed. Used on the thread that owns the GL context of
// its app context.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec4.hpp>

#include "Engine/Base/Camera.h"
#include "Engine/Render/RenderObjectGroup.h"
#include "Gfx/Setup/PassSetup.h"
#include "RenderModel/render_model_type.h"
#include "Resource/Id.h"
#include "editor2/MediaSampleTime.h"

namespace Kestrel {
class InteractionDispatcher;
}

namespace olmrender {

class FilterObject;
class FrameTextureData;
class CompositeRenderModel;

// Where the next RenderScene draws: the pass (invalid: the default
// framebuffer) and how it is begun.
struct RenderPassRecord {
  Kestrel::Id pass;
  Kestrel::PassAction action;
};

using Viewport = std::array<float, 4>;  // x, y, width, height in pixels

// An object's address as the models' log lines write it; "null" for none.
std::string AddressText(const void* object);

using FrameTextures = std::vector<std::shared_ptr<FrameTextureData>>;

class RenderModel : public std::enable_shared_from_this<RenderModel> {
 public:
  explicit RenderModel(const RenderModelType& type);
  virtual ~RenderModel();
  RenderModel(const RenderModel&) = delete;
  RenderModel& operator=(const RenderModel&) = delete;

  virtual void UpdateModel(const RenderModelType& type) = 0;
  virtual bool SupportModel(const RenderModelType& type) const = 0;
  virtual int32_t RequiredTextureCount(bool useSecStream) const = 0;
  virtual void SetRenderPass(const RenderPassRecord* pass) { renderPass_ = pass; }
  // 0, or -1 when the frame lacks textures (nothing is drawn then).
  virtual int32_t RenderScene(const Viewport& viewport);
  virtual CompositeRenderModel* AsCompositeRenderModel() { return nullptr; }
  virtual std::shared_ptr<Kestrel::Camera> GetCamera() = 0;
  // Register, remove and move the model's interaction areas; none here.
  virtual void AttachInteraction(Kestrel::InteractionDispatcher*) {}
  virtual void DetachInteraction(Kestrel::InteractionDispatcher*) {}
  virtual void AdjustInteraction(Kestrel::InteractionDispatcher*, const glm::vec4&, int32_t) {}
  virtual int32_t DefaultContentModel() const { return 1; }
  // Width to height of the content; 0 leaves the viewport as it is.
  virtual float PreferredContentAspectRatio() const { return 0.0f; }
  // The content's current rotation; the identity here.
  virtual glm::quat GetRotation() const { return glm::quat(1.0f, 0.0f, 0.0f, 0.0f); }

  // Attaches the model and runs OnInit once per new context.
  void SetAppContext(Kestrel::AppContext* appContext);
  bool IsInited() const { return inited_; }
  RenderModelType& GetRenderModelType() { return modelType_; }
  const RenderModelType& GetRenderModelType() const { return modelType_; }
  Kestrel::Scene& GetScene() { return scene_; }

  void SetPostFilters(const std::vector<std::shared_ptr<FilterObject>>& filters);
  const std::vector<std::shared_ptr<FilterObject>>& GetPostFilters() const { return postFilters_; }

  // Copies of the entries (sharing their textures and samples).
  bool UpdateMediaTextures(const FrameTextures& frames, const cvn::MediaSampleTime& frameTime);
  bool SetMediaTextureGroup(const FrameTextures& frames, const cvn::MediaSampleTime& frameTime);
  const FrameTextures& GetMediaTextureGroup() const { return mediaTextureGroup_; }
  cvn::MediaSampleTime GetCurrentFrameTime() const { return currentFrameTime_; }
  double GetCurrentFramePts() const { return currentFrameTime_.timelineMs; }
  // The first entry's source serial id; -1 with an error line without one.
  int32_t GetCurrentMediaTextureSrcSerialId() const;

  // The type's content model, 0 meaning the model's default; a sphere
  // model reads 1 as 11 and 2 as 10.
  int32_t GetContentModel() const;
  // How the content fills the viewport: fit inside (1, 11), fill and crop
  // (3), else the viewport as it is.
  Viewport GetContentViewport(const Viewport& viewport) const;
  // The first entry's first texture holds a sample of the second stream.
  static bool IsSecondStreamFrame(const FrameTextures& frames);

  std::array<float, 2> GetFixedContentSize() const { return fixedContentSize_; }
  void SetGroupTime(double ms) { groupTime_ = ms; }
  double GetGroupTime() const { return groupTime_; }

 protected:
  Kestrel::Gfx& gfx() const {
    o_assert(this->appContext_);
    return *appContext_->gfx();
  }

  virtual bool OnUpdateMediaTexture(const FrameTextures& frames, const cvn::MediaSampleTime& frameTime) = 0;
  // Hands the last frame again, without its side data (the stitch and
  // fusion maps made for the objects it was drawn with), to objects made
  // anew; nothing without a frame.
  void RefeedLastFrame();
  virtual void OnInit() = 0;
  virtual void OnBeforeRender(const Viewport&) {}
  virtual void OnAfterRender() {}

  Kestrel::AppContext* appContext_ = nullptr;
  Kestrel::Scene scene_;
  RenderModelType modelType_;
  std::array<float, 2> fixedContentSize_{0.0f, 0.0f};

 private:
  bool inited_ = false;
  std::vector<std::shared_ptr<FilterObject>> postFilters_;
  FrameTextures mediaTextureGroup_;
  cvn::MediaSampleTime currentFrameTime_{0, 0.0, -1.0};
  double groupTime_ = 0.0;
  int32_t textureCountWarnings_ = -1;
  const RenderPassRecord* renderPass_ = nullptr;
};

}  // namespace olmrender
