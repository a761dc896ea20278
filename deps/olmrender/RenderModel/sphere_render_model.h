// Footage on the inside of the unit sphere seen through a perspective camera
// that its camera controller steers: an equirectangular picture (type 3) or
// fisheye lenses (types 2 and 4, by the fisheye objects: lens model or
// stitch maps, and the point-of-view spheres). Owns the camera, the
// controller, one object per video stream and the logo, sticker and
// stabiliser features.
#pragma once

#include <cstdint>
#include <memory>
#include <thread>

#include "Engine/Base/FovCamera.h"
#include "Engine/Control/InteractionDispatcher.h"
#include "RenderModel/base_camera_controller.h"
#include "RenderModel/feature_impls.h"
#include "RenderModel/fisheye_object_stitching.h"
#include "RenderModel/render_model.h"
#include "RenderModel/render_model_features.h"

namespace olmrender {

class SphericalObjectController;
class SphericalRenderObject;

// Expects OnInit before UpdateModel or any frame, as both check for it. Features are reached
// through the interfaces it inherits, most of them forwarded to the feature members.
class SphereRenderModel : public RenderModel,
                          public LogoFeature,
                          public StabilizerFeature,
                          public StickerFeature,
                          public SphereSceneFeature,
                          public FacingControlFeature {
 public:
  // The interactive controller of the normal view mode.
  explicit SphereRenderModel(const RenderModelType& type);
  // The controller must not be null. With interactive false it is never registered with a
  // dispatcher, even if it is an interaction area.
  SphereRenderModel(const RenderModelType& type, std::shared_ptr<BaseCameraController> controller, bool interactive);
  ~SphereRenderModel() override;

  // Type 3, and types 2 and 4 where their lens object can be made (logged otherwise).
  static bool CanDraw(const RenderModelType& type);

  // Builds new render objects, so raw pointers from ActiveObject or InactiveObject must not be
  // kept across this call.
  void UpdateModel(const RenderModelType& type) override;
  bool SupportModel(const RenderModelType& type) const override;
  int32_t RequiredTextureCount(bool useSecStream) const override;
  std::shared_ptr<Kestrel::Camera> GetCamera() override { return camera_; }
  // The content model in which OnBeforeRender makes the aspect follow the viewport.
  int32_t DefaultContentModel() const override { return 10; }
  float PreferredContentAspectRatio() const override;
  glm::quat GetRotation() const override;

  // Returns the member itself. Assigning through this reference would skip the dispatcher, gyro
  // filter and facing steps of SetCameraController.
  std::shared_ptr<BaseCameraController>& GetCameraController() { return cameraController_; }
  void SetCameraController(const std::shared_ptr<BaseCameraController>& controller);
  // The dispatcher is not owned and must stay alive until DetachInteraction or a later attach
  // replaces it.
  void AttachInteraction(Kestrel::InteractionDispatcher* dispatcher);
  void DetachInteraction(Kestrel::InteractionDispatcher* dispatcher);
  void AdjustInteraction(Kestrel::InteractionDispatcher* dispatcher, const glm::vec4& rect, int32_t priority);
  // Owned by the model; null before OnInit or if the object could not be made.
  SphericalRenderObject* ActiveObject() const;
  SphericalRenderObject* InactiveObject() const;
  bool IsStabilizerChanged();

  // LogoFeature
  void SetLogoMode(int32_t mode) override { logo_->SetLogoMode(mode); }
  void SetLogoSize(float size) override { logo_->SetLogoSize(size); }
  void SetLogoDirection(const glm::vec3& d) override { logo_->SetLogoDirection(d); }
  void SetLogoImage(const std::shared_ptr<ImageAsset>& image) override { logo_->SetLogoImage(image); }
  const LogoSettings& GetLogoSettings() const override { return logo_->GetLogoSettings(); }
  // StabilizerFeature
  void SetStablizer(const std::shared_ptr<Stabilizer>& stabilizer) override;
  // A writable reference, so a caller switches the feature without any hook running. Objects take
  // the flag when they are built, while OnBeforeRender reads it again as it draws.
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
  // SphereSceneFeature
  bool ViewPointToSpherePos(const glm::vec2& viewPoint, glm::vec3& spherePos) override;
  bool SpherePosToViewPoint(const glm::vec3& spherePos, glm::vec2& viewPoint) override;
  // FacingControlFeature
  void SetFacing(int32_t facing) override;
  int32_t GetFacing() const override { return facing_; }

  const LogoFeatureImpl& GetLogoFeature() const { return *logo_; }

 protected:
  bool OnUpdateMediaTexture(const FrameTextures& frames, const cvn::MediaSampleTime& frameTime) override;
  void OnInit() override;
  void OnBeforeRender(const Viewport& viewport) override;

 private:
  // Object and stitching have separate lifetimes: a rebuild replaces the object, while the
  // stitching stays and drops just what ReleaseChanged finds to differ between the types.
  struct ObjectSet {
    std::shared_ptr<SphericalRenderObject> object;
    StreamStitching stitching;
  };

  std::shared_ptr<SphericalRenderObject> CreateObject(const RenderModelType& type, bool stabilizerEnabled,
                                                      int streamIndex);
  void RebuildObject(const RenderModelType& type, bool stabilizerEnabled);
  void ApplyFeatures();
  void AddToGroup(const std::shared_ptr<SphericalRenderObject>& object);
  bool IsInteractiveArea() const;

  std::shared_ptr<Kestrel::PerspectiveCamera> camera_;
  std::shared_ptr<BaseCameraController> cameraController_;
  bool interactive_;
  // Used as a flag, 0 or 1, set by each non-empty frame.
  int32_t useSecondStream_ = 0;
  ObjectSet main_;
  // Its object stays null unless the type enables the second stream.
  ObjectSet second_;
  // Parent of both objects and of the features; made in OnInit and kept until destruction.
  std::shared_ptr<Kestrel::RenderObjectGroup> objectGroup_;
  std::unique_ptr<StabilizerFeatureImpl> stabilizer_;
  std::unique_ptr<LogoFeatureImpl> logo_;
  std::unique_ptr<StickerFeatureImpl> sticker_;
  // Bound to the main object, so it is made again whenever that object is.
  std::shared_ptr<SphericalObjectController> objectController_;
  int32_t facing_;
  // Set by a frame and cleared by the next draw, so several redraws of one frame update the
  // controller once.
  bool textureUpdated_ = false;
  // Never goes back to false; it just decides whether a late stabiliser change is logged.
  bool started_ = false;
  // Mark of the last stabiliser change seen, shared by OnBeforeRender and IsStabilizerChanged.
  int32_t lastStabilizerChange_ = -1;
  Kestrel::InteractionDispatcher* dispatcher_ = nullptr;
  std::thread::id stabilizerThread_;
  // Tells whether stabilizerThread_ holds a real id, as a default thread id stands for no thread.
  bool stabilizerThreadKnown_ = false;
};

}  // namespace olmrender
