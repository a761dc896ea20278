#include "RenderModel/fisheye_model.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace olmrender {

FisheyeImageModel::FisheyeImageModel(int lensType, float k0, float k1, float k2, float k3,
                                     float k4, float fov)
    : lensType_(lensType), distortion_{k0, k1, k2, k3, k4}, fov_(fov) {
  const float h = 0.5f * fov;
  distortionNorm_ = k4 * std::pow(h, 4.0f) + k3 * std::pow(h, 3.0f);
  distortionNorm_ = distortionNorm_ + k2 * std::pow(h, 2.0f);
  distortionNorm_ = distortionNorm_ + k1 * h;
  distortionNorm_ = distortionNorm_ + k0;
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
