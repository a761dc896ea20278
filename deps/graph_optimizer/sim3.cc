/*
 * Converts between a similarity transform and its seven-number increment. Rotation and log-scale
 * map independently, but the translation goes through a matrix built from both. The constructor
 * multiplies by that matrix and log solves against the same one, so a change to its formula
 * affects both directions together.
 */
#include "graph_optimizer/sim3.h"

#include <cmath>

namespace graphopt {

namespace {

// Shared by two quantities: an angle in radians and the magnitude of a log-scale.
constexpr double small = 1e-5;

Eigen::Matrix3d skew(const Eigen::Vector3d& v) {
    Eigen::Matrix3d m;
    m << 0.0, -v(2), v(1), v(2), 0.0, -v(0), -v(1), v(0), 0.0;
    return m;
}

// W of t = W upsilon: the integral of s^u R(u) over u in [0, 1].
Eigen::Matrix3d translation_jacobian(const Eigen::Vector3d& omega, double sigma) {
    const double theta = omega.norm();
    const Eigen::Matrix3d w_hat = skew(omega);
    const Eigen::Matrix3d w_hat2 = w_hat * w_hat;
    const double s = std::exp(sigma);
    // Weights of w_hat, w_hat2 and the identity. Four cases are needed because the general
    // formulas become 0/0 when sigma or theta is zero; each special case uses the limit in the
    // vanishing quantity.
    double a, b, c;
    if (std::abs(sigma) < small) {
        c = 1.0;
        if (theta < small) {
            a = 0.5;
            b = 1.0 / 6.0;
        } else {
            const double theta2 = theta * theta;
            a = (1.0 - std::cos(theta)) / theta2;
            b = (theta - std::sin(theta)) / (theta2 * theta);
        }
    } else {
        // For sigma = ln 2, s is 2 and c about 1.443, so without rotation upsilon (1, 0, 0) moves
        // by 1.443.
        c = (s - 1.0) / sigma;
        const double sigma2 = sigma * sigma;
        if (theta < small) {
            a = ((sigma - 1.0) * s + 1.0) / sigma2;
            b = ((0.5 * sigma2 - sigma + 1.0) * s - 1.0) / (sigma2 * sigma);
        } else {
            const double theta2 = theta * theta;
            const double sa = s * std::sin(theta);
            const double sb = s * std::cos(theta);
            const double denom = theta2 + sigma2;
            a = (sa * sigma + (1.0 - sb) * theta) / (theta * denom);
            b = (c - ((sb - 1.0) * sigma + sa * theta) / denom) / theta2;
        }
    }
    return a * w_hat + b * w_hat2 + c * Eigen::Matrix3d::Identity();
}

} // namespace

Sim3::Sim3(const Vector7d& update) {
    const Eigen::Vector3d omega = update.head<3>();
    const Eigen::Vector3d upsilon = update.segment<3>(3);
    const double sigma = update(6);
    const double theta = omega.norm();
    if (theta < small) {
        // First-order half-angle form, avoiding omega / theta at zero; normalize below restores
        // unit length.
        r_ = Eigen::Quaterniond(1.0, 0.5 * omega(0), 0.5 * omega(1), 0.5 * omega(2));
    } else {
        r_ = Eigen::Quaterniond(Eigen::AngleAxisd(theta, omega / theta));
    }
    r_.normalize();
    s_ = std::exp(sigma);
    t_ = translation_jacobian(omega, sigma) * upsilon;
}

Vector7d Sim3::log() const {
    const Eigen::AngleAxisd aa(r_);
    Eigen::Vector3d omega = aa.angle() * aa.axis();
    const double sigma = std::log(s_);
    Vector7d v;
    v.head<3>() = omega;
    // Needs omega and sigma first, since they define the matrix; s_ must be positive for sigma to
    // be finite.
    v.segment<3>(3) = translation_jacobian(omega, sigma).lu().solve(t_);
    v(6) = sigma;
    return v;
}

} // namespace graphopt
