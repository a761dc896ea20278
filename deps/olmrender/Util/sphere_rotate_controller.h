// Drags across an area of the view turn the plane-stitching model's sphere:
// the area's width is a full turn about the vertical axis, its height half a
// turn about the horizontal one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include "Engine/Control/InteractionArea.h"

namespace olmrender {

class PlaneStitchingRenderModel;

class SphereRotateController : public Kestrel::InteractionArea {
 public:
  enum RotationMode : int32_t { kYawAndPitch = 0, kYawOnly = 1, kPitchOnly = 2 };
  struct EndRecord {
    int32_t eventType;
    glm::mat4 rotation;
  };

  // Does not own the model.
  explicit SphereRotateController(PlaneStitchingRenderModel* model) : model_(model) {}

  void OnInputEvent(const Kestrel::InputEvent& event) override;
  void Activate() override { active_ = true; }
  void DeActivate() override { active_ = false; }
  bool IsActive() override { return active_; }
  void Update() override {}

  // x, y, width, height in the input's coordinates.
  void SetArea(const std::array<float, 4>& area) { area_ = area; }
  void SetEndCallback(std::function<void(const EndRecord&)> callback) { endCallback_ = std::move(callback); }
  void SetRotationMode(int32_t mode) { rotationMode_ = mode; }

 private:
  struct DragState {
    glm::mat4 startRotation;
    glm::vec2 startPoint;
  };
  glm::vec2 Normalised(const float* position) const;

  PlaneStitchingRenderModel* model_;
  bool active_ = true;
  std::function<void(const EndRecord&)> endCallback_;
  std::array<float, 4> area_{0, 0, 0, 0};
  std::unique_ptr<DragState> drag_;
  int32_t rotationMode_ = kYawAndPitch;
};

}  // namespace olmrender
