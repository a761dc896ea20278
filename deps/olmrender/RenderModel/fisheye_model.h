// The fisheye lenses of a camera as the render models see them: one image
// model per lens (its radius polynomial, image circle and orientation) and
// the model of the whole rig.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace olmrender {

class FisheyeImageModel {
 public:
  FisheyeImageModel() = default;
  // Copies the lens values, clears the circle, angles and image size, and
  // sets the radius at half the field of view.
  FisheyeImageModel(int lensType, float k0, float k1, float k2, float k3, float k4, float fov);

  int32_t lensType_ = 0;
  // k0..k4 of the radius polynomial of the angle from the axis, in degrees.
  std::array<float, 5> distortion_{};
  float fov_ = 0.0f;
  float centerX_ = 0.0f;
  float centerY_ = 0.0f;
  float radius_ = 0.0f;
  float yaw_ = 0.0f;
  float pitch_ = 0.0f;
  float roll_ = 0.0f;
  int32_t width_ = 0;
  int32_t height_ = 0;
  float distortionNorm_ = 0.0f;
};

class FisheyeModel {
 public:
  FisheyeModel() = default;
  explicit FisheyeModel(std::vector<FisheyeImageModel> lenses);
  FisheyeModel(std::vector<FisheyeImageModel> lenses, int32_t blendAngle);
  // typeWord: lens type in the low byte, lens version above it.
  FisheyeModel(std::vector<FisheyeImageModel> lenses, int32_t blendAngle, int32_t typeWord);

  // The version-1 offset text of the model; "" for a model without lenses.
  std::string ToString() const;
  // Equal lens type, version, blend settings and lens count, and per lens
  // the circle, the angles and the image size within 1e-6 and the lens type.
  bool IsEqual(const FisheyeModel& other) const;

  std::vector<FisheyeImageModel> lenses_;
  int32_t lensType_ = 0;
  int32_t lensVersion_ = 0;
  int32_t blendAngle_ = 0;
  bool optimizeBottomBlend_ = false;
  bool horizontalFlipLeft_ = false;
};

}  // namespace olmrender
