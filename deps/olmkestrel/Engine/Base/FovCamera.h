// A perspective camera with a vertical field of view; zoomX and zoomY narrow
// one direction only.
#pragma once

#include "Engine/Base/Camera.h"

namespace Kestrel {

// Keeps the parameters beside a cached matrix that is rebuilt lazily. Each setter goes through
// set, so several changes in a row cost one rebuild, at the next GetProjectionMatrix.
class PerspectiveCamera : public Camera {
 public:
  // Leaves near and far at their member defaults, 0.01 and 2000.
  PerspectiveCamera(float fov, float aspect, const std::string& name, const glm::vec3& upAxis)
      : Camera(name, upAxis), fov(fov), aspect(aspect) {}
  PerspectiveCamera(float fov, float aspect, float near, float far, const std::string& name,
                    const glm::vec3& upAxis)
      : Camera(name, upAxis), fov(fov), aspect(aspect), near(near), far(far) {}

  glm::mat4 GetProjectionMatrix() override;
  // Rebuilds at once, whether or not the flag is set.
  void UpdateProjectionMatrix();
  // Gives the vertical angle in radians after zoom and zoomY; zoomX has no part in it.
  float GetEffectiveFov() const;
  void CopyProjectionTo(PerspectiveCamera& other) const;

  float GetFov() const { return fov; }
  float GetAspect() const { return aspect; }
  float GetNear() const { return near; }
  float GetFar() const { return far; }
  float GetZoom() const { return zoom; }
  float GetZoomX() const { return zoomX; }
  float GetZoomY() const { return zoomY; }
  void SetFov(float v) { set(fov, v); }
  void SetAspect(float v) { set(aspect, v); }
  void SetNear(float v) { set(near, v); }
  void SetFar(float v) { set(far, v); }
  void SetZoom(float v) { set(zoom, v); }
  void SetZoomX(float v) { set(zoomX, v); }
  void SetZoomY(float v) { set(zoomY, v); }
  bool IsProjectionDirty() const { return projectionDirty; }

 private:
  // Marks the matrix stale even if the value is unchanged, and stores it without a range check.
  // The zooms are divisors, so they must not be zero.
  void set(float& field, float v) {
    field = v;
    projectionDirty = true;
  }
  float fov;
  float aspect;
  float near = 0.01f;
  float far = 2000.0f;
  float zoom = 1.0f;
  float zoomX = 1.0f;
  float zoomY = 1.0f;
  glm::mat4 projection{1.0f};
  // Starts out true because the identity above is only a placeholder until the first rebuild.
  bool projectionDirty = true;
};

}  // namespace Kestrel
