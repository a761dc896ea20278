/*
 * Turns input events and frame updates into changes of the base controller's yaw, pitch, field of
 * view and distance. An event is handled at once under the mutex, but motion that takes time (a
 * fling, the return of an overstretched pinch, a glide to a new pose) is merely started by an
 * event or a call and advances when Update runs, so Update has to be called every frame. Direct
 * setters such as SetTransform write the pose without telling the transform listener; events and
 * updates that report a change do tell it.
 */
#include "RenderModel/camera_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "Core/Time/Clock.h"
#include "llog/llog.h"

namespace olmrender {
namespace {

using Kestrel::InputEvent;

// A NaN v comes back as NaN, because both comparisons with it are false; callers that can produce
// one must test for it themselves.
float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

// Distance in pixels between the two touch points, first index the finger, second the axis.
float Span(const float (&p)[2][2]) { return std::hypot(p[0][0] - p[1][0], p[0][1] - p[1][1]); }

}  // namespace

// The pose is taken as the mode gives it and is not clamped to the mode's limits. IsUsable reads
// the base's projection, which is already initialised here because the base is constructed first.
CameraController::CameraController(const SphereViewMode& mode) {
  scroller_.SetFriction(0.015f);
  // A mode no view is drawn with leaves the controller as the default mode sets it.
  const SphereViewMode taken = IsUsable(mode) ? mode : SphereViewMode();
  angleLimits_ = taken.GetAngleLimits();
  rangeLimits_ = taken.GetRangeLimits();
  viewModeType_ = taken.GetType();
  SetPose(taken.GetYaw(), taken.GetPitch(), taken.GetRoll(), taken.GetDistance());
  SetFov(taken.GetFov());
  if (taken.GetType() == SphereViewMode::kCustom) customViewMode_ = std::make_shared<SphereViewMode>(taken);
}

CameraController::~CameraController() = default;

bool CameraController::AreLimits(const glm::vec4& angles, const glm::vec4& ranges) {
  return IsRange(angles.x, angles.y) && IsRange(angles.z, angles.w) && IsRange(ranges.x, ranges.y) &&
         IsRange(ranges.z, ranges.w);
}

// The distance is judged against the projection in force at the time of the call, as a mode brings
// a field of view but no p[2] or p[3] of its own.
bool CameraController::IsUsable(const SphereViewMode& mode) {
  const glm::vec4 pose = mode.GetPose();
  const glm::vec4 angles = mode.GetAngleLimits(), ranges = mode.GetRangeLimits();
  const CameraProjection& p = GetProjection();
  return refusals_.Check(
      CameraRefusals::kViewMode,
      IsCameraAngle(pose.x) && IsCameraAngle(pose.y) && IsCameraAngle(pose.z) && IsViewAngle(mode.GetFov()) &&
          IsSphereInView(pose.w, p[2], p[3]) && AreLimits(angles, ranges),
      [&] {
        std::ostringstream os;
        os << "a view mode of type " << mode.GetType() << " with fov " << mode.GetFov() << ", yaw " << pose.x
           << ", pitch " << pose.y << ", roll " << pose.z << ", distance " << pose.w << ", pitch range " << angles.x
           << " to " << angles.y << ", fov range " << angles.z << " to " << angles.w << ", distance range "
           << ranges.x << " to " << ranges.y << " and yaw range " << ranges.z << " to " << ranges.w
           << ": no view is drawn with it";
        return os.str();
      });
}

// The angle a is how much of the unit sphere, seen from its centre, the view spans: a ray at half
// the fov from a camera at distance d meets the sphere at fov/2 + asin(d * sin(fov/2)). Dividing
// by the same angle for fov pi/2 and distance 0.8125 (about 2.795) gives 0.002 radians per pixel
// there; at distance 0 the same fov gives about 0.00112. Zooming in therefore slows the drag.
float CameraController::GetRotateSensitivity() const {
  static const float kReference = static_cast<float>(2.0 * (M_PI / 4.0 + std::asin(0.8125 * std::sin(M_PI / 4.0))));
  const float fov = GetFov();
  float a = 2.0f * (fov / 2.0f + std::asin(GetDistance() * std::sin(fov / 2.0f)));
  // asin is NaN when d * sin(fov/2) exceeds 1, that is when the edge of the view misses the
  // sphere; pi stands in for the angle then.
  if (std::isnan(a)) a = 3.1415927f;
  return a / kReference * 0.002f;
}

// Applied after drags and fling steps. Poses set by modes, transforms and animations do not pass
// through here, so one outside the limits stays until the next drag or fling step.
void CameraController::ClampPitchAndYaw() {
  const float pitch = GetPitch();
  if (pitch < angleLimits_.x || pitch > angleLimits_.y) SetPitch(Clamp(pitch, angleLimits_.x, angleLimits_.y));
  const float yaw = GetYaw();
  if (yaw < rangeLimits_.z || yaw > rangeLimits_.w) SetYaw(Clamp(yaw, rangeLimits_.z, rangeLimits_.w));
}

// The lock must be held on entry and is held again on return. The listener is copied first, since
// it may be replaced or cleared while the mutex is free. The mutex is recursive and unlock gives
// up one level, so a thread that had already locked it outside still holds it during the callback.
// State read before the call may have changed after it.
void CameraController::Notify(std::unique_lock<std::recursive_mutex>& lock, TransformReason reason) {
  if (!transformListener_) return;
  TransformListener listener = transformListener_;
  lock.unlock();
  listener(*this, reason);
  lock.lock();
}

// Events arriving while a pinch springs back are dropped before the filter sees them. A filter
// that returns true consumes the event.
void CameraController::OnInputEvent(const InputEvent& event) {
  std::unique_lock<std::recursive_mutex> lock(mutex_);
  if (!active_ || zoomAnimator_.IsRunning()) return;
  if (eventFilter_) {
    EventFilter filter = eventFilter_;
    lock.unlock();
    if (filter(event)) return;
    lock.lock();
  }
  if (Process(event)) Notify(lock, TransformReason::kInteraction);
}

// Runs with the mutex held and returns whether the listener is to be told.
bool CameraController::Process(const InputEvent& event) {
  // Touching down during a fling catches the view: the press is used up by stopping the motion.
  if (scroller_.IsRunning() && (event.type == InputEvent::MouseButtonDown || event.type == InputEvent::TouchDown)) {
    scroller_.Stop();
    return true;
  }
  const float minFov = angleLimits_.z, maxFov = angleLimits_.w;
  const float minDistance = rangeLimits_.x, maxDistance = rangeLimits_.y;
  switch (event.type) {
    case InputEvent::Panning: {
      const float k = GetRotateSensitivity();
      AddYaw(k * event.touchMovement[0][0]);
      AddPitch(k * event.touchMovement[0][1]);
      ClampPitchAndYaw();
      return true;
    }
    case InputEvent::Fling: {
      float vx = event.flingVelocity[0], vy = event.flingVelocity[1];
      // A fling follows its stronger axis alone, the vertical one on a tie. A velocity of (5000,
      // 3000) becomes (5000, 0) here and (4000, 0) after the clamp below.
      if (std::fabs(vx) > std::fabs(vy))
        vy = 0.0f;
      else
        vx = 0.0f;
      const float cvx = Clamp(vx, -4000.0f, 4000.0f), cvy = Clamp(vy, -4000.0f, 4000.0f);
      const float x = event.flingUpPosition[0][0], y = event.flingUpPosition[0][1];
      scroller_.Fling(x, y, cvx, cvy, -100000.0f, 100000.0f, -100000.0f, 100000.0f);
      // Makes the next Update measure its first step from the scroller's start, not from where an
      // earlier fling ended.
      lastFlingRecorded_ = false;
      char line[160];
      std::snprintf(line, sizeof line,
                    "fling: position: %.2f, %.2f, vx: %.2f, vy: %.2f, clamped vx: %.2f, clamped vy: %.2f\n", x, y,
                    event.flingVelocity[0], event.flingVelocity[1], cvx, cvy);
      LLOG(INFO) << line;
      return true;
    }
    case InputEvent::MouseScroll: {
      // The distance follows the fov by taking the same fraction of its own range, whatever it was
      // before. With fov 0.5 to 1.5 and distance 0 to 1, one scroll unit at fov 1.0 gives fov 0.9,
      // t = 0.4 and distance 0.4.
      const float fov = Clamp(GetFov() - event.scroll[1] * 0.1f, minFov, maxFov);
      float distance = GetDistance();
      if (std::fabs(minDistance - maxDistance) > 1e-6f) {
        const float t = std::fabs(maxFov - minFov) > 1e-6f
                            ? (fov - minFov) / (maxFov - minFov)
                            : (distance - minDistance) / (maxDistance - minDistance) + 0.2f;
        distance = Clamp(minDistance + t * (maxDistance - minDistance), minDistance, maxDistance);
      }
      SetFov(fov);
      SetDistance(distance);
      return true;
    }
    // Later pinch events are measured from these start values, so rounding does not build up. A
    // pinch begun during a spring-back never gets here, and its remaining events are ignored
    // because pinching_ stays false.
    case InputEvent::PinchingStarted:
      pinching_ = true;
      pinchStartFov_ = GetFov();
      pinchStartDistance_ = GetDistance();
      return false;
    case InputEvent::Pinching: {
      if (!pinching_) return false;
      // The logarithm makes spreading and closing the fingers by the same factor opposite steps.
      // Doubling the span gives s = ln 2 / 6, about 0.116; with fov limits 0.5 to 1.5 the
      // stretched range is 0.2 to 1.575, so a start fov of 1.2 drops by 0.116 * 7.875 to about
      // 0.29. That is below 0.5 and springs back on release.
      const float s = std::log(Span(event.touchPosition) / Span(event.touchStartPosition)) / 6.0f;
      const float fovLo = underRange_ * minFov, fovHi = overRange_ * maxFov;
      const float distLo = underRange_ * minDistance, distHi = overRange_ * maxDistance;
      const float fov = Clamp(pinchStartFov_ - s * fovHi / fovLo, fovLo, fovHi);
      // 0 / 0 for an empty distance range: the clamp to [0, 0] keeps 0.
      const float d = pinchStartDistance_ - s * distHi / distLo;
      const float distance = std::isnan(d) ? distLo : Clamp(d, distLo, distHi);
      SetFov(fov);
      SetDistance(distance);
      return true;
    }
    case InputEvent::PinchingEnded:
    case InputEvent::PinchingCancelled: {
      pinching_ = false;
      const float fov = GetFov(), distance = GetDistance();
      const float fovTarget = Clamp(fov, minFov, maxFov), distTarget = Clamp(distance, minDistance, maxDistance);
      // Exact comparison works because Clamp returns a value inside the limits unchanged.
      if (fovTarget == fov && distTarget == distance) return false;
      // Runs from the overstretched values to the nearest limits. Nothing moves until the next
      // Update.
      zoomAnimator_.BeginWith(std::make_tuple(fov, distance));
      zoomAnimator_.Keyframe(1.0f, std::make_tuple(fovTarget, distTarget),
                             Kestrel::RefCounted::Create<Kestrel::DecelerateInterpolator>(1.0f));
      zoomAnimator_.SetDuration(300000);
      zoomAnimator_.Start();
      return true;
    }
    default:
      return false;
  }
}

void CameraController::Update() {
  std::unique_lock<std::recursive_mutex> lock(mutex_);
  // Works on a copy because the mutex is released around each callback, which may add or remove
  // listeners. One removed during this round is still called in it; one added waits for the next.
  const auto listeners = updateListeners_;
  for (const auto& entry : listeners) {
    if (!entry.second) continue;
    lock.unlock();
    entry.second();
    lock.lock();
  }
  bool changed = false;
  // The motions are applied in the order fling, zoom, transform. The transform writes absolute
  // values last, so it wins when several run together.
  if (scroller_.IsRunning()) {
    scroller_.Update();
    const float x = scroller_.GetCurrX(), y = scroller_.GetCurrY();
    const float px = lastFlingRecorded_ ? lastFlingX_ : scroller_.GetStartX();
    const float py = lastFlingRecorded_ ? lastFlingY_ : scroller_.GetStartY();
    const float k = GetRotateSensitivity();
    // Adds just the movement since the previous update, scaled by the current sensitivity, so the
    // fling builds on whatever the yaw and pitch are now.
    AddYaw(k * (x - px));
    AddPitch(k * (y - py));
    ClampPitchAndYaw();
    lastFlingX_ = x;
    lastFlingY_ = y;
    lastFlingRecorded_ = true;
    changed = true;
  } else {
    lastFlingRecorded_ = false;
  }
  const int64_t now = Kestrel::Clock::Now();
  if (zoomAnimator_.IsRunning()) {
    const auto v = zoomAnimator_.Evaluate(zoomAnimator_.Progress(now));
    SetFov(std::get<0>(v));
    SetDistance(std::get<1>(v));
    changed = true;
  }
  TransformReason reason = TransformReason::kInteraction;
  if (transformAnimator_.IsRunning()) {
    const auto v = transformAnimator_.Evaluate(transformAnimator_.Progress(now));
    SetYaw(std::get<0>(v));
    SetPitch(std::get<1>(v));
    SetFov(std::get<3>(v));
    SetDistance(std::get<2>(v));
    changed = true;
    // A spring-back or fling by itself counts as interaction; a running transform decides the
    // reason for the whole update.
    reason = modeTransition_ ? TransformReason::kViewModeTransition : TransformReason::kAnimation;
  }
  // Set ahead of Notify so that a listener asking IsViewModeChanging gets the answer for this
  // update.
  modeChanging_ = changed && modeTransition_;
  if (changed) Notify(lock, reason);
}

// Takes no lock itself, so a caller sharing the controller with input or update threads brackets
// it with lock() and unlock(). The new limits hold at once, even when the pose glides.
void CameraController::SetViewMode(const SphereViewMode& mode, bool applyYaw) {
  if (!IsUsable(mode)) return;
  viewModeType_ = mode.GetType();
  if (viewModeType_ == SphereViewMode::kCustom) customViewMode_ = std::make_shared<SphereViewMode>(mode);
  angleLimits_ = mode.GetAngleLimits();
  rangeLimits_ = mode.GetRangeLimits();
  if (!mode.IsAnimated()) {
    if (applyYaw) SetYaw(mode.GetYaw());
    SetPitch(mode.GetPitch());
    SetDistance(mode.GetDistance());
    SetFov(mode.GetFov());
    return;
  }
  // Starts from the pose of the moment. Without applyYaw the start and target yaw are equal, so
  // the yaw holds still.
  transformAnimator_.BeginWith(std::make_tuple(GetYaw(), GetPitch(), GetDistance(), GetFov()));
  transformAnimator_.Keyframe(
      1.0f, std::make_tuple(applyYaw ? mode.GetYaw() : GetYaw(), mode.GetPitch(), mode.GetDistance(), mode.GetFov()),
      Kestrel::RefCounted::Create<Kestrel::AccelerateDecelerateInterpolator>());
  transformAnimator_.SetDuration(1000000);
  transformAnimator_.Start();
  modeTransition_ = true;
}

// The pose stays where the last step left it, which may be outside the limits if a spring-back is
// cut short.
void CameraController::StopAnimations() {
  StopFling();
  ResetZoomAnimation();
  ResetTransformAnimation();
}

void CameraController::Animate(const TransformAnimator& animator) {
  // Evaluating an animator of fewer than two key frames ends the process.
  if (!refusals_.Check(CameraRefusals::kAnimation, animator.KeyframeCount() >= 2, [&] {
        return "an animation of " + std::to_string(animator.KeyframeCount()) + " key frames: it needs at least two";
      }))
    return;
  // Must come before the assignment, as it replaces transformAnimator_ with an empty one. It also
  // ends flings and spring-backs that would go on changing the pose.
  StopAnimations();
  transformAnimator_ = animator;
  modeTransition_ = false;
}

// All four values are checked before anything is touched, so a refusal leaves the pose and running
// animations as they were. The order matches GetTransform, and the limits are not applied.
void CameraController::SetTransform(const glm::vec4& v) {
  const CameraProjection& p = GetProjection();
  if (!refusals_.Check(CameraRefusals::kTransform,
                       IsViewAngle(v.x) && IsSphereInView(v.y, p[2], p[3]) && IsCameraAngle(v.z) &&
                           IsCameraAngle(v.w),
                       [&] {
                         std::ostringstream os;
                         os << "a transform of fov " << v.x << ", distance " << v.y << ", pitch " << v.z << " and yaw "
                            << v.w << ": no view is drawn with it";
                         return os.str();
                       }))
    return;
  StopAnimations();
  SetYaw(v.w);
  SetPitch(v.z);
  SetDistance(v.y);
  SetFov(v.x);
}

// Does not move the current pose: at pitch 1.0, a new maximum of 0.5 takes effect with the next
// drag or fling step.
void CameraController::SetLimits(const glm::vec4& angles, const glm::vec4& ranges) {
  if (!refusals_.Check(CameraRefusals::kLimits, AreLimits(angles, ranges), [&] {
        std::ostringstream os;
        os << "limits of pitch " << angles.x << " to " << angles.y << ", fov " << angles.z << " to " << angles.w
           << ", distance " << ranges.x << " to " << ranges.y << " and yaw " << ranges.z << " to " << ranges.w
           << ": each range must be two numbers, the first not above the second";
        return os.str();
      }))
    return;
  angleLimits_ = angles;
  rangeLimits_ = ranges;
}

void CameraController::SetTransformListener(TransformListener listener) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  transformListener_ = std::move(listener);
}

// Wraps the listener to drop the reason and stores it through the other overload, which takes the
// lock.
void CameraController::SetTransformListener(std::function<void(CameraController&)> listener) {
  SetTransformListener(TransformListener(
      [listener = std::move(listener)](CameraController& controller, TransformReason) { listener(controller); }));
}

void CameraController::ClearTransformListener() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  transformListener_ = nullptr;
}

void CameraController::SetEventFilter(EventFilter filter) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  eventFilter_ = std::move(filter);
}

void CameraController::ClearEventFilter() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  eventFilter_ = nullptr;
}

// Ids count up and are not handed out again after a removal, so an old id cannot remove a newer
// listener.
int CameraController::AddUpdateListener(std::function<void()> listener) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  const int id = nextListenerId_++;
  updateListeners_.emplace_back(id, std::move(listener));
  return id;
}

// An unknown or already removed id does nothing.
void CameraController::RemoveUpdateListener(int id) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  const auto it = std::find_if(updateListeners_.begin(), updateListeners_.end(),
                               [id](const auto& entry) { return entry.first == id; });
  if (it != updateListeners_.end()) updateListeners_.erase(it);
}

}  // namespace olmrender
