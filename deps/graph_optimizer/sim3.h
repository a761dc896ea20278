#pragma once

#include <cstring>

#include <Eigen/Core>
#include <Eigen/Geometry>

namespace graphopt {

using Vector7d = Eigen::Matrix<double, 7, 1>;

// Similarity transform: p' = s R p + t.
class Sim3 {
public:
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW

    Sim3() : r_(Eigen::Quaterniond::Identity()), t_(Eigen::Vector3d::Zero()), s_(1.0) {}
    Sim3(const Eigen::Quaterniond& r, const Eigen::Vector3d& t, double s) : r_(r.normalized()), t_(t), s_(s) {}
    Sim3(const Eigen::Matrix3d& r, const Eigen::Vector3d& t, double s) : r_(r), t_(t), s_(s) { r_.normalize(); }
    // Exponential map of (rotation vector, translation part, log-scale).
    explicit Sim3(const Vector7d& update);

    const Eigen::Quaterniond& rotation() const { return r_; }
    const Eigen::Vector3d& translation() const { return t_; }
    double scale() const { return s_; }

    Eigen::Vector3d map(const Eigen::Vector3d& p) const { return s_ * (r_ * p) + t_; }

    // Inverse of the exponential map, in the same order.
    Vector7d log() const;

    Sim3 operator*(const Sim3& other) const {
        return Sim3(r_ * other.r_, s_ * (r_ * other.t_) + t_, s_ * other.s_);
    }

    // The quaternion stays unit length with a non-negative scalar part.
    Sim3 inverse() const {
        Eigen::Quaterniond r_inv = r_.conjugate();
        if (r_inv.w() < 0.0) {
            r_inv.coeffs() = -r_inv.coeffs();
        }
        return Sim3(r_inv, -(r_inv * t_) / s_, 1.0 / s_);
    }

private:
    Eigen::Quaterniond r_;
    Eigen::Vector3d t_;
    double s_;
};

// Whether two transforms hold the same values bit for bit.
inline bool same_bits(const Sim3& a, const Sim3& b) {
    const double sa = a.scale();
    const double sb = b.scale();
    return std::memcmp(a.rotation().coeffs().data(), b.rotation().coeffs().data(), 4 * sizeof(double)) == 0 &&
           std::memcmp(a.translation().data(), b.translation().data(), 3 * sizeof(double)) == 0 &&
           std::memcmp(&sa, &sb, sizeof(double)) == 0;
}

} // namespace graphopt
