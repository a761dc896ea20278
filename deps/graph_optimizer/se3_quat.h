#pragma once

#include <cmath>
#include <cstring>

#include <Eigen/Core>
#include <Eigen/Geometry>

namespace graphopt {

using Vector6d = Eigen::Matrix<double, 6, 1>;
using Vector7d = Eigen::Matrix<double, 7, 1>;

// Rigid motion as a unit quaternion and a translation: p' = R p + t.
class SE3Quat {
public:
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW

    SE3Quat() : r_(Eigen::Quaterniond::Identity()), t_(Eigen::Vector3d::Zero()) {}
    SE3Quat(const Eigen::Matrix3d& r, const Eigen::Vector3d& t) : r_(r), t_(t) { r_.normalize(); }
    SE3Quat(const Eigen::Quaterniond& q, const Eigen::Vector3d& t) : r_(q), t_(t) { r_.normalize(); }

    const Eigen::Quaterniond& rotation() const { return r_; }
    const Eigen::Vector3d& translation() const { return t_; }
    void setRotation(const Eigen::Quaterniond& q) { r_ = q.normalized(); }
    void setTranslation(const Eigen::Vector3d& t) { t_ = t; }

    Eigen::Vector3d map(const Eigen::Vector3d& p) const { return r_ * p + t_; }

    SE3Quat operator*(const SE3Quat& other) const {
        SE3Quat result;
        result.r_ = (r_ * other.r_).normalized();
        result.t_ = r_ * other.t_ + t_;
        return result;
    }

    SE3Quat inverse() const {
        SE3Quat result;
        result.r_ = r_.conjugate();
        result.t_ = -(result.r_ * t_);
        return result;
    }

    // The motion of the increment (omega, upsilon): rotation part first.
    static SE3Quat exp(const Vector6d& update);
    // The increment whose exp is this motion.
    Vector6d log() const;

    Eigen::Matrix4d to_homogeneous_matrix() const {
        Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
        m.topLeftCorner<3, 3>() = r_.toRotationMatrix();
        m.topRightCorner<3, 1>() = t_;
        return m;
    }

    // (t x, t y, t z, q x, q y, q z, q w)
    Vector7d toVector() const {
        Vector7d v;
        v << t_, r_.x(), r_.y(), r_.z(), r_.w();
        return v;
    }
    void fromVector(const Vector7d& v) {
        t_ = v.head<3>();
        r_ = Eigen::Quaterniond(v(6), v(3), v(4), v(5)).normalized();
    }

private:
    Eigen::Quaterniond r_;
    Eigen::Vector3d t_;
};

inline Eigen::Matrix3d skew(const Eigen::Vector3d& v) {
    Eigen::Matrix3d m;
    m << 0, -v(2), v(1), v(2), 0, -v(0), -v(1), v(0), 0;
    return m;
}

// Whether two transforms hold the same values bit for bit.
inline bool same_bits(const SE3Quat& a, const SE3Quat& b) {
    return std::memcmp(a.rotation().coeffs().data(), b.rotation().coeffs().data(), 4 * sizeof(double)) == 0 &&
           std::memcmp(a.translation().data(), b.translation().data(), 3 * sizeof(double)) == 0;
}

} // namespace graphopt
