/*
 * Builds one sphere object per video stream under a shared group, gives each incoming frame to the
 * object of its stream and hides the other object. OnInit makes the objects and UpdateModel makes
 * them anew for another type; both then attach the features to the group and feed the last frame
 * again. Before a draw, a stabiliser change or a new frame is passed on to the logo and the camera
 * controller, and the controller then sets up the camera. The model type, facing and stabiliser
 * are kept here so that objects and controllers made later can be given them.
 */
#include "RenderModel/sphere_render_model.h"

#include <cmath>
#include <functional>

#include "Base/FrameTextureData.h"
#include "RenderModel/camera_controller.h"
#include "RenderObject/Equirectangular/equi_render_object.h"
#include "RenderObject/Fisheye/fisheye_render_object.h"
#include "Stabilization/sequence_stabilizer.h"
#include "Util/spherical_object_controller.h"
#include "llog/llog.h"
#include "llog/performance_tracking.h"

namespace olmrender {
namespace {

// The two types drawn by FisheyeRenderObject. CanDraw has to ask that class about them, while the
// equirectangular type needs no such question.
bool IsFisheyeSphere(int32_t code) {
  return code == RenderModelType::SPHERE_STITCHING || code == RenderModelType::SPHERE_FISHEYE_DEWARP;
}

// Index 1 is the second stream and any other index reads as main, the same split CreateObject uses
// to choose a stitching set.
const char* StreamName(int streamIndex) { return streamIndex == 1 ? "secondary" : "main"; }

}  // namespace

SphereRenderModel::SphereRenderModel(const RenderModelType& type)
    : SphereRenderModel(type, std::make_shared<CameraController>(SphereViewMode::OfType(SphereViewMode::kNormal, false)),
                        true) {}

// Takes ownership of the controller. The sticker feature is given a raw pointer to this model, so
// it must not outlive the model.
SphereRenderModel::SphereRenderModel(const RenderModelType& type, std::shared_ptr<BaseCameraController> controller,
                                     bool interactive)
    : RenderModel(type),
      camera_(std::make_shared<Kestrel::PerspectiveCamera>(1.5707964f, 1.33333f, "PerspectiveCamera",
                                                           glm::vec3(0, 1, 0))),
      cameraController_(std::move(controller)),
      interactive_(interactive),
      stabilizer_(std::make_unique<StabilizerFeatureImpl>()),
      logo_(std::make_unique<LogoFeatureImpl>(1, type.GetDefaultFacing())),
      sticker_(std::make_unique<StickerFeatureImpl>(this, 1)),
      facing_(type.GetDefaultFacing()) {
  LLOG(INFO) << "create SphereRenderModel: " << static_cast<const void*>(this) << ", type info: ";
  modelType_.PrintInfo();
  // The parameter was moved from in the initialiser list and is empty by now, so the member is
  // tested, before its first use below.
  CHECK(cameraController_ != nullptr);
  // During construction this resolves to SupportModel of this class, even when a derived model is
  // being built.
  CHECK(SupportModel(type));
  cameraController_->SetFacingRotation(RenderModelType::DefaultFacingToQuat(facing_));
}

// Lets go of users before what they use: the features were given raw pointers to the group or to
// this model, so they are reset before the group, and the group before the objects and the camera.
SphereRenderModel::~SphereRenderModel() {
  LLOG(INFO) << "destroy SphereRenderModel: " << static_cast<const void*>(this);
  objectController_.reset();
  sticker_.reset();
  logo_.reset();
  stabilizer_.reset();
  // The scene belongs to the base class and is still there after this body, so the group is taken
  // out by hand. A model destroyed before OnInit has no group.
  if (objectGroup_) scene_.RemoveChild(objectGroup_);
  objectGroup_.reset();
  second_ = ObjectSet();
  main_ = ObjectSet();
  cameraController_.reset();
  camera_.reset();
}

// Stricter than SupportModel, which looks at the type code alone. Being static, it can be asked
// before a model is constructed.
bool SphereRenderModel::CanDraw(const RenderModelType& type) {
  if (type.GetType() == RenderModelType::SPHERE_EQUIRECTANGULAR) return true;
  return IsFisheyeSphere(type.GetType()) && FisheyeRenderObject::CanCreate(type);
}

bool SphereRenderModel::SupportModel(const RenderModelType& type) const {
  const int32_t code = type.GetType();
  return code == RenderModelType::SPHERE_STITCHING || code == RenderModelType::SPHERE_EQUIRECTANGULAR ||
         code == RenderModelType::SPHERE_FISHEYE_DEWARP;
}

// A question about the second stream falls back to the main object when there is no second one.
// With no object at all, as before OnInit, the answer is 1.
int32_t SphereRenderModel::RequiredTextureCount(bool useSecStream) const {
  const SphericalRenderObject* object = useSecStream && second_.object ? second_.object.get() : main_.object.get();
  return object ? object->RequiredTextureCount() : 1;
}

// Tests the second object as well as the flag, because the flag keeps the stream of the last
// frame: after a rebuild without a second stream it may still be 1, and the main object is then
// returned. Null when the main object could not be made.
SphericalRenderObject* SphereRenderModel::ActiveObject() const {
  return useSecondStream_ && second_.object ? second_.object.get() : main_.object.get();
}

// Null with a single stream, as there is then no other object to hide.
SphericalRenderObject* SphereRenderModel::InactiveObject() const {
  if (!second_.object) return nullptr;
  return useSecondStream_ ? main_.object.get() : second_.object.get();
}

// Without an object the answer is the identity rotation; glm's constructor takes w first.
glm::quat SphereRenderModel::GetRotation() const {
  const SphericalRenderObject* object = ActiveObject();
  return object ? object->GetDrawnOrientation() : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
}

// Chooses the class by modelType_, not by the argument, so modelType_ must already hold the new
// type when this runs; UpdateModel assigns it before rebuilding. The result can be null, which
// callers store as it is and AddToGroup skips.
std::shared_ptr<SphericalRenderObject> SphereRenderModel::CreateObject(const RenderModelType& type,
                                                                       bool stabilizerEnabled, int streamIndex) {
  CHECK(SupportModel(type));
  const auto logCreated = [&](const void* object) {
    LLOG(INFO) << "render model: " << static_cast<const void*>(this) << " create " << StreamName(streamIndex)
               << " object: " << AddressText(object);
  };
  if (modelType_.GetType() == RenderModelType::SPHERE_EQUIRECTANGULAR) {
    std::shared_ptr<SphericalRenderObject> object = EquiRenderObject::CreateObject(type, streamIndex);
    logCreated(object.get());
    return object;
  }
  std::shared_ptr<FisheyeRenderObject> object = FisheyeRenderObject::CreateObject(type, stabilizerEnabled, streamIndex);
  logCreated(object.get());
  // Equip below dereferences the object, so a failed creation has to leave here.
  if (!object) return nullptr;
  (streamIndex == 1 ? second_ : main_).stitching.Equip(*object, modelType_, appContext_, stabilizer_->GetStablizer());
  return object;
}

void SphereRenderModel::AddToGroup(const std::shared_ptr<SphericalRenderObject>& object) {
  if (object) objectGroup_->AddChild(object);
}

// The group comes first because AddToGroup uses it without a test. The features come last, since
// ApplyFeatures attaches them to the finished group.
void SphereRenderModel::OnInit() {
  cvn::PerformanceTrackingObj timer("SphereRenderModel::OnInit");
  objectGroup_ = std::make_shared<Kestrel::RenderObjectGroup>("SphereRenderObjectGroup", glm::vec3(0, 1, 0));
  main_.object = CreateObject(modelType_, stabilizer_->StabilizerEnabled(), 0);
  AddToGroup(main_.object);
  objectController_ = std::make_shared<SphericalObjectController>(main_.object);
  if (modelType_.IsSecStreamEnabled()) {
    second_.object = CreateObject(modelType_, stabilizer_->StabilizerEnabled(), 1);
    AddToGroup(second_.object);
  }
  scene_.AddChild(objectGroup_);
  ApplyFeatures();
}

// Replaces the objects but keeps the group, so the group stays in the scene and the features'
// parent pointer stays valid. The stitching sets are not touched here; CreateObject equips the new
// fisheye objects from them.
void SphereRenderModel::RebuildObject(const RenderModelType& type, bool stabilizerEnabled) {
  cvn::PerformanceTrackingObj timer("RebuildObject for type: " + type.ToString());
  // RemoveChild needs the old pointer, so it comes before the reset. Otherwise the group would go
  // on holding the old object beside the new one.
  if (main_.object) objectGroup_->RemoveChild(main_.object);
  main_.object.reset();
  if (second_.object) objectGroup_->RemoveChild(second_.object);
  second_.object.reset();
  main_.object = CreateObject(type, stabilizerEnabled, 0);
  AddToGroup(main_.object);
  objectController_ = std::make_shared<SphericalObjectController>(main_.object);
  if (modelType_.IsSecStreamEnabled()) {
    second_.object = CreateObject(type, stabilizerEnabled, 1);
    AddToGroup(second_.object);
  }
}

// Runs after the objects are built, at start and after each rebuild. The last frame is fed again
// at the end because new objects have not been given a frame yet.
void SphereRenderModel::ApplyFeatures() {
  if (stabilizer_->StabilizerEnabled()) stabilizer_->AttachTo(objectGroup_.get());
  logo_->AttachTo(objectGroup_.get());
  sticker_->SetParent(objectGroup_.get());
  RefeedLastFrame();
}

// Needs an initialised model and an unchanged image layout; a breach of either is a fatal check.
void SphereRenderModel::UpdateModel(const RenderModelType& type) {
  CHECK(IsInited());
  CHECK(SupportModel(type)) << type.ToString();
  CHECK(type.GetImageLayout() == modelType_.GetImageLayout())
      << " ImageLayout cannot be updated via UpdateModel()! Create new RenderModel instead.";
  LLOG(INFO) << "update model " << static_cast<const void*>(this) << ", info:\n ";
  type.PrintInfo();
  // Compares the old type with the new one, so it must run before modelType_ is overwritten.
  main_.stitching.ReleaseChanged(modelType_, type);
  second_.stitching.ReleaseChanged(modelType_, type);
  modelType_ = type;
  RebuildObject(type, stabilizer_->StabilizerEnabled());
  ApplyFeatures();
}

// Returns false when there is no frame or no object to take it; otherwise the active object's own
// result. Only the first entry of the frames is handed to the object.
bool SphereRenderModel::OnUpdateMediaTexture(const FrameTextures& frames, const cvn::MediaSampleTime& frameTime) {
  textureUpdated_ = true;
  started_ = true;
  CHECK(IsInited());
  if (frames.empty()) return false;
  // The conditional binds last: the flag is 1 only if a second object exists and the frame is of
  // the second stream. It must be set before ActiveObject and InactiveObject are asked, as both
  // read it.
  useSecondStream_ = second_.object && IsSecondStreamFrame(frames) ? 1 : 0;
  SphericalRenderObject* active = ActiveObject();
  // A type whose object could not be made draws nothing.
  if (!active) return false;
  const bool result = active->UpdateMediaTextures(frames.front(), frameTime);
  active->SetVisible(true);
  // The two objects share one group, so the one whose stream has no current frame is hidden or
  // both would be drawn.
  if (SphericalRenderObject* inactive = InactiveObject()) inactive->SetVisible(false);
  logo_->SetTransform(stabilizer_->GetStabilizerMatrix(GetCurrentFrameTime()));
  return result;
}

// Both objects get the size, not just the visible one, so a change of stream needs no resize. The
// viewport holds its width at index 2 and its height at index 3.
void SphereRenderModel::OnBeforeRender(const Viewport& viewport) {
  const int w = static_cast<int>(viewport[2]), h = static_cast<int>(viewport[3]);
  if (main_.object) main_.object->SetViewportSize(w, h);
  if (second_.object) second_.object->SetViewportSize(w, h);
  // Follows the viewport only in this class's default content model. A 1920 by 1080 viewport gives
  // 1.7777778; a height of 0 is left out as it cannot be divided by.
  if (GetContentModel() == 10 && viewport[3] != 0.0f) {
    const float aspect = viewport[2] / viewport[3];
    if (std::fabs(aspect - cameraController_->GetAspect()) > 1e-6f) cameraController_->SetAspect(aspect);
  }
  bool changed = false;
  if (const std::shared_ptr<Stabilizer>& stabilizer = stabilizer_->GetStablizer()) {
    // Starts as the last seen mark, so the mark stays put if IsChanged leaves it unwritten.
    int32_t current = lastStabilizerChange_;
    changed = stabilizer->IsChanged(lastStabilizerChange_, current);
    lastStabilizerChange_ = current;
    if (changed) logo_->SetTransform(stabilizer_->GetStabilizerMatrix(GetCurrentFrameTime()));
  }
  // The controller's frame is updated for a new picture or a changed stabiliser, not on each
  // redraw, and only while an enabled sequence stabiliser is in use.
  if (changed || textureUpdated_) {
    const std::shared_ptr<Stabilizer>& stabilizer = stabilizer_->GetStablizer();
    if (stabilizer_->StabilizerEnabled() && stabilizer && stabilizer->AsSequenceStabilizer())
      cameraController_->UpdateFrame(GetCurrentFrameTime());
  }
  textureUpdated_ = false;
  // Comes last so that the aspect and frame set above already count in this draw.
  cameraController_->ApplyToCamera(*camera_);
}

// Without a point-of-view mode the controller's current aspect is used. The one other mode
// accepted here stretches 4:3 to 16:9, hence 16 / 9 = 1.7777778.
float SphereRenderModel::PreferredContentAspectRatio() const {
  using PovMode = RenderModelType::PovMode;
  if (modelType_.GetPovMode() == PovMode::NONE) return cameraController_->GetAspect();
  CHECK(modelType_.GetPovMode() == PovMode::ASPECT_4x3_TO_16x9);
  return 1.7777778f;
}

// Moves the same mark that OnBeforeRender compares against, so asking here is not a pure query.
bool SphereRenderModel::IsStabilizerChanged() {
  const std::shared_ptr<Stabilizer>& stabilizer = stabilizer_->GetStablizer();
  if (!stabilizer) return false;
  int32_t current = lastStabilizerChange_;
  const bool changed = stabilizer->IsChanged(lastStabilizerChange_, current);
  lastStabilizerChange_ = current;
  return changed;
}

// Hands one stabiliser to the feature and to both streams' stitching, so that they agree. A null
// pointer is passed on as well.
void SphereRenderModel::SetStablizer(const std::shared_ptr<Stabilizer>& stabilizer) {
  const std::thread::id self = std::this_thread::get_id();
  // The first caller's thread becomes the reference. A call from another thread is logged but
  // still carried out, and SetCameraController compares with the same id.
  if (!stabilizerThreadKnown_) {
    stabilizerThread_ = self;
    stabilizerThreadKnown_ = true;
  } else if (self != stabilizerThread_) {
    LLOG(WARNING) << "set stabilizer in multi thread";
  }
  if (started_ && stabilizer != stabilizer_->GetStablizer())
    LLOG(INFO) << "tip:usually,shouldn't set stabilizer after render model started,only if you generate video based "
                  "on pictures";
  LLOG(INFO) << "model: " << static_cast<const void*>(this) << ", set stabilizer: " << AddressText(stabilizer.get());
  stabilizer_->SetStablizer(stabilizer);
  main_.stitching.SetStabilizer(stabilizer);
  second_.stitching.SetStabilizer(stabilizer);
  // Only a sequence stabiliser has a gyro filter to give; for null or another kind the controller
  // is not called.
  if (SequenceStabilizer* sequence = stabilizer ? stabilizer->AsSequenceStabilizer() : nullptr)
    cameraController_->SetGyroFilter(sequence->GetGyroFilter());
}

bool SphereRenderModel::IsInteractiveArea() const {
  return interactive_ && dynamic_cast<Kestrel::InteractionArea*>(cameraController_.get()) != nullptr;
}

// Swaps the controller while carrying over what the old one had from this model: its place in the
// dispatcher, the gyro filter and the facing. Null and the current controller are refused with the
// old state intact.
void SphereRenderModel::SetCameraController(const std::shared_ptr<BaseCameraController>& controller) {
  if (stabilizerThreadKnown_ && std::this_thread::get_id() != stabilizerThread_)
    LLOG(ERROR) << "set stabilizer thread and set camera controller thread is not the same, stab id is: "
                << stabilizerThread_ << " camera id is: " << std::this_thread::get_id();
  if (!controller) {
    LLOG(ERROR) << "new camera controller is empty, please check your input";
    return;
  }
  if (controller == cameraController_) {
    LLOG(WARNING) << "new camera controller is the same with current camera controller";
    return;
  }
  // Done while cameraController_ is still the old one, since its area has to be removed by that
  // pointer. Either controller may lack an interaction area, so each cast is tested separately.
  if (dispatcher_ && interactive_) {
    if (auto* old = dynamic_cast<Kestrel::InteractionArea*>(cameraController_.get()))
      dispatcher_->RemoveInteractionArea(old);
    if (auto* area = dynamic_cast<Kestrel::InteractionArea*>(controller.get()))
      dispatcher_->AddDefaultInteractionArea(area);
  }
  const std::shared_ptr<Stabilizer>& stabilizer = stabilizer_->GetStablizer();
  if (SequenceStabilizer* sequence = stabilizer ? stabilizer->AsSequenceStabilizer() : nullptr)
    controller->SetGyroFilter(sequence->GetGyroFilter());
  controller->SetFacing(facing_);
  cameraController_ = controller;
}

// Remembers the dispatcher even if the present controller has no area, so that a later
// SetCameraController can register one that has.
void SphereRenderModel::AttachInteraction(Kestrel::InteractionDispatcher* dispatcher) {
  dispatcher_ = dispatcher;
  if (dispatcher && IsInteractiveArea())
    dispatcher->AddDefaultInteractionArea(dynamic_cast<Kestrel::InteractionArea*>(cameraController_.get()));
}

// Forgets the dispatcher first, so later controller swaps no longer touch it.
void SphereRenderModel::DetachInteraction(Kestrel::InteractionDispatcher* dispatcher) {
  dispatcher_ = nullptr;
  if (dispatcher && IsInteractiveArea())
    dispatcher->RemoveInteractionArea(dynamic_cast<Kestrel::InteractionArea*>(cameraController_.get()));
}

void SphereRenderModel::AdjustInteraction(Kestrel::InteractionDispatcher* dispatcher, const glm::vec4& rect,
                                          int32_t priority) {
  if (dispatcher && IsInteractiveArea())
    dispatcher->AdjustInteractionArea(dynamic_cast<Kestrel::InteractionArea*>(cameraController_.get()), rect,
                                      priority);
}

bool SphereRenderModel::ViewPointToSpherePos(const glm::vec2& viewPoint, glm::vec3& spherePos) {
  return cameraController_->ScreenPointToSphere(viewPoint, spherePos);
}

bool SphereRenderModel::SpherePosToViewPoint(const glm::vec3& spherePos, glm::vec2& viewPoint) {
  return cameraController_->SpherePointToScreen(spherePos, viewPoint);
}

// The value is stored as well as applied, because SetCameraController gives it to the next
// controller.
void SphereRenderModel::SetFacing(int32_t facing) {
  facing_ = facing;
  cameraController_->SetFacingRotation(RenderModelType::DefaultFacingToQuat(facing));
}

}  // namespace olmrender
