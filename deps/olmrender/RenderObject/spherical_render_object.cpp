/*
 * Tracks the stabiliser of footage drawn on a sphere and works out how many picture pixels fall on
 * one view pixel, which sets the box filter. The stabiliser's quaternion for the current frame
 * feeds both the rotation matrix and the filter size. CheckStabilizerChanged compares the present
 * state with the one it stored at its last call, so a change is used up by the caller that sees
 * it.
 */
#include "RenderObject/spherical_render_object.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "Engine/Base/FovCamera.h"
#include "Engine/Render/RenderObjectGroup.h"
#include "llog/llog.h"

namespace olmrender {

SphericalRenderObject::SphericalRenderObject(const std::string& name) : TextureRenderObject(name) {}

SphericalRenderObject::~SphericalRenderObject() { stabilizer_.reset(); }

void SphericalRenderObject::SetStabilizer(const std::shared_ptr<Stabilizer>& stabilizer) {
  // The old stabiliser is held until the new one is in place, so if this was its last owner it is
  // destroyed after the member has changed.
  std::shared_ptr<Stabilizer> old = std::move(stabilizer_);
  stabilizer_ = stabilizer;
}

bool SphericalRenderObject::HasActiveStabilizer() const {
  return stabilizer_ && stabilizer_->GetStabType() != StabType::kStabOff;
}

// The early returns leave lastGeneration_ as it was, so the call after one of them may report a
// change again once the counter is compared.
bool SphericalRenderObject::CheckStabilizerChanged() {
  if (!trackingStarted_) {
    lastStabilizer_ = stabilizer_.get();
    lastEnabled_ = stabilizerEnabled_;
    trackingStarted_ = true;
    return true;
  }
  const bool was = lastStabilizer_ != nullptr && lastEnabled_;
  const bool now = stabilizer_ != nullptr && stabilizerEnabled_;
  if (was != now) {
    lastStabilizer_ = stabilizer_.get();
    lastEnabled_ = stabilizerEnabled_;
    return true;
  }
  if (!now) return false;
  if (stabilizer_.get() != lastStabilizer_) {
    lastStabilizer_ = stabilizer_.get();
    return true;
  }
  int32_t current = lastGeneration_;
  const bool changed = stabilizer_->IsChanged(lastGeneration_, current);
  lastGeneration_ = current;
  return changed;
}

glm::quat SphericalRenderObject::GetStabilizerQuaternion() {
  if (!stabilizer_) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  return stabilizer_->GetStabilizerQuaternion(stabilizer_->ToGyroTimeMs(frameInfo_, 0));
}

glm::quat SphericalRenderObject::GetOrientationQuaternion() {
  if (!stabilizer_) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  return stabilizer_->GetFilterQuaternion(stabilizer_->ToGyroTimeMs(frameInfo_, 0));
}

glm::mat4 SphericalRenderObject::GetStabilizerRotationMatrix() { return glm::mat4_cast(GetStabilizerQuaternion()); }

std::pair<float, float> SphericalRenderObject::GetFilteringBoxSize(int width, int height) {
  if (fixedBoxFilteringSize_ != 0.0f) return {fixedBoxFilteringSize_, fixedBoxFilteringSize_};
  Kestrel::Camera* const camera = camera_;
  CHECK(camera != nullptr);
  auto* perspective = dynamic_cast<Kestrel::PerspectiveCamera*>(camera);
  if (!perspective) return TextureRenderObject::GetFilteringBoxSize(width, height);

  // The sphere has radius 1 about the origin, so this is the camera's distance from its centre.
  const float e = glm::length(perspective->GetPosition());
  float fov = perspective->GetEffectiveFov();
  const glm::quat p = glm::inverse(GetStabilizerQuaternion()) * perspective->GetQuaternion();
  // Finds the camera's roll relative to the footage. A pure z turn of 60 degrees gives s = 0.433
  // and atan2(0.866, 0.5), again 60 degrees; close to 0.5 the result is pinned to a quarter turn.
  const float s = p.w * p.z + p.x * p.y;
  float b;
  if (s > 0.499999f)
    b = 1.5707964f;
  else if (s < -0.499999f)
    b = -1.5707964f;
  else
    b = std::atan2(2.0f * s, 1.0f - 2.0f * (p.x * p.x + p.z * p.z));
  const float deg = std::fabs(b) * 57.29578f;

  float dimension = static_cast<float>(height);
  // Integer division: 1920 x 1080 gives 1, 3840 x 1920 gives 2.
  const int ratio = height != 0 ? width / height : 0;
  if (ratio != 2 && ratio != 4 && (std::fabs(deg - 90.0f) < 5.0f || std::fabs(deg - 270.0f) < 5.0f)) {
    // With the picture on its side, its width runs along the view's height, so the horizontal
    // field of view is used.
    fov = static_cast<float>(2.0 * std::atan(static_cast<double>(perspective->GetAspect()) * std::tan(fov / 2.0)));
    dimension = static_cast<float>(width);
  }
  const float h = fov / 2.0f;
  // Angle at the sphere's centre that half the view covers. With the camera on the surface (e = 1)
  // and h of 30 degrees it is 60.
  float a = e < 0.01f ? h : std::asin(std::sin(h) * e) + h;

  float size = useCustomViewportSize_ ? customViewportSize_ : 0.0f;
  if (!useCustomViewportSize_) {
    if (Kestrel::RenderObject* scene = FindScene())
      size = static_cast<float>(static_cast<Kestrel::Scene*>(scene)->viewport[3]);
  }
  // asin gives NaN when the view's edge misses the sphere. The sphere's outline is used instead,
  // and the size shrinks to the part it fills: for e = 2 and h = 45 degrees, a is 60 degrees and
  // the size falls to 0.577 of itself.
  if (std::isnan(a)) {
    a = static_cast<float>(std::acos(1.0 / e));
    size = size * std::tan(1.5707964f - a) / std::tan(h);
  }
  if (size == 0.0f) return {0.0f, 0.0f};
  // With a = pi / 4, a height of 2000, a content angle of pi and a size of 500, the box is 2.
  const float box = a * dimension / (GetContentMaxAngle() / 2.0f) / size;
  return {box, box};
}

// Grows without bound towards pi / 2, so the angle has to stay below that; 0 gives 0 and pi / 4
// about 1.76.
float SphericalRenderObject::MercatorHeight(float angle) {
  return 2.0f * std::log(1.0f / std::cos(angle) + std::tan(angle));
}

}  // namespace olmrender
