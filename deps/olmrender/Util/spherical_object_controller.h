// Yaw, pitch and roll steps over one spherical object, about its own axes.
#pragma once

#include <memory>

#include "Engine/Base/Object3D.h"

namespace olmrender {

class SphericalObjectController {
 public:
  // Does not own the object.
  explicit SphericalObjectController(const std::shared_ptr<Kestrel::Object3D>& object) : object_(object.get()) {}

  void RotateYaw(float angle);
  void RotatePitch(float angle);
  void RotateRoll(float angle);
  void ResetRotate();

 private:
  Kestrel::Object3D* object_;
};

}  // namespace olmrender
