// The camera of a sphere view: yaw, pitch and roll of the viewing direction,
// the distance from the centre of the unit sphere, the projection, and the
// clip's gyro filter consulted once per frame (its orientation turns the
// view, or, when it tracks a camera orientation, it drives yaw and pitch).
// All angles are radians; quaternions are glm's (w, x, y, z). Values no
// view is drawn with (see camera_values.h) are refused, logged, and the
// controller keeps what it had.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "Engine/Base/FovCamera.h"
#include "RenderModel/camera_values.h"
#include "Stabilization/gyro_filter.h"
#include "editor2/MediaSampleTime.h"

namespace olmrender {

// yaw, pitch, roll, distance.
using CameraPose = std::array<float, 4>;

// Ry(yaw) Rx(pitch) Rz(roll).
glm::quat QuatFromYawPitchRoll(float yaw, float pitch, float roll);
// yaw = atan2(-x, -z), pitch = asin(y / |v|).
glm::vec2 DirectionToYawPitch(const glm::vec3& v);
// The yaw and pitch of the rotated -Z axis; an upside-down camera folds the
// pitch over the pole and turns the yaw by pi, both kept below pi.
glm::vec2 QuatToYawPitch(const glm::quat& q);
// The rotation without its roll.
glm::quat YawPitchOnly(const glm::quat& q);

class BaseCameraController {
 public:
  BaseCameraController();
  virtual ~BaseCameraController();

  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  void RunLocked(const std::function<void()>& f);

  float GetYaw() const { return yaw_; }
  float GetPitch() const { return pitch_; }
  float GetRoll() const { return roll_; }
  float GetDistance() const { return distance_; }
  float GetAspect() const { return projection_[1]; }
  float GetFov() const { return projection_[0]; }
  CameraPose GetPose() const { return {yaw_, pitch_, roll_, distance_}; }
  const CameraProjection& GetProjection() const { return projection_; }
  void SetProjection(const CameraProjection& p);
  void SetDistance(float d);
  void SetAspect(float a);
  void SetFov(float f);
  void SetHorizontalScale(float s);
  void SetVerticalScale(float s);
  double GetFramePts() const { return frameTime_.timelineMs; }
  void HoldTracking() { trackingHeld_ = true; }
  void ReleaseTracking() { trackingHeld_ = false; }
  void SetAnglesAtFrame(float yaw, float pitch, const cvn::MediaSampleTime& frame);
  void SetGyroFilter(const std::shared_ptr<GyroFilter>& filter) { gyroFilter_ = filter; }
  const std::shared_ptr<GyroFilter>& GetGyroFilter() const { return gyroFilter_; }
  void SetTrackModeOverride(std::optional<bool> track) { trackOverride_ = track; }

  void SetYaw(float yaw);
  void SetPitch(float pitch);
  void SetRoll(float roll);
  void SetPose(float yaw, float pitch, float roll, float distance);
  void AddYaw(float delta);
  void AddPitch(float delta);
  void SetYawUnchecked(float yaw);
  void SetPitchUnchecked(float pitch);

  void UpdateFrame(const cvn::MediaSampleTime& frame);
  bool IsGyroFilterTrackOrientation(GyroFilter::Lock& lock);
  bool UsesLockedRotation();
  void UpdateLockedRotation();

  glm::quat GetRotation();
  void SetRotation(const glm::quat& q);
  glm::quat GetUserRotation();
  void LookAt(const glm::vec3& direction);
  void RotateBetween(const glm::vec3& a, const glm::vec3& b);
  // 1: a half turn about the vertical axis; else none.
  void SetFacing(int facing);
  void SetFacingRotation(const glm::quat& f);
  const glm::quat& GetFacingRotation() const { return facing_; }
  const glm::quat& GetFrameOrientation() const { return frameOrientation_; }

  glm::quat GetCameraOrientation();
  glm::mat4 GetCameraMatrix();
  void ApplyToCamera(Kestrel::PerspectiveCamera& camera);
  bool ScreenPointToSphere(const glm::vec2& screenPoint, glm::vec3& spherePoint);
  bool SpherePointToScreen(const glm::vec3& spherePoint, glm::vec2& screenPoint);

 protected:
  std::recursive_mutex mutex_;
  CameraRefusals refusals_;

 private:
  glm::quat YawPitchRotation() const;
  glm::quat RollRotation() const;
  void WarnWithoutFrame(const char* message);
  // Takes p when it projects a view of the sphere at the current distance;
  // a refusal is logged as `kind` with what().
  void TakeProjection(const CameraProjection& p, CameraRefusals::Kind kind, const std::function<std::string()>& what);
  bool CheckAngle(CameraRefusals::Kind kind, const char* name, float value);
  bool CheckDistance(float distance);

  glm::quat facing_{1.0f, 0.0f, 0.0f, 0.0f};
  cvn::MediaSampleTime frameTime_{-1, -1.0, -1.0};
  float yaw_ = 0.0f;
  float pitch_ = 0.0f;
  float roll_ = 0.0f;
  float distance_ = 0.0f;
  float trackedYaw_ = 0.0f;
  float trackedPitch_ = 0.0f;
  cvn::MediaSampleTime trackedFrameTime_{-1, -1.0, -1.0};
  CameraProjection projection_{1.6580628f, 1.0f, 0.01f, 2000.0f, 1.0f, 1.0f, 1.0f};
  glm::quat frameOrientation_{1.0f, 0.0f, 0.0f, 0.0f};
  std::shared_ptr<GyroFilter> gyroFilter_;
  std::optional<bool> trackOverride_;
  bool trackingHeld_ = false;
  glm::quat lockedRotation_{1.0f, 0.0f, 0.0f, 0.0f};
};

}  // namespace olmrender
