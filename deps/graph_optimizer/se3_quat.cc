/*
 * Converts between a rigid motion and its six-number increment, rotation vector first. Both
 * directions pass the translation through a matrix that depends on the rotation, so log must
 * recover omega before it can undo that matrix.
 */
#include "graph_optimizer/se3_quat.h"

namespace graphopt {

SE3Quat SE3Quat::exp(const Vector6d& update) {
    const Eigen::Vector3d omega = update.head<3>();
    const Eigen::Vector3d upsilon = update.tail<3>();
    const double theta = omega.norm();
    const Eigen::Matrix3d omega_hat = skew(omega);
    const Eigen::Matrix3d omega_hat_sq = omega_hat * omega_hat;
    Eigen::Matrix3d rotation;
    Eigen::Matrix3d v;
    // The closed forms divide by theta, so near zero the leading series terms replace them.
    if (theta < 1e-5) {
        rotation = Eigen::Matrix3d::Identity() + omega_hat + 0.5 * omega_hat_sq;
        v = Eigen::Matrix3d::Identity() + 0.5 * omega_hat + omega_hat_sq / 6.0;
    } else {
        const double theta_sq = theta * theta;
        rotation = Eigen::Matrix3d::Identity() + std::sin(theta) / theta * omega_hat +
                   (1.0 - std::cos(theta)) / theta_sq * omega_hat_sq;
        v = Eigen::Matrix3d::Identity() + (1.0 - std::cos(theta)) / theta_sq * omega_hat +
            (theta - std::sin(theta)) / (theta_sq * theta) * omega_hat_sq;
    }
    // With omega (0, 0, pi/2) and upsilon (1, 0, 0) the translation is about (0.637, 0.637, 0),
    // not upsilon itself.
    return SE3Quat(Eigen::Quaterniond(rotation), v * upsilon);
}

Vector6d SE3Quat::log() const {
    const Eigen::AngleAxisd angle_axis(r_);
    const double theta = angle_axis.angle();
    const Eigen::Vector3d omega = angle_axis.axis() * theta;
    const Eigen::Matrix3d omega_hat = skew(omega);
    Eigen::Matrix3d v_inv;
    if (theta < 1e-5) {
        v_inv = Eigen::Matrix3d::Identity() - 0.5 * omega_hat + omega_hat * omega_hat / 12.0;
    } else {
        const double half = 0.5 * theta;
        // At a half turn cos(half) vanishes, so the last factor stays finite at 1 / pi^2.
        v_inv = Eigen::Matrix3d::Identity() - 0.5 * omega_hat +
                (1.0 - half * std::cos(half) / std::sin(half)) / (theta * theta) * (omega_hat * omega_hat);
    }
    Vector6d result;
    result << omega, v_inv * t_;
    return result;
}

} // namespace graphopt
