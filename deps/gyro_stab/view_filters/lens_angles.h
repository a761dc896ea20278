// The Euler-angle convention of lens orientations in a lens-offset text,
// and the rewrite of those angles with a camera orientation taken out.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <string>

namespace cvn {

// Ry(y + 90°) ⊗ Rz(x) ⊗ Rx(z) ⊗ g, the angles (x, y, z) in degrees.
void EulerToQuaternion(Eigen::Quaterniond& out, const Eigen::Vector3d& anglesDeg, const Eigen::Quaterniond& g);
// The angles of q ⊗ conj(g); the inverse of EulerToQuaternion for the same
// g away from the singular pitch.
void QuaternionToEuler(Eigen::Vector3d& anglesDeg, const Eigen::Quaterniond& q, const Eigen::Quaterniond& g);
// The offset text of one, two or six lenses with the camera orientation p
// taken out of the lens angles, seen from lens index; the text unchanged
// for another lens count, an index the layout does not have, or too few
// values.
std::string RewriteLensAngles(const std::string& offsetText, int index, const Eigen::Quaterniond& p);

}  // namespace cvn
