/*
 * Compares, limits, levels and averages rotations and converts them to Euler angles and rotation
 * vectors, without shared state. The w of a unit quaternion is the cosine of half the turn, so
 * angle limits are tested on cosines of half angles. Since q and −q are one rotation, code that
 * measures an angle first removes the sign or accepts either. The sequence conversion feeds each
 * result into the next, so it has to run from front to back.
 */
#include "lens/rotation_helpers.h"

#include <Eigen/SVD>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace cvn {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// Rounding can push the w of a product of unit quaternions just past 1, where acos would give NaN.
double SafeAcos(double c) { return std::acos(std::clamp(c, -1.0, 1.0)); }

Eigen::Quaterniond AngleAxis(double angle, const Eigen::Vector3d& axis) {
  return Eigen::Quaterniond(Eigen::AngleAxisd(angle, axis));
}

}  // namespace

Eigen::Quaterniond Slerp(const Eigen::Quaterniond& p, const Eigen::Quaterniond& q, double t) {
  return p.slerp(t, q);
}

// The pair furthest apart decides, through the smallest |w|. The bound 0.001745 is 0.1° in
// radians, half of the 0.2° turn. Empty lists count as converged; a zero quaternion gives w = 0, a
// half angle of 90°, and so does not.
bool RotationsConverged(const QuaternionList& a, const QuaternionList& b) {
  double m = 1.0;
  for (size_t i = 0; i < a.size(); ++i) {
    const Eigen::Quaterniond r = a[i].conjugate() * b[i];
    const double n2 = r.coeffs().squaredNorm();
    const double w = n2 > 0 ? r.w() / std::sqrt(n2) : r.w();
    m = std::min(m, std::abs(w));
  }
  return SafeAcos(m) < 0.001745;
}

Eigen::Quaterniond ClampRotationAngle(const Eigen::Quaterniond& q, const Eigen::Quaterniond& ref, double maxAngle) {
  Eigen::Quaterniond r = q * ref.conjugate();
  // Without the flip, the long way round would be measured and clamped.
  if (r.w() < 0) r.coeffs() = -r.coeffs();
  const double c = std::cos(maxAngle / 2);
  if (!(c > r.w())) return q;
  const double s = std::sin(maxAngle / 2);
  // For unit input this is the sine of the half angle, and it is above 0 here because w < c ≤ 1.
  // With a limit of 10° and a turn of 30°, the vector part shrinks from sin 15° to sin 5° while w
  // becomes cos 5°.
  const double n = std::sqrt(1 - r.w() * r.w());
  const Eigen::Quaterniond clamped(c, r.x() * s / n, r.y() * s / n, r.z() * s / n);
  return clamped * ref;
}

Eigen::Vector3d NearestRotationVector(const Eigen::Vector3d& ref, double angle, const Eigen::Vector3d& axis) {
  // How many whole turns separate ref, measured along the unit axis, from angle. For ref = 6.5
  // along the axis and angle = 0.1, t is about 1.02, so the candidates are 2 and 1 turns and 6.383
  // wins over 12.666. A tie goes to the lower count.
  const double t = (axis.dot(ref) - angle) / kTwoPi;
  const int32_t high = static_cast<int32_t>(std::ceil(t));
  const int32_t low = static_cast<int32_t>(std::floor(t));
  const Eigen::Vector3d u = axis * (high * kTwoPi + angle);
  const Eigen::Vector3d v = axis * (low * kTwoPi + angle);
  return (ref - v).squaredNorm() > (ref - u).squaredNorm() ? u : v;
}

Eigen::Quaterniond LevelRoll(const Eigen::Quaterniond& q, double minUpDot, double maxAxisTilt) {
  const Eigen::Matrix3d m = q.toRotationMatrix();
  const Eigen::Vector3d x = m.col(0), z0 = m.col(2);
  if (!(maxAxisTilt > std::abs(x.z()))) return q;
  // p is horizontal and perpendicular to x, and u completes the right-handed frame x, p, u. A
  // vertical x leaves both at zero, hence the checks before normalizing.
  Eigen::Vector3d p(-x.y(), x.x(), 0);
  if (p.squaredNorm() > 0) p.normalize();
  Eigen::Vector3d u = x.cross(p);
  if (u.squaredNorm() > 0) u.normalize();
  // When z0 is more than 45° from u, the frame makes a quarter turn about x, so u becomes the
  // horizontal axis. Changing the sign of p along with the swap keeps it right-handed, as does
  // negating both below.
  if (std::cos(0.7853981633974483) > std::abs(z0.dot(u))) {
    const Eigen::Vector3d oldP = p;
    p = -u;
    u = oldP;
  }
  if (z0.dot(u) < 0) {
    p = -p;
    u = -u;
  }
  // z0 and u are both perpendicular to x, so after the choices above their dot product is at least
  // about 0.707; only a larger minUpDot can reject a frame that is not degenerate.
  if (!(z0.dot(u) > minUpDot)) return q;
  Eigen::Matrix3d levelled;
  levelled << x, p, u;
  return Eigen::Quaterniond(levelled);
}

Eigen::Quaterniond DominantQuaternion(const Eigen::Matrix4d& m) {
  const Eigen::JacobiSVD<Eigen::Matrix4d> svd(m, Eigen::ComputeFullU);
  // Singular values come in descending order, so for this symmetric sum column 0 belongs to the
  // largest eigenvalue. Its sign is arbitrary. The entries are x, y, z, w, while the constructor
  // takes w first.
  const Eigen::Vector4d v = svd.matrixU().col(0);
  return Eigen::Quaterniond(v[3], v[0], v[1], v[2]);
}

