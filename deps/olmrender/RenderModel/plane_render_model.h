// A frame shown as a flat picture: one plane render object seen through an
// orthographic camera, turned by the type's plane rotation and fitted into
// the viewport by the content model. Types PLANE and PLANE_REMAP.
#pragma once

#include <memory>

#include "Engine/Base/OrthographicCamera.h"
#include "RenderModel/render_model.h"

namespace olmrender {

class TextureRenderObject;

// The perspective frustum the remap plane projects with.
struct RemapFrustum {
  float fovY_;
  float aspect_;
  float near_;
  float far_;
  float zoom_;
  float scaleX_;
  float scaleY_;
  glm::mat4 ProjectionMatrix() const;
};

class PlaneRenderModel : public RenderModel {
 public:
  explicit PlaneRenderModel(RenderModelType type);
  ~PlaneRenderModel() override;

  // A type the model does not draw is logged and the model kept; a type
  // IsSameModel calls equal changes nothing.
  void UpdateModel(const RenderModelType& type) override;
  bool SupportModel(const RenderModelType& type) const override;
  int32_t RequiredTextureCount(bool useSecStream) const override;
  std::shared_ptr<Kestrel::Camera> GetCamera() override { return camera_; }
  float PreferredContentAspectRatio() const override;

 protected:
  bool OnUpdateMediaTexture(const FrameTextures& frames, const cvn::MediaSampleTime& frameTime) override;
  void OnInit() override;
  void OnBeforeRender(const Viewport& viewport) override;

 private:
  void ApplyTypeToObject();

  std::shared_ptr<TextureRenderObject> renderObject_;
  std::shared_ptr<Kestrel::OrthographicCamera> camera_;
};

}  // namespace olmrender
