/*
 * Turns a lens offset text into a rotation quaternion, either from the fisheye model's matrix or
 * from the default view orientation.
 */
#include "Stabilization/lens_orientation.h"

#include "RenderModel/fisheye_model.h"
#include "Util/fisheye_models.h"
#include "view_filters/boundary/orientation_limits.h"

namespace olmrender {

std::optional<Eigen::Quaterniond> LensOrientation(const std::string& offset) {
  const auto model = CreateFisheyeModelFromOffset(offset);
  if (!model || model->lenses_.empty()) return std::nullopt;
  const glm::mat4 m = model->lenses_.front().RotateMatrix();
  Eigen::Matrix3d r;
  for (int c = 0; c < 3; ++c) {
    // glm indexes the column first and Eigen the row; mixing them up would give the inverse
    // rotation.
    for (int row = 0; row < 3; ++row) r(row, c) = m[c][row];
  }
  return Eigen::Quaterniond(r).normalized();
}

Eigen::Quaterniond OffsetViewLensOrientation(const std::string& offset) {
  if (offset.empty()) return Eigen::Quaterniond::Identity();
  // Eigen takes w first, so this is 180 degrees about z; a second such turn cancels the first.
  const Eigen::Quaterniond halfTurnZ(0, 0, 0, 1);
  return cvn::GetOffsetViewOrientation(offset) * halfTurnZ;
}

}  // namespace olmrender
