// A panorama drawn flat: the sphere, turned by the sphere rotation and the
// type's facing, unrolled by one object that fills an orthographic view.
// This build draws equirectangular input (PLANE_EQUIRECTANGULAR and the
// Mercator plane, 15); the fisheye and stitched kinds come with their
// render objects.
#pragma once

#include <memory>

#include <glm/vec3.hpp>

#include "Engine/Base/OrthographicCamera.h"
#include "RenderModel/render_model.h"

namespace olmrender {

class SphericalRenderObject;

class PlaneStitchingRenderModel : public RenderModel {
 public:
  explicit PlaneStitchingRenderModel(const RenderModelType& type);
  ~PlaneStitchingRenderModel() override;

  void UpdateModel(const RenderModelType& type) override;
  bool SupportModel(const RenderModelType& type) const override;
  int32_t RequiredTextureCount(bool useSecStream) const override;
  std::shared_ptr<Kestrel::Camera> GetCamera() override { return camera_; }
  float PreferredContentAspectRatio() const override;
  glm::quat GetRotation() const override;

  void SetSphereRotation(const glm::mat4& rotation);
  const glm::mat4& GetSphereRotation() const { return sphereRotation_; }
  // Turns the sphere by the shortest rotation carrying direction a onto b.
  void RotateSphereBetween(const glm::vec3& a, const glm::vec3& b);
  void SetFacing(int32_t facing);
  int32_t GetFacing() const { return facing_; }

  // (u, v): fractions of the panorama across and from the top.
  bool ViewPointToSpherePos(const glm::vec2& viewPoint, glm::vec3& spherePos) const;
  bool SpherePosToViewPoint(const glm::vec3& spherePos, glm::vec2& viewPoint) const;

  SphericalRenderObject* ActiveObject() const;

 protected:
  bool OnUpdateMediaTexture(const FrameTextures& frames, const cvn::MediaSampleTime& frameTime) override;
  void OnInit() override;
  void OnBeforeRender(const Viewport& viewport) override;

 private:
  std::shared_ptr<SphericalRenderObject> CreateObject(const RenderModelType& type, int streamIndex);
  void RebuildObject(const RenderModelType& type);
  void ApplyFeatures();
  SphericalRenderObject* InactiveObject() const;

  std::shared_ptr<Kestrel::OrthographicCamera> camera_;
  int32_t useSecondStream_ = 0;
  std::shared_ptr<SphericalRenderObject> mainObject_;
  std::shared_ptr<SphericalRenderObject> secondObject_;
  std::shared_ptr<Kestrel::RenderObjectGroup> objectGroup_;
  int32_t facing_;
  glm::mat4 sphereRotation_{1.0f};
  bool started_ = false;
};

}  // namespace olmrender
