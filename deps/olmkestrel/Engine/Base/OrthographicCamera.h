// An orthographic camera; the zoom shrinks the box about its centre.
#pragma once

#include "Engine/Base/Camera.h"

namespace Kestrel {

// The setters only store a value and mark the projection dirty, so several can be called in a row
// before the matrix is needed.
class OrthographicCamera : public Camera {
 public:
  // Keeps the member defaults: a box from -1 to 1 on both axes, near 0.1 and far 2000.
  OrthographicCamera() : Camera("OrthographicCamera", glm::vec3(0, 1, 0)) {}
  // Near and far keep their defaults here. In each initialiser the outer name is the member and
  // the inner one the parameter.
  OrthographicCamera(float left, float right, float top, float bottom, const std::string& name,
                     const glm::vec3& upAxis)
      : Camera(name, upAxis), left(left), right(right), top(top), bottom(bottom) {}
  OrthographicCamera(float left, float right, float top, float bottom, float near, float far,
                     const std::string& name, const glm::vec3& upAxis)
      : Camera(name, upAxis), left(left), right(right), top(top), bottom(bottom), near(near), far(far) {}

  glm::mat4 GetProjectionMatrix() override;
  void UpdateProjectionMatrix();

  float GetZoom() const { return zoom; }
  float GetLeft() const { return left; }
  float GetRight() const { return right; }
  float GetTop() const { return top; }
  float GetBottom() const { return bottom; }
  float GetNear() const { return near; }
  float GetFar() const { return far; }
  void SetZoom(float v) { set(zoom, v); }
  void SetLeft(float v) { set(left, v); }
  void SetRight(float v) { set(right, v); }
  void SetTop(float v) { set(top, v); }
  void SetBottom(float v) { set(bottom, v); }
  void SetNear(float v) { set(near, v); }
  void SetFar(float v) { set(far, v); }
  bool IsProjectionDirty() const { return projectionDirty; }

 private:
  // The setters share this helper so that none can change a field without raising the flag. It
  // raises the flag even for an equal value and checks no range, such as left against right.
  void set(float& field, float v) {
    field = v;
    projectionDirty = true;
  }
  float zoom = 1.0f;
  float left = -1.0f;
  float right = 1.0f;
  float top = 1.0f;
  float bottom = -1.0f;
  float near = 0.1f;
  float far = 2000.0f;
  // Starts true because the constructors write the fields directly, and the identity below does
  // not describe the box.
  bool projectionDirty = true;
  glm::mat4 projection{1.0f};
};

}  // namespace Kestrel
