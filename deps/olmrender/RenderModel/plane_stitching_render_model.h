// A panorama drawn flat: the sphere, turned by the sphere rotation and the
// type's facing, unrolled by one object that fills an orthographic view,
// with the logo, sticker and stabiliser features and a drag that turns the
// sphere. Types 11 to 15: stitched and single fisheye lenses, and
// equirectangular input redrawn flat or in Mercator projection.
#pragma once

#include <memory>

#include <glm/vec3.hpp>

#include "Engine/Base/OrthographicCamera.h"
#include "Engine/Control/InteractionDispatcher.h"
#include "RenderModel/camera_values.h"
#include "RenderModel/feature_impls.h"
#include "RenderModel/fisheye_object_stitching.h"
#include "RenderModel/render_model.h"
#include "RenderModel/render_model_features.h"

struct AVFrame;

namespace olmrender {

class SphericalRenderObject;
class SphereRotateController;

class PlaneStitchingRenderModel : public RenderModel,
                                  public LogoFeature,
                                  public StabilizerFeature,
                                  public StickerFeature,
                                  public SphereSceneFeature,
                                  public FacingControlFeature {
 public:
  explicit PlaneStitchingRenderModel(const RenderModelType& type);
  ~PlaneStitchingRenderModel() override;

  void UpdateModel(const RenderModelType& type) override;
  // Codes 11 to 15.
  bool SupportModel(const RenderModelType& type) const override;
  // The equirectangular planes, and the fisheye panoramas the fisheye
  // object factory can make.
  static bool CanDraw(const RenderModelType& type);
  int32_t RequiredTextureCount(bool useSecStream) const override;
  std::shared_ptr<Kestrel::Camera> GetCamera() override { return camera_; }
  float PreferredContentAspectRatio() const override;
  glm::quat GetRotation() const override;

  // A matrix that is no turn of numbers (see IsSphereTurn) is refused
  // (logged) and the sphere keeps its rotation: the panorama would be
  // drawn as one colour.
  void SetSphereRotation(const glm::mat4& rotation);
  const glm::mat4& GetSphereRotation() const { return sphereRotation_; }
  // Turns the sphere by the shortest rotation carrying direction a onto b.
  void RotateSphereBetween(const glm::vec3& a, const glm::vec3& b);
  void SetFacing(int32_t facing) override;
  int32_t GetFacing() const override { return facing_; }

  // (u, v): fractions of the panorama across and from the top.
  bool ViewPointToSpherePos(const glm::vec2& viewPoint, glm::vec3& spherePos) override;
  bool SpherePosToViewPoint(const glm::vec3& spherePos, glm::vec2& viewPoint) override;

  SphericalRenderObject* ActiveObject() const;
  // The draw of the current frame over the whole viewport computed on the
  // CPU into `rgba` (RGBA, the viewport's size, rows top first), when the
  // scene holds the stitched plane alone and the plane can compute it; false,
  // touching nothing, otherwise.
  bool DrawOnCpu(const Viewport& viewport, AVFrame& rgba);
  bool IsStabilizerChanged();
  // Sphere rotation x facing x camera orientation x stabiliser rotation.
  glm::mat4 GetLogoMatrix() const;
  SphereRotateController& GetSphereRotateController() { return *sphereRotate_; }
  void EnableSphereRotate();
  void DisableSphereRotate();
  void AttachInteraction(Kestrel::InteractionDispatcher* dispatcher);
  void DetachInteraction(Kestrel::InteractionDispatcher* dispatcher);
  void AdjustInteraction(Kestrel::InteractionDispatcher* dispatcher, const glm::vec4& rect, int32_t priority);

  // LogoFeature
  void SetLogoMode(int32_t mode) override { logo_->SetLogoMode(mode); }
  void SetLogoSize(float size) override { logo_->SetLogoSize(size); }
  void SetLogoDirection(const glm::vec3& d) override { logo_->SetLogoDirection(d); }
  void SetLogoImage(const std::shared_ptr<ImageAsset>& image) override { logo_->SetLogoImage(image); }
  const LogoSettings& GetLogoSettings() const override { return logo_->GetLogoSettings(); }
  // StabilizerFeature
  void SetStablizer(const std::shared_ptr<Stabilizer>& stabilizer) override;
  bool& StabilizerEnabled() override { return stabilizer_->StabilizerEnabled(); }
  const std::shared_ptr<Stabilizer>& GetStablizer() const override { return stabilizer_->GetStablizer(); }
  // StickerFeature
  int32_t AddSticker(const StickerParams& p) override { return sticker_->AddSticker(p); }
  void UpdateSticker(const StickerParams& p) override { sticker_->UpdateSticker(p); }
  void RemoveSticker(int32_t id) override { sticker_->RemoveSticker(id); }
  bool PickSticker(const glm::vec2& v, StickerParams& out) override { return sticker_->PickSticker(v, out); }
  bool GetStickerViewRect(const StickerParams& p, std::array<float, 4>& rect) override {
    return sticker_->GetStickerViewRect(p, rect);
  }
  StickerState& GetStickers() override { return sticker_->GetStickers(); }
  const LogoFeatureImpl& GetLogoFeature() const { return *logo_; }

 protected:
  bool OnUpdateMediaTexture(const FrameTextures& frames, const cvn::MediaSampleTime& frameTime) override;
  void OnInit() override;
  void OnBeforeRender(const Viewport& viewport) override;

 private:
  std::shared_ptr<SphericalRenderObject> CreateObject(const RenderModelType& type, bool stabilizerEnabled,
                                                      int streamIndex);
  void RebuildObject(const RenderModelType& type, bool stabilizerEnabled);
  void AddObject(const std::shared_ptr<SphericalRenderObject>& object);
  void ApplyFeatures();
  SphericalRenderObject* InactiveObject() const;

  std::shared_ptr<Kestrel::OrthographicCamera> camera_;
  int32_t useSecondStream_ = 0;
  std::shared_ptr<SphericalRenderObject> mainObject_;
  std::shared_ptr<SphericalRenderObject> secondObject_;
  // Kept across type updates that leave their settings unchanged.
  StreamStitching mainStitching_;
  StreamStitching secondStitching_;
  std::shared_ptr<Kestrel::RenderObjectGroup> objectGroup_;
  int32_t facing_;
  glm::mat4 sphereRotation_{1.0f};
  CameraRefusals refusals_{"plane-stitching model"};
  std::unique_ptr<StabilizerFeatureImpl> stabilizer_;
  std::unique_ptr<LogoFeatureImpl> logo_;
  std::unique_ptr<StickerFeatureImpl> sticker_;
  std::unique_ptr<SphereRotateController> sphereRotate_;
  bool started_ = false;
  int32_t lastStabilizerChange_ = -1;
  Kestrel::InteractionDispatcher* dispatcher_ = nullptr;
};

}  // namespace olmrender
