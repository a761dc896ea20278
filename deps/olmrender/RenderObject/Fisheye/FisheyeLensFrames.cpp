/*
 * Stateless helpers that relate sphere directions to lens frames, give a lens's angular coverage
 * and seam weight, and turn an offset text into a rotation matrix.
 */
#include "RenderObject/Fisheye/FisheyeLensFrames.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <opencv2/core.hpp>

#include "TemplateBlender/stitch_rotation.h"

namespace olmrender {

// The axis swap acts on a direction first, then the half turn, then the lens rotation; the mat3
// casts drop any translation.
glm::mat4 LensFrameMatrix(const FisheyeImageModel& lens, bool halfTurn) {
  glm::mat4 r = lens.RotateMatrix();
  if (halfTurn) r = glm::rotate(r, 3.1415927f, glm::vec3(0.0f, 0.0f, 1.0f));
  return glm::mat4(glm::mat3(r) * glm::mat3(FisheyeImageModel::AxisSwapMatrix()));
}

glm::vec3 EquirectDirection(float phi, float theta) {
  return {-std::sin(theta) * std::sin(phi), std::cos(phi), std::cos(theta) * std::sin(phi)};
}

std::pair<float, float> LensAngleRange(const glm::mat3& lensFrame, float fovDeg) {
  const float h = fovDeg * 0.5f * 0.017453292f;
  const glm::vec3 axis = glm::transpose(lensFrame) * glm::vec3(0.0f, 0.0f, 1.0f);
  // For 200 degrees h is about 1.745, so a lens facing -z covers 1.396 to pi.
  if (axis.z >= 0.0f) return {0.0f, h};
  return {3.1415927f - h, 3.1415927f};
}

float LensBlendWeight(float angleDeg, float blendDeg) {
  // Also keeps the division below from a zero band. A 10 degree band gives 1 at 85, 0.5 at 90 and
  // 0 at 95.
  if (blendDeg == 0.0f) return angleDeg < 90.0f ? 1.0f : angleDeg > 90.0f ? 0.0f : 0.5f;
  return std::clamp((90.0f - angleDeg + blendDeg / 2.0f) / blendDeg, 0.0f, 1.0f);
}

glm::mat4 BlendSpaceMatrix(const std::string& offsetText) {
  cv::Mat t;
  // An offset that needs no stitch rotation leaves t empty: the identity.
  cvn::stitcher::calcStitchRotationFromOffset(offsetText, t);
  glm::mat3 q(1.0f);
  if (t.rows == 3 && t.cols == 3 && t.type() == CV_32F) {
    // Row r of the template matrix becomes column r.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) q[r][c] = t.at<float>(r, c);
  }
  return glm::mat4(q);
}

}  // namespace olmrender
