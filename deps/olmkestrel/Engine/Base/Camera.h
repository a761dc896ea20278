// Scene-graph nodes that also supply a projection matrix (OpenGL
// conventions: looking along -Z, clip depth -1..1, angles in radians).
#pragma once

#include "Engine/Base/Object3D.h"

namespace Kestrel {

class Camera : public Object3D {
 public:
  Camera(const std::string& name, const glm::vec3& upAxis) : Object3D(name, upAxis) {}
  bool IsCamera() override { return true; }
  bool IsRenderObject() override { return false; }
  virtual glm::mat4 GetProjectionMatrix() = 0;
};

}  // namespace Kestrel
