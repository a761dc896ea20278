// Projection boundary of a wide output view: the unified spherical camera
// with parameter xi (stereographic for 1, pinhole for 0).
#pragma once

#include "view_filters/boundary/project_boundry.h"

namespace cvn {

class StereoscopicProjectBoundry : public ProjectBoundry {
 public:
  StereoscopicProjectBoundry() = default;
  using ProjectBoundry::ProjectBoundry;
  // A copy of the output camera that shares the lens models; tilt and the
  // two centres start afresh.
  explicit StereoscopicProjectBoundry(const std::shared_ptr<StereoscopicProjectBoundry>& other);

  // [xi, horizontal fov (rad), width, height]; false without a usable lens
  // layout for the maximum field of view.
  bool Setup(const std::vector<double>& params) override;
  bool SetFov(double fov) override;
  double ApplyFov(double fov) override;
  double GetProjectionParam() const override { return xi_; }
  Eigen::Vector2d GetOutputSize() const override { return {2 * cx_ + 1, 2 * cy_ + 1}; }
  Eigen::Vector2d GetFovDegrees() const override;
  double GetDiagonalFov() const override;
  double SearchMaxFov(const Eigen::Quaterniond& q, double from, double to) override;
  Eigen::Vector2d ProjectRay(const Eigen::Vector3d& ray) const override;
  Eigen::Vector3d UnprojectPixel(const Eigen::Vector2d& pixel) const override;
  double GetMaxSupportedFov() const override;
  double SearchGravityCalibFov() override;

  bool Serialize(ByteVector& out) const override;
  bool Deserialize(BinaryReader& in) override;
  bool DeserializeBody(BinaryReader& in) override;

 private:
  // Full field of view of a tangent angle, and its inverse.
  double FovOfAngle(double theta) const;
  double AngleOfFov(double fov) const;
  double ApplyFocal(double hfov, double vfov);
  void SetFocal(double f);
  bool UpdateMaxFov();
  bool ReadCamera(BinaryReader& in);

  double fx_ = 1, invFx_ = 1, fy_ = 1, invFy_ = 1;
  double xi_ = 1;
  double cx_ = 0.5, cy_ = 0.5;
};

}  // namespace cvn
