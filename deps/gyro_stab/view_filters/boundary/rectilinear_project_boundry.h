// Projection boundary of a flat output view: an ideal pinhole camera with
// square pixels and its principal point at the image centre.
#pragma once

#include "view_filters/boundary/project_boundry.h"

namespace cvn {

class PerspectiveProjectBoundry : public ProjectBoundry {
 public:
  PerspectiveProjectBoundry() = default;
  using ProjectBoundry::ProjectBoundry;

  // [horizontal fov (rad), width, height].
  bool Setup(const std::vector<double>& params) override;
  bool SetFov(double fov) override;
  double ApplyFov(double fov) override;
  Eigen::Vector2d GetOutputSize() const override { return {2 * cx_ + 1, 2 * cy_ + 1}; }
  Eigen::Vector2d GetFovDegrees() const override;
  double GetDiagonalFov() const override;
  double SearchMaxFov(const Eigen::Quaterniond& q, double from, double to) override;
  Eigen::Vector2d ProjectRay(const Eigen::Vector3d& ray) const override;
  Eigen::Vector3d UnprojectPixel(const Eigen::Vector2d& pixel) const override;
  double SearchGravityCalibFov() override { return 0.0; }

 private:
  double ApplyFocal(double hfov, double vfov);
  void SetFocal(double f);

  double fx_ = 1, fy_ = 1, invFx_ = 1, invFy_ = 1;
  double cx_ = 0.5, cy_ = 0.5;
};

}  // namespace cvn
