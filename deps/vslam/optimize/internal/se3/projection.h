/*
 * Maps a camera-frame point to pixels for pinhole and panorama cameras and gives the matching 2x3
 * derivatives. An edge chains such a derivative with point_pose_jacobian to get from a pose
 * increment to a pixel shift. The input is not tested here: zero depth in the pinhole Jacobian, or
 * a point on the vertical axis in the panorama one, divides by zero.
 */
#pragma once

#include <cmath>

#include <Eigen/Core>

namespace vslam {
namespace optimize {
namespace internal {
namespace se3 {

// Projections of a camera-frame point and their derivatives with respect to that point.

inline Eigen::Vector2d pinhole_project(const Eigen::Vector3d& p, double fx, double fy, double cx, double cy) {
    return {fx * p(0) / p(2) + cx, fy * p(1) / p(2) + cy};
}

inline Eigen::Matrix<double, 2, 3> pinhole_jacobian(const Eigen::Vector3d& p, double fx, double fy) {
    // With p = (1, 2, 4) and fx = 400 the first row becomes 100, 0, -25.
    const double z_inv = 1.0 / p(2);
    const double z_inv_sq = z_inv * z_inv;
    Eigen::Matrix<double, 2, 3> j;
    j << fx * z_inv, 0.0, -fx * p(0) * z_inv_sq, 0.0, fy * z_inv, -fy * p(1) * z_inv_sq;
    return j;
}

inline Eigen::Vector2d equirectangular_project(const Eigen::Vector3d& p, double cols, double rows) {
    constexpr double pi = 3.141592653589793;
    // A point straight ahead, (0, 0, 1), lands in the image centre; (1, 0, 0) has longitude pi/2
    // and lands at 0.75 * cols.
    const double longitude = std::atan2(p(0), p(2));
    const double latitude = std::asin(p(1) / p.norm());
    return {(longitude / (2.0 * pi) + 0.5) * cols, (0.5 + latitude / pi) * rows};
}

inline Eigen::Matrix<double, 2, 3> equirectangular_jacobian(const Eigen::Vector3d& p, double cols, double rows) {
    constexpr double pi = 3.141592653589793;
    const double rho_sq = p(0) * p(0) + p(2) * p(2);
    const double rho = std::sqrt(rho_sq);
    const double l_sq = p.squaredNorm();
    const double hu = cols / (2.0 * pi * rho_sq);
    const double hv = rows / (pi * l_sq * rho);
    Eigen::Matrix<double, 2, 3> j;
    j << hu * p(2), 0.0, -hu * p(0), -hv * p(0) * p(1), hv * rho_sq, -hv * p(1) * p(2);
    return j;
}

// Derivative of the camera-frame point along the left pose increment (rotation first): [-[p]x | I].
inline Eigen::Matrix<double, 3, 6> point_pose_jacobian(const Eigen::Vector3d& p) {
    Eigen::Matrix<double, 3, 6> j;
    // Columns 0-2 are rotation and 3-5 translation, the order in which the pose vertex reads its
    // update.
    j << 0.0, p(2), -p(1), 1.0, 0.0, 0.0,
        -p(2), 0.0, p(0), 0.0, 1.0, 0.0,
        p(1), -p(0), 0.0, 0.0, 0.0, 1.0;
    return j;
}

} // namespace se3
} // namespace internal
} // namespace optimize
} // namespace vslam