bool CompensatedAccelMean(const std::vector<ImuSample>& s, int halfWindow, unsigned index, Eigen::Vector3d& out) {
  const int64_t n = static_cast<int64_t>(s.size()), b = index;
  // The window shrinks equally on both sides to stay inside the samples: with 10 samples, index 8
  // and halfWindow 5, c is 1 and three samples are averaged. An index past the end makes c
  // negative and is caught below before any access.
  const int64_t c = std::min({n - b - 1, static_cast<int64_t>(halfWindow), b});
  const auto acc = [&](int64_t i) { return Eigen::Vector3d(s[i].acc[0], s[i].acc[1], s[i].acc[2]); };
  const auto rate = [&](int64_t i) { return Eigen::Vector3d(s[i].gyro[0], s[i].gyro[1], s[i].gyro[2]); };
  if (c < 1) {
    if (b >= n) return false;
    out = acc(b);
    return true;
  }
  QuaternionList q(static_cast<size_t>(2 * c + 1), Eigen::Quaterniond::Identity());
  out = acc(b);
  for (int64_t i = 1; i <= c; ++i) {
    // Each step uses the rate of the earlier sample of its pair. Products before the centre map
    // directly into its frame; those after it map away from it, hence the conjugate when they are
    // applied.
    const Eigen::Vector3d e = -rate(b - i) * (s[b - i + 1].time - s[b - i].time);
    const double h = e.norm();
    q[c - i] = h > 0 ? q[c - i + 1] * AngleAxis(h, e / h) : q[c - i + 1];
    const Eigen::Vector3d f = -rate(b + i - 1) * (s[b + i].time - s[b + i - 1].time);
    const double g = f.norm();
    q[c + i] = g > 0 ? AngleAxis(g, f / g) * q[c + i - 1] : q[c + i - 1];
    out += q[c - i] * acc(b - i);
    out += q[c + i].conjugate() * acc(b + i);
  }
  out /= static_cast<double>(2 * c + 1);
  return true;
}

Eigen::Vector3d EulerAnglesZXZ(const Eigen::Matrix3d& r, bool wrap0, bool wrap1, bool wrap2) {
  double a0 = std::atan2(r(0, 2), r(1, 2));
  const double s = std::hypot(r(0, 2), r(1, 2));
  double a1;
  // Of the two equivalent solutions, this picks the one whose returned first angle lies in [0, π].
  // A 30° turn about z has s = 0 and comes out as (0, 0, 30°).
  if (a0 > 0) {
    a0 -= M_PI;
    a1 = -std::atan2(s, r(2, 2));
  } else {
    a1 = std::atan2(s, r(2, 2));
  }
  const double a2 = std::atan2(std::cos(a0) * r(0, 1) - std::sin(a0) * r(1, 1),
                               std::cos(a0) * r(0, 0) - std::sin(a0) * r(1, 0));
  Eigen::Vector3d a(-a0, -a1, -a2);
  const bool wrap[3] = {wrap0, wrap1, wrap2};
  for (int k = 0; k < 3; ++k) {
    if (wrap[k] && a[k] < 0) a[k] += kTwoPi;
  }
  return a;
}

Eigen::Vector3d QuaternionToEulerZXZ(const Eigen::Quaterniond& q) {
  return EulerAnglesZXZ(q.toRotationMatrix(), false, false, false);
}

Eigen::Quaterniond SlerpSmooth3(const QuaternionList& s, size_t i) {
  // The weights amount to one third for each sample: angles 0, 3 and 9 about one axis give 1 and
  // 7, then 4.
  return Slerp(Slerp(s[i - 1], s[i], 1.0 / 3), Slerp(s[i], s[i + 1], 2.0 / 3), 0.5);
}

Eigen::Vector3d RotationVectorFromQuaternion(const Eigen::Quaterniond& q) {
  const double alpha = SafeAcos(q.w());
  const double s = std::sin(alpha);
  if (!(s > 0)) return Eigen::Vector3d::Zero();
  double theta = 2 * alpha;
  // Brings q and −q to the same vector: a half angle of 150° gives 300°, which becomes −60° about
  // the opposite axis.
  if (theta > M_PI) theta -= kTwoPi;
  return q.vec() * theta / s;
}

void QuaternionsToRotationVectors(const QuaternionList& in, std::vector<Eigen::Vector3d>& out) {
  out.resize(in.size());
  if (in.empty()) return;
  out[0] = RotationVectorFromQuaternion(in[0]);
  for (size_t i = 1; i < in.size(); ++i) {
    Eigen::Quaterniond q = in[i];
    if (q.norm() > 0) q.normalize();
    const double alpha = SafeAcos(q.w());
    const double s = std::sin(alpha);
    const Eigen::Vector3d& prev = out[i - 1];
    if (s > 0) {
      out[i] = NearestRotationVector(prev, 2 * alpha, q.vec() / s);
    } else if (prev.squaredNorm() > 0) {
      // With no turn left in q the axis is undefined, so the previous direction serves: after a
      // vector of length 6.2 the answer has length 2π instead of jumping to 0.
      out[i] = NearestRotationVector(prev, 2 * alpha, prev.normalized());
    } else {
      out[i] = prev;
    }
  }
}

}  // namespace cvn
