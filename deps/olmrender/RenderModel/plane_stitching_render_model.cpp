/*
 * Runs one flat panorama object per video stream and keeps its turn, features and stitching in
 * step with the model type. OnInit and UpdateModel build the objects and finish with
 * ApplyFeatures, which hangs the features on the shared object group and replays the last frame.
 * An incoming frame decides which object is active, fills it and hides the other; rendering then
 * sets viewport sizes and refreshes the logo. The sphere rotation and facing are stored here and
 * pushed to the objects and the logo on a change, so objects made later receive the same turn.
 */
#include "RenderModel/plane_stitching_render_model.h"

#include <cmath>
#include <sstream>
#include <string>

extern "C" {
#include <libavutil/frame.h>
}

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/quaternion.hpp>

#include "Base/FrameTextureData.h"
#include "RenderObject/Equirectangular/equi_render_object.h"
#include "RenderObject/Equirectangular/mercator_plane_render_object.h"
#include "RenderObject/Fisheye/DynamicStitchDoubleFisheyeStitchObject.h"
#include "RenderObject/Fisheye/fisheye_render_object.h"
#include "Util/sphere_rotate_controller.h"
#include "llog/llog.h"
#include "llog/performance_tracking.h"

namespace olmrender {

PlaneStitchingRenderModel::PlaneStitchingRenderModel(const RenderModelType& type)
    : RenderModel(type),
      camera_(std::make_shared<Kestrel::OrthographicCamera>()),
      facing_(type.GetDefaultFacing()),
      stabilizer_(std::make_unique<StabilizerFeatureImpl>()),
      logo_(std::make_unique<LogoFeatureImpl>(0, type.GetDefaultFacing())),
      sticker_(std::make_unique<StickerFeatureImpl>(this, 0)),
      sphereRotate_(std::make_unique<SphereRotateController>(this)) {
  // Dragging starts switched off; EnableSphereRotate turns it on.
  sphereRotate_->DeActivate();
  LLOG(INFO) << "create plane stitch render model " << static_cast<const void*>(this) << ", type info: ";
  modelType_.PrintInfo();
  // A virtual call made in a constructor runs this class's own SupportModel, even when a derived
  // class is being built.
  CHECK(SupportModel(type)) << type.ToString();
  camera_->SetPosition(glm::vec3(0, 0, 100));
}

PlaneStitchingRenderModel::~PlaneStitchingRenderModel() {
  LLOG(INFO) << "destroy plane stitch render model";
  // The features go first, while the group and scene they were attached to still exist. The group
  // is null if OnInit never ran.
  sphereRotate_.reset();
  sticker_.reset();
  logo_.reset();
  stabilizer_.reset();
  if (objectGroup_) scene_.RemoveChild(objectGroup_);
}

// Accepts the whole run of codes between the two constants, so their numeric order matters.
// Passing here does not mean that an object can be made: CanDraw is stricter and also asks the
// fisheye factory.
bool PlaneStitchingRenderModel::SupportModel(const RenderModelType& type) const {
  const int32_t code = type.GetType();
  return code >= RenderModelType::PLANE_STITCHING && code <= RenderModelType::PLANE_MERCATOR;
}

bool PlaneStitchingRenderModel::CanDraw(const RenderModelType& type) {
  const int32_t code = type.GetType();
  if (code == RenderModelType::PLANE_EQUIRECTANGULAR || code == RenderModelType::PLANE_MERCATOR) return true;
  return (code == RenderModelType::PLANE_STITCHING || code == RenderModelType::PLANE_FISHEYE_DEWARP) &&
         FisheyeRenderObject::CanCreate(type);
}

// RenderScene compares this with the textures it holds. A request for the second stream falls back
// to the main object if there is no second one, and 1 is returned while there is no object at all.
int32_t PlaneStitchingRenderModel::RequiredTextureCount(bool useSecStream) const {
  const SphericalRenderObject* object = useSecStream && secondObject_ ? secondObject_.get() : mainObject_.get();
  return object ? object->RequiredTextureCount() : 1;
}

SphericalRenderObject* PlaneStitchingRenderModel::ActiveObject() const {
  return useSecondStream_ && secondObject_ ? secondObject_.get() : mainObject_.get();
}

// Null without a second object, since the main one is then the active one and must not be hidden.
SphericalRenderObject* PlaneStitchingRenderModel::InactiveObject() const {
  if (!secondObject_) return nullptr;
  return useSecondStream_ ? mainObject_.get() : secondObject_.get();
}

glm::quat PlaneStitchingRenderModel::GetRotation() const {
  const SphericalRenderObject* object = ActiveObject();
  return object ? object->GetDrawnOrientation() : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
}

// Needs appContext_ and an up-to-date modelType_, because Equip reads both. Equirectangular input
// returns early: it has no lenses to stitch, so neither StreamStitching is involved. For fisheye
// input, stream index 1 uses secondStitching_ and other indices use mainStitching_, which outlive
// the object they equip. The result may be null.
std::shared_ptr<SphericalRenderObject> PlaneStitchingRenderModel::CreateObject(const RenderModelType& type,
                                                                               bool stabilizerEnabled,
                                                                               int streamIndex) {
  const auto logCreated = [&](const SphericalRenderObject* object) {
    LLOG(INFO) << "render model: " << static_cast<const void*>(this) << " create "
               << (streamIndex == 1 ? "secondary" : "main") << " object: " << AddressText(object);
  };
  const int32_t code = type.GetType();
  if (code == RenderModelType::PLANE_EQUIRECTANGULAR || code == RenderModelType::PLANE_MERCATOR) {
    std::shared_ptr<SphericalRenderObject> object = EquiRenderObject::CreateObject(type, streamIndex);
    logCreated(object.get());
    return object;
  }
  std::shared_ptr<FisheyeRenderObject> object = FisheyeRenderObject::CreateObject(type, stabilizerEnabled, streamIndex);
  logCreated(object.get());
  if (!object) return nullptr;
  (streamIndex == 1 ? secondStitching_ : mainStitching_)
      .Equip(*object, modelType_, appContext_, stabilizer_->GetStablizer());
  return object;
}

void PlaneStitchingRenderModel::AddObject(const std::shared_ptr<SphericalRenderObject>& object) {
  if (object) objectGroup_->AddChild(object);
}

// Called from SetAppContext after the scene has its context. The objects must exist before
// ApplyFeatures, which gives them their rotation.
void PlaneStitchingRenderModel::OnInit() {
  cvn::PerformanceTrackingObj timer("Init");
  objectGroup_ = std::make_shared<Kestrel::RenderObjectGroup>("PlaneStitchObjectGroup", glm::vec3(0, 1, 0));
  mainObject_ = CreateObject(modelType_, stabilizer_->StabilizerEnabled(), 0);
  AddObject(mainObject_);
  if (modelType_.IsSecStreamEnabled()) {
    secondObject_ = CreateObject(modelType_, stabilizer_->StabilizerEnabled(), 1);
    AddObject(secondObject_);
  }
  scene_.AddChild(objectGroup_);
  ApplyFeatures();
}

// Drops both old objects from the group before making new ones, so the old and new panoramas are
// never children together. Whether a second object comes back depends on modelType_, which
// UpdateModel has already replaced.
void PlaneStitchingRenderModel::RebuildObject(const RenderModelType& type, bool stabilizerEnabled) {
  cvn::PerformanceTrackingObj timer("RebuildObject");
  if (mainObject_) objectGroup_->RemoveChild(mainObject_);
  mainObject_.reset();
  if (secondObject_) {
    objectGroup_->RemoveChild(secondObject_);
    secondObject_.reset();
  }
  mainObject_ = CreateObject(type, stabilizerEnabled, 0);
  AddObject(mainObject_);
  if (modelType_.IsSecStreamEnabled()) {
    secondObject_ = CreateObject(type, stabilizerEnabled, 1);
    AddObject(secondObject_);
  }
}

// Brings freshly built objects to the model's current state. The frame is handed over last,
// because it makes the active object visible and places the logo for that frame's time.
void PlaneStitchingRenderModel::ApplyFeatures() {
  const glm::mat4 rotation = sphereRotation_ * RenderModelType::DefaultFacingToMatrix(facing_);
  if (mainObject_) mainObject_->SetSphereRotation(rotation);
  if (secondObject_) secondObject_->SetSphereRotation(rotation);
  if (stabilizer_->StabilizerEnabled()) stabilizer_->AttachTo(objectGroup_.get());
  logo_->AttachTo(objectGroup_.get());
  sticker_->SetParent(objectGroup_.get());
  logo_->SetTransform(GetLogoMatrix());
  RefeedLastFrame();
}

// Changes the type in place, once the model has a context. The image layout has to stay the same;
// the objects are rebuilt, while the features and the sphere rotation are kept.
void PlaneStitchingRenderModel::UpdateModel(const RenderModelType& type) {
  CHECK(IsInited());
  CHECK(SupportModel(type)) << type.ToString();
  CHECK(type.GetImageLayout() == modelType_.GetImageLayout())
      << " ImageLayout cannot be updated via UpdateModel()! Create new RenderModel instead.";
  LLOG(INFO) << "update model " << static_cast<const void*>(this) << ", info:\n ";
  type.PrintInfo();
  // Must precede the assignment to modelType_: both calls compare the old type with the new one to
  // decide what stitching state to drop.
  mainStitching_.ReleaseChanged(modelType_, type);
  secondStitching_.ReleaseChanged(modelType_, type);
  modelType_ = type;
  RebuildObject(type, stabilizer_->StabilizerEnabled());
  ApplyFeatures();
}

// Expects a non-empty list, which both callers in the base class ensure. Only the first entry's
// textures reach the object.
bool PlaneStitchingRenderModel::OnUpdateMediaTexture(const FrameTextures& frames,
                                                     const cvn::MediaSampleTime& frameTime) {
  started_ = true;
  // Without a second object this stays 0, so second-stream frames are then given to the main
  // object.
  useSecondStream_ = secondObject_ && IsSecondStreamFrame(frames) ? 1 : 0;
  SphericalRenderObject* active = ActiveObject();
  // A type whose offset does not carry its lenses has no object.
  if (!active) return false;
  // The object's answer: a refused frame is not reported as drawn.
  const bool taken = active->UpdateMediaTextures(frames.front(), frameTime);
  active->SetVisible(true);
  if (SphericalRenderObject* inactive = InactiveObject()) inactive->SetVisible(false);
  logo_->SetTransform(GetLogoMatrix());
  return taken;
}

// Each test rules out something the CPU path would not reproduce, and all of them come before any
// state is changed. The viewport must start at 0, 0 and match the picture's size exactly.
bool PlaneStitchingRenderModel::DrawOnCpu(const Viewport& viewport, AVFrame& rgba) {
  if (viewport[0] != 0.0f || viewport[1] != 0.0f || viewport[2] != static_cast<float>(rgba.width) ||
      viewport[3] != static_cast<float>(rgba.height))
    return false;
  if (!IsInited() || !GetPostFilters().empty() || !mainObject_ || ActiveObject() != mainObject_.get()) return false;
  auto* plane = dynamic_cast<DynamicStitchDoubleFisheyeStitchObject*>(mainObject_.get());
  if (!plane || !plane->IsVisible() || !plane->Children().empty()) return false;
  // Nothing else is drawn: no logo, sticker or second stream in the scene.
  if (scene_.Children().size() != 1 || scene_.Children().front() != objectGroup_) return false;
  // The second stream's object may stay in the group as long as it is hidden; any other child
  // means there is more to draw.
  for (const auto& child : objectGroup_->Children()) {
    if (child == mainObject_) continue;
    const auto* object = dynamic_cast<const Kestrel::RenderObject*>(child.get());
    if (child != secondObject_ || !object || object->IsVisible()) return false;
  }
  size_t textures = 0;
  for (const auto& frame : GetMediaTextureGroup()) textures += frame->GetTextureDataCount();
  if (textures != static_cast<size_t>(RequiredTextureCount(false))) return false;
  // The content has to fill the viewport. For example, 2:1 content fitted into 1000x1000 becomes
  // 1000x500 and is turned down here.
  if (GetContentViewport(viewport) != viewport) return false;
  // Repeats the preparation RenderScene does before a pass, so the plane sees the same viewport
  // size and logo state.
  OnBeforeRender(viewport);
  for (int i = 0; i < 4; ++i) scene_.viewport[i] = static_cast<int32_t>(viewport[i]);
  return plane->DrawOnCpu(camera_.get(), rgba);
}

// The objects get the size of the whole viewport, not of the fitted content rectangle. The logo is
// also moved here because the stabilizer can change between frames.
void PlaneStitchingRenderModel::OnBeforeRender(const Viewport& viewport) {
  const int w = static_cast<int>(viewport[2]), h = static_cast<int>(viewport[3]);
  if (mainObject_) mainObject_->SetViewportSize(w, h);
  if (secondObject_) secondObject_->SetViewportSize(w, h);
  if (IsStabilizerChanged()) logo_->SetTransform(GetLogoMatrix());
}

// Stores the number the stabilizer leaves in current, so each call is the reference for the next.
// An extra caller could use up a change that OnBeforeRender needs for the logo.
bool PlaneStitchingRenderModel::IsStabilizerChanged() {
  const std::shared_ptr<Stabilizer>& stabilizer = stabilizer_->GetStablizer();
  if (!stabilizer) return false;
  int32_t current = lastStabilizerChange_;
  const bool changed = stabilizer->IsChanged(lastStabilizerChange_, current);
  lastStabilizerChange_ = current;
  return changed;
}

// Read from right to left: the stabilizer's rotation acts first and the sphere rotation last. The
// result depends on the current frame time, so it has to be computed again for each new frame.
glm::mat4 PlaneStitchingRenderModel::GetLogoMatrix() const {
  const cvn::MediaSampleTime time = GetCurrentFrameTime();
  return sphereRotation_ * RenderModelType::DefaultFacingToMatrix(facing_) * stabilizer_->GetOrientationMatrix(time) *
         stabilizer_->GetStabilizerMatrix(time);
}

// Passes the stabilizer to the stitching of both streams as well, so existing objects need no
// rebuild. Setting a different one after the first frame is allowed but logged.
void PlaneStitchingRenderModel::SetStablizer(const std::shared_ptr<Stabilizer>& stabilizer) {
  LLOG(INFO) << "model: " << static_cast<const void*>(this) << ", set stabilizer: " << AddressText(stabilizer.get());
  if (started_ && stabilizer != stabilizer_->GetStablizer())
    LLOG(INFO) << "tip:usually,shouldn't set stabilizer after render model started,only if you generate video based "
                  "on pictures";
  stabilizer_->SetStablizer(stabilizer);
  mainStitching_.SetStabilizer(stabilizer);
  secondStitching_.SetStabilizer(stabilizer);
}

void PlaneStitchingRenderModel::EnableSphereRotate() { sphereRotate_->Activate(); }
void PlaneStitchingRenderModel::DisableSphereRotate() { sphereRotate_->DeActivate(); }

// The model keeps ownership of the controller it registers, so pair this with DetachInteraction
// while the model is alive.
void PlaneStitchingRenderModel::AttachInteraction(Kestrel::InteractionDispatcher* dispatcher) {
  dispatcher_ = dispatcher;
  if (dispatcher) dispatcher->AddDefaultInteractionArea(sphereRotate_.get());
}

void PlaneStitchingRenderModel::DetachInteraction(Kestrel::InteractionDispatcher* dispatcher) {
  dispatcher_ = nullptr;
  if (dispatcher) dispatcher->RemoveInteractionArea(sphereRotate_.get());
}

// The controller learns its area even when there is no dispatcher.
void PlaneStitchingRenderModel::AdjustInteraction(Kestrel::InteractionDispatcher* dispatcher, const glm::vec4& rect,
                                                  int32_t priority) {
  sphereRotate_->SetArea({rect.x, rect.y, rect.z, rect.w});
  if (dispatcher) dispatcher->AdjustInteractionArea(sphereRotate_.get(), rect, priority);
}

// With the camera's default window of -1 to 1, the ratio follows from the projection:
// equirectangular content is 2:1, or 1:1 when its equi type is 1. Any other window gives twice its
// width over its height, so a window 1 wide and 2 high gives 1.
float PlaneStitchingRenderModel::PreferredContentAspectRatio() const {
  if (camera_->GetLeft() == -1.0f && camera_->GetRight() == 1.0f && camera_->GetTop() == 1.0f &&
      camera_->GetBottom() == -1.0f) {
    if (modelType_.GetType() == RenderModelType::PLANE_EQUIRECTANGULAR)
      return modelType_.GetInputEquiType() == 1 ? 1.0f : 2.0f;
    if (modelType_.GetType() == RenderModelType::PLANE_MERCATOR) {
      // Mercator width is the longitude span in radians, a half or a full turn, in the same unit
      // as the height it is divided by. The latitude limit is clamped first because Mercator
      // height grows without bound towards the poles.
      const float w = modelType_.GetInputEquiType() == 1 ? 3.1415927f : 6.2831855f;
      return w / SphericalRenderObject::MercatorHeight(
                     MercatorPlaneRenderObject::ClampLatitudeLimit(modelType_.GetMaxVerticalAngle()));
    }
    return modelType_.GetOutputEquiType() == 1 ? 1.0f : 2.0f;
  }
  return 2.0f * std::fabs(camera_->GetRight() - camera_->GetLeft()) /
         std::fabs(camera_->GetTop() - camera_->GetBottom());
}

// Nothing is stored until the check passes, so a refused matrix leaves the objects and the logo as
// they were.
void PlaneStitchingRenderModel::SetSphereRotation(const glm::mat4& rotation) {
  if (!refusals_.Check(CameraRefusals::kSphereRotation, IsSphereTurn(rotation), [&rotation] {
        std::ostringstream os;
        os << "a sphere rotation of columns";
        for (int c = 0; c < 4; ++c)
          os << " (" << rotation[c][0] << ", " << rotation[c][1] << ", " << rotation[c][2] << ", " << rotation[c][3]
             << ")";
        os << ": it is no turn of numbers";
        return os.str();
      }))
    return;
  sphereRotation_ = rotation;
  const glm::mat4 m = rotation * RenderModelType::DefaultFacingToMatrix(facing_);
  if (mainObject_) mainObject_->SetSphereRotation(m);
  if (secondObject_) secondObject_->SetSphereRotation(m);
  logo_->SetTransform(GetLogoMatrix());
}

// The new turn is multiplied on the right, so it acts before the existing sphere rotation and
// after the facing. From (0, 0, -1) to (-1, 0, 0) it is a quarter turn about y. A zero vector
// normalizes to NaN, which SetSphereRotation refuses.
void PlaneStitchingRenderModel::RotateSphereBetween(const glm::vec3& a, const glm::vec3& b) {
  const glm::quat q = glm::rotation(glm::normalize(a), glm::normalize(b));
  SetSphereRotation(sphereRotation_ * glm::mat4_cast(q));
}

// Replaces the facing and keeps the sphere rotation, which is applied after it.
void PlaneStitchingRenderModel::SetFacing(int32_t facing) {
  facing_ = facing;
  const glm::mat4 m = sphereRotation_ * RenderModelType::DefaultFacingToMatrix(facing);
  if (mainObject_) mainObject_->SetSphereRotation(m);
  if (secondObject_) secondObject_->SetSphereRotation(m);
  logo_->SetTransform(GetLogoMatrix());
}

// Turns the fractions into a polar angle from +y and an angle around y, then undoes the sphere's
// turn. With no turn, the centre (0.5, 0.5) gives theta = pi/2 and phi = pi, hence (0, 0, -1), and
// (0.25, 0.5) gives (-1, 0, 0). The w of 0 keeps any translation out.
bool PlaneStitchingRenderModel::ViewPointToSpherePos(const glm::vec2& viewPoint, glm::vec3& spherePos) {
  CHECK(ActiveObject() != nullptr) << "Init MUST be called before.";
  const SphericalRenderObject* object = ActiveObject();
  const float theta = viewPoint.y * 3.1415927f, phi = viewPoint.x * 6.2831855f;
  const glm::vec4 d(-std::sin(phi) * std::sin(theta), std::cos(theta), std::cos(phi) * std::sin(theta), 0.0f);
  spherePos = glm::vec3(glm::inverse(object->GetSphereRotation()) * d);
  return true;
}

// The inverse of ViewPointToSpherePos. The length of spherePos does not matter, since only ratios
// enter atan2.
bool PlaneStitchingRenderModel::SpherePosToViewPoint(const glm::vec3& spherePos, glm::vec2& viewPoint) {
  CHECK(ActiveObject() != nullptr) << "Init MUST be called before.";
  const SphericalRenderObject* object = ActiveObject();
  const glm::vec4 q = object->GetSphereRotation() * glm::vec4(spherePos, 0.0f);
  const float theta = std::atan2(std::sqrt(q.x * q.x + q.z * q.z), q.y);
  float phi = std::atan2(-q.x, q.z);
  // atan2 returns -pi to pi, while u must run from 0 to 1. With no turn, (1, 0, 0) gives phi =
  // -pi/2, which becomes 3pi/2 and u = 0.75.
  if (phi < 0.0f) phi += 6.2831855f;
  viewPoint = glm::vec2(phi / 6.2831855f, theta / 3.1415927f);
  return true;
}

}  // namespace olmrender
