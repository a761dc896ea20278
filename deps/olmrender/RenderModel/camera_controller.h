// The interactive camera of the sphere view: drags turn it, flings keep it
// turning, the wheel and pinches change the field of view and distance
// together (a pinch left outside the limits springs back), and view modes
// set a pose with its limits, gliding there when animated. Listeners hear
// of each change with its reason. Input and per-frame updates hold the
// controller mutex, released around every callback. A view mode, limits,
// transform or animation no view is drawn with is refused and logged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include <glm/vec4.hpp>

#include "Engine/Control/Animator.h"
#include "Engine/Control/FlingScroller.h"
#include "Engine/Control/InteractionArea.h"
#include "RenderModel/base_camera_controller.h"
#include "RenderModel/sphere_view_mode.h"

namespace olmrender {

enum class TransformReason : int32_t { kViewModeTransition = 0, kAnimation = 1, kInteraction = 2 };

class CameraController : public BaseCameraController, public Kestrel::InteractionArea {
 public:
  using ZoomAnimator = Kestrel::Animator<std::tuple<float, float>>;                   // fov, distance
  using TransformAnimator = Kestrel::Animator<std::tuple<float, float, float, float>>;  // yaw, pitch, distance, fov
  using TransformListener = std::function<void(CameraController&, TransformReason)>;
  using EventFilter = std::function<bool(const Kestrel::InputEvent&)>;

  explicit CameraController(const SphereViewMode& mode);
  ~CameraController() override;

  void OnInputEvent(const Kestrel::InputEvent& event) override;
  void Activate() override { active_ = true; }
  void DeActivate() override { active_ = false; }
  bool IsActive() override { return active_; }
  void Update() override;

  void SetViewMode(const SphereViewMode& mode, bool applyYaw);
  int32_t GetViewModeType() const { return viewModeType_; }
  const std::shared_ptr<SphereViewMode>& GetCustomViewMode() const { return customViewMode_; }
  // Takes over a started animator of (yaw, pitch, distance, fov).
  void Animate(const TransformAnimator& animator);
  // fov, distance, pitch, yaw.
  void SetTransform(const glm::vec4& transform);
  glm::vec4 GetTransform() const { return {GetFov(), GetDistance(), GetPitch(), GetYaw()}; }
  // (min pitch, max pitch, min fov, max fov), (min distance, max distance, min yaw, max yaw).
  void SetLimits(const glm::vec4& angles, const glm::vec4& ranges);
  std::pair<glm::vec4, glm::vec4> GetLimits() const { return {angleLimits_, rangeLimits_}; }

  void StopFling() { scroller_.Stop(); }
  void ResetZoomAnimation() { zoomAnimator_ = ZoomAnimator(); }
  void ResetTransformAnimation() { transformAnimator_ = TransformAnimator(); }
  void StopAnimations();
  bool IsZoomAnimating() const { return zoomAnimator_.IsRunning(); }
  bool IsTransformAnimating() const { return transformAnimator_.IsRunning(); }

  void SetTransformListener(TransformListener listener);
  void SetTransformListener(std::function<void(CameraController&)> listener);
  void ClearTransformListener();
  void SetEventFilter(EventFilter filter);
  void ClearEventFilter();
  int AddUpdateListener(std::function<void()> listener);
  void RemoveUpdateListener(int id);

  bool IsViewModeChanging() const { return modeChanging_; }
  // Radians of turn per pixel of drag at the current fov and distance.
  float GetRotateSensitivity() const;

 private:
  // Ranges of numbers, each first end not above its second.
  static bool AreLimits(const glm::vec4& angles, const glm::vec4& ranges);
  // A mode whose pose and limits a view is drawn with; logged when not.
  bool IsUsable(const SphereViewMode& mode);
  bool Process(const Kestrel::InputEvent& event);
  void ClampPitchAndYaw();
  void Notify(std::unique_lock<std::recursive_mutex>& lock, TransformReason reason);

  bool active_ = true;
  glm::vec4 angleLimits_{0.0f};
  glm::vec4 rangeLimits_{0.0f};
  float lastFlingX_ = 0.0f, lastFlingY_ = 0.0f;
  bool lastFlingRecorded_ = false;
  Kestrel::FlingScroller scroller_;
  bool pinching_ = false;
  float pinchStartFov_ = 0.0f, pinchStartDistance_ = 0.0f;
  ZoomAnimator zoomAnimator_;
  float overRange_ = 1.05f, underRange_ = 0.4f;
  bool modeTransition_ = false;
  TransformAnimator transformAnimator_;
  TransformListener transformListener_;
  EventFilter eventFilter_;
  std::vector<std::pair<int, std::function<void()>>> updateListeners_;
  int nextListenerId_ = 0;
  int32_t viewModeType_ = SphereViewMode::kCustom;
  std::shared_ptr<SphereViewMode> customViewMode_;
  bool modeChanging_ = false;
};

}  // namespace olmrender
