/*
 * Builds the OpenGL projection matrices of the orthographic and perspective cameras. The getters
 * rebuild only while projectionDirty is set, and the update methods clear it once the result is
 * stored, so a parameter change that leaves the flag alone stays unseen. glm indexes by column
 * first: m[3][0] is column 3, row 0.
 */
#include <cmath>

#include "Engine/Base/OrthographicCamera.h"
#include "Engine/Base/FovCamera.h"

namespace Kestrel {

void OrthographicCamera::UpdateProjectionMatrix() {
  // Zoom shrinks the half extents about a fixed centre: left -4, right 4 and zoom 2 give dx 2, a
  // view from -2 to 2.
  const float dx = (right - left) / (2 * zoom);
  const float dy = (top - bottom) / (2 * zoom);
  const float cx = (left + right) / 2;
  const float cy = (top + bottom) / 2;
  const float l = cx - dx, r = cx + dx, t = cy + dy, b = cy - dy;
  glm::mat4 m(0.0f);
  m[0][0] = 2 / (r - l);
  m[1][1] = 2 / (t - b);
  m[2][2] = -2 / (far - near);
  m[3][0] = -(r + l) / (r - l);
  m[3][1] = -(t + b) / (t - b);
  m[3][2] = -(far + near) / (far - near);
  m[3][3] = 1;
  projection = m;
  projectionDirty = false;
}

glm::mat4 OrthographicCamera::GetProjectionMatrix() {
  if (projectionDirty) UpdateProjectionMatrix();
  return projection;
}

void PerspectiveCamera::UpdateProjectionMatrix() {
  float t = static_cast<float>(static_cast<double>(near) * std::tan(static_cast<double>(fov) / 2) /
                               static_cast<double>(zoom));
  const float height = 2 * t;
  const float width = aspect * height;
  float l = -width / 2;
  // r needs the undivided l, so l is scaled afterwards; b and t follow the same order.
  const float r = (l + width) / zoomX;
  l = l / zoomX;
  const float b = (t - height) / zoomY;
  t = t / zoomY;
  glm::mat4 m(0.0f);
  m[0][0] = 2 * near / (r - l);
  m[1][1] = 2 * near / (t - b);
  m[2][0] = (r + l) / (r - l);
  m[2][1] = (t + b) / (t - b);
  m[2][2] = -(far + near) / (far - near);
  m[2][3] = -1;
  m[3][2] = -2 * far * near / (far - near);
  projection = m;
  projectionDirty = false;
}

glm::mat4 PerspectiveCamera::GetProjectionMatrix() {
  if (projectionDirty) UpdateProjectionMatrix();
  return projection;
}

float PerspectiveCamera::GetEffectiveFov() const {
  // Zoom divides the tangent, not the angle: 90 degrees at zoom 2 gives about 53, not 45.
  return static_cast<float>(2 * std::atan2(std::tan(static_cast<double>(fov) / 2) / zoomY / zoom, 1.0));
}

void PerspectiveCamera::CopyProjectionTo(PerspectiveCamera& other) const {
  other.fov = fov;
  other.aspect = aspect;
  other.near = near;
  other.far = far;
  other.zoom = zoom;
  other.zoomX = zoomX;
  other.zoomY = zoomY;
  // The matrix itself is not copied; the other camera rebuilds it on demand.
  other.projectionDirty = true;
}

}  // namespace Kestrel
