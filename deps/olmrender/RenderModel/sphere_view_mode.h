// A starting pose of the sphere view with the limits its gestures keep to.
#pragma once

#include <cstdint>

#include <glm/vec4.hpp>

namespace olmrender {

class SphereViewMode {
 public:
  enum Type : int32_t { kNormal = 0, kCentered = 1, kTopDown = 2, kOutside = 3, kCustom = 100 };

  // The custom mode: 95 degrees, at the centre, nothing to change.
  SphereViewMode() = default;

  // Types 0 to 3; any other is a fatal check.
  static SphereViewMode OfType(int32_t type, bool animated);
  static SphereViewMode Custom(float pitch, float fov, float distance, float minPitch, float minFov,
                               float minDistance, float maxPitch, float maxFov, float maxDistance, bool animated);

  float GetFov() const { return fov_; }
  float GetYaw() const { return yaw_; }
  float GetPitch() const { return pitch_; }
  float GetRoll() const { return roll_; }
  float GetDistance() const { return distance_; }
  float GetMinPitch() const { return minPitch_; }
  float GetMaxPitch() const { return maxPitch_; }
  float GetMinFov() const { return minFov_; }
  float GetMaxFov() const { return maxFov_; }
  float GetMinDistance() const { return minDistance_; }
  float GetMaxDistance() const { return maxDistance_; }
  float GetMinYaw() const { return minYaw_; }
  float GetMaxYaw() const { return maxYaw_; }
  bool IsAnimated() const { return animated_; }
  int32_t GetType() const { return type_; }

  void SetFov(float v) { fov_ = v; }
  void SetYaw(float v) { yaw_ = v; }
  void SetPitch(float v) { pitch_ = v; }
  void SetRoll(float v) { roll_ = v; }
  void SetDistance(float v) { distance_ = v; }
  void SetMinPitch(float v) { minPitch_ = v; }
  void SetMaxPitch(float v) { maxPitch_ = v; }
  void SetMinFov(float v) { minFov_ = v; }
  void SetMaxFov(float v) { maxFov_ = v; }
  void SetMinDistance(float v) { minDistance_ = v; }
  void SetMaxDistance(float v) { maxDistance_ = v; }
  void SetMinYaw(float v) { minYaw_ = v; }
  void SetMaxYaw(float v) { maxYaw_ = v; }
  void SetAnimated(bool v) { animated_ = v; }
  void SetType(int32_t v) { type_ = v; }

  // yaw, pitch, roll, distance.
  glm::vec4 GetPose() const { return {yaw_, pitch_, roll_, distance_}; }
  void SetPose(const glm::vec4& p);
  // (min pitch, max pitch, min fov, max fov) and (min distance, max distance, min yaw, max yaw).
  glm::vec4 GetAngleLimits() const { return {minPitch_, maxPitch_, minFov_, maxFov_}; }
  glm::vec4 GetRangeLimits() const { return {minDistance_, maxDistance_, minYaw_, maxYaw_}; }
  void SetLimits(const glm::vec4& angles, const glm::vec4& ranges);

 private:
  float fov_ = 1.6580628f;
  float yaw_ = 0.0f;
  float pitch_ = 0.0f;
  float roll_ = 0.0f;
  float distance_ = 0.0f;
  float minPitch_ = -3.4028235e38f;
  float maxPitch_ = 3.4028235e38f;
  float minFov_ = 1.6580628f;
  float maxFov_ = 1.6580628f;
  float minDistance_ = 0.0f;
  float maxDistance_ = 0.0f;
  float minYaw_ = -3.4028235e38f;
  float maxYaw_ = 3.4028235e38f;
  bool animated_ = false;
  int32_t type_ = kCustom;
};

}  // namespace olmrender
