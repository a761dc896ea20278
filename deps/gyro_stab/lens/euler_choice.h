#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <array>
#include <vector>

namespace cvn {

// (angle about Y, angle about Z) of q: of the two equivalent pairs, the one
// nearer the reference pair, so that angle tracks stay continuous.
std::array<double, 2>& NearestEulerYZ(std::array<double, 2>& out, const Eigen::Quaterniond& q,
                                      const std::array<double, 2>& ref);

// Whether rotating each point of the plane z = 1 by q moves it by less than
// bx along +x and by along +y.
bool CheckRotatedPoints(const std::vector<Eigen::Vector3d>& points, const Eigen::Quaterniond& q, double bx,
                        double by);

}  // namespace cvn
