/*
 * Turns a touch drag into a rotation of the model's sphere. The start of a pan records the model's
 * rotation and the touch point as fractions of the area. Later moves are measured against that
 * record, and the end drops it and reports the model's rotation through the callback.
 */
#include "Util/sphere_rotate_controller.h"

#include <cmath>

#include "RenderModel/plane_stitching_render_model.h"

namespace olmrender {
namespace {

// Rows (cos a, 0, sin a), (0, 1, 0), (-sin a, 0, cos a); glm is column-major.
glm::mat4 RotY(float a) {
  glm::mat4 m(1.0f);
  m[0][0] = std::cos(a);
  m[2][0] = std::sin(a);
  m[0][2] = -std::sin(a);
  m[2][2] = std::cos(a);
  return m;
}

// Rows (1, 0, 0), (0, cos b, -sin b), (0, sin b, cos b).
glm::mat4 RotX(float b) {
  glm::mat4 m(1.0f);
  m[1][1] = std::cos(b);
  m[2][1] = -std::sin(b);
  m[1][2] = std::sin(b);
  m[2][2] = std::cos(b);
  return m;
}

}  // namespace

glm::vec2 SphereRotateController::Normalised(const float* position) const {
  return glm::vec2((position[0] - area_[0]) / area_[2], (position[1] - area_[1]) / area_[3]);
}

void SphereRotateController::OnInputEvent(const Kestrel::InputEvent& event) {
  if (!active_) return;
  const float* position = event.touchPosition[0];
  if (event.type == Kestrel::InputEvent::PanningStarted) {
    drag_ = std::make_unique<DragState>(DragState{model_->GetSphereRotation(), Normalised(position)});
  } else if (event.type == Kestrel::InputEvent::Panning) {
    // A move without a recorded start, such as one whose start came while inactive, has nothing to
    // measure from.
    if (!drag_) return;
    const glm::vec2 now = Normalised(position);
    // Moving right by a quarter of the width gives 0.25 * -6.2831855, about -1.57: a quarter turn.
    const float yaw = (now.x - drag_->startPoint.x) * -6.2831855f;
    const float pitch = (now.y - drag_->startPoint.y) * -3.1415927f;
    glm::mat4 r(1.0f);
    switch (rotationMode_) {
      case kYawAndPitch: r = RotY(yaw) * RotX(pitch); break;
      case kYawOnly: r = RotY(yaw); break;
      case kPitchOnly: r = RotX(pitch); break;
      default: break;
    }
    // Starting from the recorded rotation keeps successive moves from adding up; multiplying on
    // the left turns about fixed axes, not the sphere's own.
    model_->SetSphereRotation(r * drag_->startRotation);
  } else if (event.type == Kestrel::InputEvent::PanningEnded) {
    drag_.reset();
    if (endCallback_) endCallback_(EndRecord{Kestrel::InputEvent::PanningEnded, model_->GetSphereRotation()});
  }
}

}  // namespace olmrender
