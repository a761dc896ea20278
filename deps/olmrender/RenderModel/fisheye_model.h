// The fisheye lenses of a camera as the render models see them: one image
// model per lens (its radius polynomial, image circle and orientation) and
// the model of the whole rig.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>

namespace olmrender {

class FisheyeImageModel {
 public:
  FisheyeImageModel() = default;
  // Copies the lens values, clears the circle, angles and image size, and
  // sets the radius at half the field of view.
  FisheyeImageModel(int lensType, float k0, float k1, float k2, float k3, float k4, float fov);

  // Ry(pitch + 90 degrees) * Rz(yaw) * Rx(roll).
  glm::mat4 RotateMatrix() const;
  // Texture coordinates of a direction (the lens axis is z), the angle from
  // the axis limited to half the field of view; each output written when given.
  void SpherePosToImagePos(float x, float y, float z, float* u, float* v) const;
  // The same, refused (0, 0 written) beyond half the field of view plus the margin (degrees).
  bool SpherePosToImagePosInFov(float x, float y, float z, float margin, float* u, float* v) const;
  // Image radius in pixels of an angle from the axis (degrees), without limit.
  float ImageRadiusOfAngle(float degrees) const;
  // I * Rx(90 degrees) * Ry(90 degrees).
  static glm::mat4 AxisSwapMatrix();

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
  // The RotateMatrix of lens 0 or lens 1; a model without that lens throws std::out_of_range.
  glm::mat4 GetLeftRotateMatrix() const { return lenses_.at(0).RotateMatrix(); }
  glm::mat4 GetRightRotateMatrix() const { return lenses_.at(1).RotateMatrix(); }
  // The projection of lens `index`; an index past the lenses throws std::out_of_range.
  void SpherePosToLensImagePos(size_t index, float x, float y, float z, float* u, float* v) const;
  void SpherePosToLeftImagePos(float x, float y, float z, float* u, float* v) const {
    SpherePosToLensImagePos(0, x, y, z, u, v);
  }
  void SpherePosToRightImagePos(float x, float y, float z, float* u, float* v) const {
    SpherePosToLensImagePos(1, x, y, z, u, v);
  }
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
