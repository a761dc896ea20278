/*
 * Passes yaw, pitch and roll on to the object's Y, X and Z rotation, logging an error and doing
 * nothing when the object is null.
 */
#include "Util/spherical_object_controller.h"

#include "llog/llog.h"

namespace olmrender {

void SphericalObjectController::RotateYaw(float angle) {
  if (!object_) {
    LLOG(ERROR) << "RotateYaw failed,object is nullptr!";
    return;
  }
  object_->RotateY(angle);
}

void SphericalObjectController::RotatePitch(float angle) {
  if (!object_) {
    LLOG(ERROR) << "RotatePitch failed,object is nullptr!";
    return;
  }
  object_->RotateX(angle);
}

void SphericalObjectController::RotateRoll(float angle) {
  if (!object_) {
    LLOG(ERROR) << "RotateRoll failed,object is nullptr!";
    return;
  }
  object_->RotateZ(angle);
}

void SphericalObjectController::ResetRotate() {
  if (!object_) {
    LLOG(ERROR) << "ResetRotate failed,object is nullptr!";
    return;
  }
  // glm's constructor takes w first, so this is the identity rotation, whatever steps came before.
  object_->SetQuaternion(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
}

}  // namespace olmrender
