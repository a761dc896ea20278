// The three angles (degrees) by which an offset text gives a lens rotation:
// Qy(a2 + 90°) ⊗ Qz(a1) ⊗ Qx(a3).
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

namespace cvn {

Eigen::Matrix3d OffsetAnglesToRotation(double a1, double a2, double a3);

// The angles (a1, a2, a3) of q ⊗ r⁻¹, a2 in [−90°, 90°).
Eigen::Vector3d RotationToOffsetAngles(const Eigen::Quaterniond& q, const Eigen::Quaterniond& r);

}  // namespace cvn
