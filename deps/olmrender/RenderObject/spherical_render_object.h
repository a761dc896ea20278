// The base of the objects that draw footage on the unit sphere around the
// camera: the sphere rotation set by the owning model, the shared render
// stabiliser, the box-filter size seen through a perspective camera, and the
// content's widest angle.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>

#include "RenderObject/texture_render_object.h"
#include "Stabilization/Stabilizer.h"

namespace olmrender {

class SphericalRenderObject : public TextureRenderObject {
 public:
  explicit SphericalRenderObject(const std::string& name);
  ~SphericalRenderObject() override;

  void SetStabilizer(const std::shared_ptr<Stabilizer>& stabilizer);
  void SetStabilizerEnabled(bool enabled) { stabilizerEnabled_ = enabled; }
  const std::shared_ptr<Stabilizer>& GetStabilizer() const { return stabilizer_; }
  // A stabiliser is set and its type is not kStabOff.
  bool HasActiveStabilizer() const;
  // True on the first call, when the stabiliser or its enabled state changed,
  // or when its change counter moved since the last call.
  bool CheckStabilizerChanged();

  const glm::mat4& GetSphereRotation() const { return sphereRotation_; }
  void SetSphereRotation(const glm::mat4& rotation) { sphereRotation_ = rotation; }
  void SetUseCustomViewportSize(bool use) { useCustomViewportSize_ = use; }
  void SetCustomViewportSize(float size) { customViewportSize_ = size; }

  bool NeedVerticalFlip() const override { return true; }
  std::pair<float, float> GetFilteringBoxSize(int width, int height) override;

  virtual glm::mat4 GetStabilizerRotationMatrix();
  virtual glm::quat GetStabilizerQuaternion();
  virtual glm::quat GetOrientationQuaternion();
  virtual bool IsFisheyeObject() const = 0;
  virtual float GetContentMaxAngle() const { return 3.1415927f; }

  // The orientation last drawn and the frame's own extra rotation.
  const glm::quat& GetDrawnOrientation() const { return drawnOrientation_; }
  const glm::quat& GetFrameRotation() const { return frameRotation_; }

  // 2 ln(1 / cos(a) + tan(a)): the height of the Mercator picture up to
  // latitude a, for a width of 2.
  static float MercatorHeight(float angle);

 protected:
  glm::quat drawnOrientation_{1.0f, 0.0f, 0.0f, 0.0f};
  glm::quat frameRotation_{1.0f, 0.0f, 0.0f, 0.0f};
  glm::mat4 sphereRotation_{1.0f};
  bool stabilizerEnabled_ = false;
  std::shared_ptr<Stabilizer> stabilizer_;
  int32_t lastGeneration_ = -1;
  const Stabilizer* lastStabilizer_ = nullptr;
  bool lastEnabled_ = false;
  bool trackingStarted_ = false;
  bool useCustomViewportSize_ = false;
  float customViewportSize_ = 0.0f;
};

}  // namespace olmrender
