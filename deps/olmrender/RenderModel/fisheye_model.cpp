/*
 * Projects directions on the sphere into the image of a fisheye lens and describes a rig of such
 * lenses as text. A direction is split into an angle around the lens axis and an angle away from
 * it; a polynomial turns the latter into a radius, scaled so that half the field of view falls on
 * the edge of the image circle. The constructor prepares that scale, but the circle, orientation
 * and image size must be filled in before projecting. The rig model forwards projections to a lens
 * by index.
 */
#include "RenderModel/fisheye_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include <glm/gtc/matrix_transform.hpp>

#include "llog/llog.h"

namespace olmrender {

FisheyeImageModel::FisheyeImageModel(int lensType, float k0, float k1, float k2, float k3,
                                     float k4, float fov)
    : lensType_(lensType), distortion_{k0, k1, k2, k3, k4}, fov_(fov) {
  const float h = 0.5f * fov;
  // The polynomial's value at half the field of view, used as divisor later. It is computed once,
  // so changing distortion_ or fov_ afterwards leaves it stale.
  distortionNorm_ = k4 * std::pow(h, 4.0f) + k3 * std::pow(h, 3.0f);
  distortionNorm_ = distortionNorm_ + k2 * std::pow(h, 2.0f);
  distortionNorm_ = distortionNorm_ + k1 * h;
  distortionNorm_ = distortionNorm_ + k0;
}

namespace {

constexpr float kDegToRad = 0.017453292f;

float Polynomial(const std::array<float, 5>& c, float t) {
  return c[4] * t * t * t * t + c[3] * t * t * t + c[2] * t * t + c[1] * t + c[0];
}

}  // namespace

glm::mat4 FisheyeImageModel::RotateMatrix() const {
  LLOG(VERBOSE) << "pitch:" << pitch_ << ", yaw:" << yaw_ << ", rol:" << roll_;
  glm::mat4 m(1.0f);
  // glm::rotate multiplies on the right, so a vector is turned by roll first, then yaw, then pitch
  // with its extra 90 degrees.
  m = glm::rotate(m, pitch_ * kDegToRad + 1.5707964f, glm::vec3(0, 1, 0));
  m = glm::rotate(m, yaw_ * kDegToRad, glm::vec3(0, 0, 1));
  m = glm::rotate(m, roll_ * kDegToRad, glm::vec3(1, 0, 0));
  return m;
}

float FisheyeImageModel::ImageRadiusOfAngle(float degrees) const {
  // With k1 = 1, the other coefficients 0 and a field of view of 200, the norm is 100; 50 degrees
  // in a circle of radius 1000 then gives 50 / 100 * 1000 = 500 pixels.
  return Polynomial(distortion_, degrees) / distortionNorm_ * radius_;
}

void FisheyeImageModel::SpherePosToImagePos(float x, float y, float z, float* u, float* v) const {
  const float phi = std::atan2(y, x);
  const float theta = std::atan2(std::sqrt(x * x + y * y), z) * 57.29578f;
  // Directions past half the field of view land on the circle's edge. With a field of view of 180,
  // radius 900, centre x 1000 and width 2000, direction (1, 0, 0) has r = 900 and u = 1900 / 2000
  // = 0.95.
  const float r = ImageRadiusOfAngle(std::min(theta, fov_ / 2.0f));
  if (u) *u = (std::cos(phi) * r + centerX_) / static_cast<float>(width_);
  if (v) *v = (std::sin(phi) * r + centerY_) / static_cast<float>(height_);
}

bool FisheyeImageModel::SpherePosToImagePosInFov(float x, float y, float z, float margin, float* u, float* v) const {
  const float theta = std::atan2(std::sqrt(x * x + y * y), z) * 57.29578f;
  // A direction or margin that is not a number lies in no field of view.
  if (!(theta <= fov_ / 2.0f + margin)) {
    if (u) *u = 0.0f;
    if (v) *v = 0.0f;
    return false;
  }
  // The margin widens only what is accepted: with a field of view of 200 and a margin of 5, 103
  // degrees passes but is still projected at 100.
  SpherePosToImagePos(x, y, z, u, v);
  return true;
}

glm::mat4 FisheyeImageModel::AxisSwapMatrix() {
  glm::mat4 m = glm::rotate(glm::mat4(1.0f), 90.0f * kDegToRad, glm::vec3(1, 0, 0));
  // Together the two turns send (x, y, z) to (z, x, y), apart from rounding.
  return glm::rotate(m, 90.0f * kDegToRad, glm::vec3(0, 1, 0));
}

void FisheyeModel::SpherePosToLensImagePos(size_t index, float x, float y, float z, float* u, float* v) const {
  lenses_.at(index).SpherePosToImagePos(x, y, z, u, v);
}

FisheyeModel::FisheyeModel(std::vector<FisheyeImageModel> lenses) : lenses_(std::move(lenses)) {}

FisheyeModel::FisheyeModel(std::vector<FisheyeImageModel> lenses, int32_t blendAngle)
    : lenses_(std::move(lenses)), blendAngle_(blendAngle) {}

FisheyeModel::FisheyeModel(std::vector<FisheyeImageModel> lenses, int32_t blendAngle,
                           int32_t typeWord)
    : lenses_(std::move(lenses)),
      lensType_(typeWord & 0xFF),
      lensVersion_(typeWord >> 8),
      blendAngle_(blendAngle) {}

std::string FisheyeModel::ToString() const {
  if (lenses_.empty()) return "";
  std::string text = std::to_string(lenses_.size()) + "_";
  char field[512];
  for (const FisheyeImageModel& lens : lenses_) {
    std::snprintf(field, sizeof field, "%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_", lens.radius_,
                  lens.centerX_, lens.centerY_, lens.yaw_, lens.pitch_, lens.roll_);
    text += field;
  }
  // Only lens 0 supplies the image size. The last number packs version and type back into one
  // word, so version 2 and type 3 print 515; the unsigned cast keeps a negative version from being
  // shifted as a signed value.
  std::snprintf(field, sizeof field, "%d_%d_%d", lenses_[0].width_, lenses_[0].height_,
                static_cast<int32_t>(static_cast<uint32_t>(lensVersion_) << 8) | lensType_);
  text += field;
  return text;
}

bool FisheyeModel::IsEqual(const FisheyeModel& other) const {
  if (lensType_ != other.lensType_ || lensVersion_ != other.lensVersion_ || blendAngle_ != other.blendAngle_ ||
      optimizeBottomBlend_ != other.optimizeBottomBlend_ || horizontalFlipLeft_ != other.horizontalFlipLeft_ ||
      lenses_.size() != other.lenses_.size())
    return false;
  // A NaN fails this test, so a model holding one in a compared field is unequal even to itself.
  const auto near = [](float a, float b) { return std::fabs(a - b) <= 1e-6f; };
  for (size_t i = 0; i < lenses_.size(); ++i) {
    const FisheyeImageModel& a = lenses_[i];
    const FisheyeImageModel& b = other.lenses_[i];
    if (!near(a.centerX_, b.centerX_) || !near(a.centerY_, b.centerY_) || !near(a.radius_, b.radius_) ||
        !near(a.yaw_, b.yaw_) || !near(a.pitch_, b.pitch_) || !near(a.roll_, b.roll_) ||
        !near(static_cast<float>(a.width_), static_cast<float>(b.width_)) ||
        !near(static_cast<float>(a.height_), static_cast<float>(b.height_)) || a.lensType_ != b.lensType_)
      return false;
  }
  return true;
}

}  // namespace olmrender
