/*
 * Builds rotations from directions: look-at bases, headings, averages and an image rotation. The
 * look-at functions share one pattern, in which the first column is the negated direction and
 * cross products with an up vector give the other two. LookAtSide, LookAtUp, LookAtBasisAcross and
 * LookAtOrientation all go through LookAtBasis, so a change to its column order or signs reaches
 * them too. Where a conjugate stands for an inverse, the quaternion must have unit length.
 */
#include "view_filters/quaternion_functions.h"

#include <cmath>
#include <limits>

namespace cvn {
namespace {

// A zero vector stays zero, so a degenerate direction gives zero columns in the bases below.
void NormalizeIfPositive(Eigen::Vector3d& v) {
  if (v.squaredNorm() > 0) v.normalize();
}

Eigen::Matrix3d RotationVectorMatrix(const Eigen::Vector3d& r) {
  const double a = r.norm();
  if (a == 0) return Eigen::Matrix3d::Identity();
  return Eigen::AngleAxisd(a, r / a).toRotationMatrix();
}

}  // namespace

// For dir (1, 0, 0) and up (0, 0, 1) the columns are (−1, 0, 0), (0, −1, 0) and (0, 0, 1): u is
// the part of up across dir.
Eigen::Matrix3d LookAtBasis(const Eigen::Vector3d& dir, const Eigen::Vector3d& up) {
  Eigen::Vector3d f = -dir;
  NormalizeIfPositive(f);
  Eigen::Vector3d s = up.cross(f);
  if (s.norm() <= std::numeric_limits<double>::epsilon()) {
    s = Eigen::Vector3d(up.x() + 1e-6, up.y(), up.z()).cross(f);
  }
  NormalizeIfPositive(s);
  Eigen::Vector3d u = f.cross(s);
  NormalizeIfPositive(u);
  Eigen::Matrix3d m;
  m << f, s, u;
  return m;
}

Eigen::Matrix3d LookAtBasisAcross(const Eigen::Vector3d& dir, const Eigen::Vector3d& up, bool project) {
  Eigen::Vector3d d = dir;
  // Dividing by the squared length lets up have any length: (3, 0, 4) with up (0, 0, 2) loses 8 ·
  // (0, 0, 2) / 4 and becomes (3, 0, 0).
  if (project && up.squaredNorm() > 0) d -= d.dot(up) * up / up.squaredNorm();
  NormalizeIfPositive(d);
  return LookAtBasis(d, up);
}

Eigen::Matrix3d LookAtBasisWithFallback(const Eigen::Vector3d& dir, const Eigen::Vector3d& up1,
                                        const Eigen::Vector3d& up2, const Eigen::Vector3d& fallback, double threshold,
                                        bool project) {
  Eigen::Vector3d d = dir;
  if (project && up1.squaredNorm() > 0) {
    d -= d.dot(up1) * up1 / up1.squaredNorm();
    NormalizeIfPositive(d);
  }
  Eigen::Vector3d f = -d;
  NormalizeIfPositive(f);
  Eigen::Vector3d up = up1;
  // f has unit length, so for a unit up1 this compares the sine of the angle between them with
  // threshold.
  if (up1.cross(f).norm() < threshold) {
    // With this up, s below becomes the part of up2 across f, so up2 steers the side column rather
    // than the up column.
    up = f.cross(up2);
    if (up.norm() < threshold) up = fallback;
    NormalizeIfPositive(up);
  }
  Eigen::Vector3d s = up.cross(f);
  NormalizeIfPositive(s);
  Eigen::Vector3d u = f.cross(s);
  NormalizeIfPositive(u);
  Eigen::Matrix3d m;
  m << f, s, u;
  return m;
}

Eigen::Matrix3d LookAtBasisSwapped(const Eigen::Vector3d& dir, const Eigen::Vector3d& up) {
  Eigen::Vector3d f = -dir;
  NormalizeIfPositive(f);
  Eigen::Vector3d s = f.cross(up);
  NormalizeIfPositive(s);
  Eigen::Vector3d u = s.cross(f);
  NormalizeIfPositive(u);
  Eigen::Matrix3d m;
  // Up takes the middle column and the side the last; as s is f × up here, the basis stays
  // right-handed.
  m << f, u, s;
  return m;
}

Eigen::Vector3d LookAtSide(const Eigen::Vector3d& dir, const Eigen::Vector3d& up) {
  return LookAtBasis(dir, up).col(1);
}

Eigen::Vector3d LookAtUp(const Eigen::Vector3d& dir, const Eigen::Vector3d& up) {
  return LookAtBasis(dir, up).col(2);
}

Eigen::Quaterniond LookAtOrientation(const Eigen::Quaterniond& q, const Eigen::Vector3d& v) {
  const Eigen::Vector3d f = q.conjugate() * v;
  return Eigen::Quaterniond(LookAtBasis(f, Eigen::Vector3d::UnitZ()));
}

Eigen::Quaterniond RotationBetween(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
  Eigen::Vector3d an = a, bn = b;
  NormalizeIfPositive(an);
  NormalizeIfPositive(bn);
  return Eigen::Quaterniond::FromTwoVectors(an, bn);
}

Eigen::Quaterniond AverageOrientation(
    const std::vector<Eigen::Quaterniond, Eigen::aligned_allocator<Eigen::Quaterniond>>& qs,
    std::vector<double> weights) {
  weights.resize(qs.size(), 0.0);
  Eigen::Matrix4d m = Eigen::Matrix4d::Zero();
  // The outer product is the same for q and −q, so the signs of the inputs don't matter; the sign
  // of the result is arbitrary.
  for (size_t i = 0; i < qs.size(); ++i) m += weights[i] * qs[i].coeffs() * qs[i].coeffs().transpose();
  if (m.isZero(0)) return Eigen::Quaterniond(0, 1, 0, 0);
  Eigen::JacobiSVD<Eigen::Matrix4d> svd(m, Eigen::ComputeFullU);
  const Eigen::Vector4d v = svd.matrixU().col(0);
  // coeffs() is ordered x, y, z, w, while the constructor takes w first.
  return Eigen::Quaterniond(v.w(), v.x(), v.y(), v.z());
}

void RotateMatrixAboutZ(double angleDeg, Eigen::Matrix3d& m) {
  // fmod keeps the sign: 450 becomes 90 and −450 becomes −90.
  const double a = std::fmod(angleDeg, 360.0) * 0.017453292519943295;
  Eigen::Matrix3d rz;
  rz << std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1;
  m = m * rz;
}

// v must not be zero. With pitch the first column is −v normalised, as in LookAtBasis; without it,
// the same for v's horizontal part.
Eigen::Matrix3d& DirectionToRotation(Eigen::Matrix3d& m, const Eigen::Vector3d& v, bool withPitch) {
  const Eigen::Vector3d n = v / v.norm();
  m = RotationVectorMatrix({0, 0, std::atan2(n.y(), n.x()) - M_PI});
  if (withPitch) m = m * RotationVectorMatrix({0, M_PI / 2 - std::acos(n.z()), 0});
  return m;
}

Eigen::Matrix<double, 2, 3> ImageRotationFixMatrix(const Eigen::Quaterniond& q, int width, int height) {
  const Eigen::Matrix3d r = q.toRotationMatrix();
  const double a = std::atan2(r(0, 2), r(1, 2));
  const double tilt = std::atan2(std::hypot(r(0, 2), r(1, 2)), r(2, 2));
  // An identity q has a = 0 and tilt = 0 and must give no turn; π − a would put its frame upside
  // down.
  const double theta = (a <= 0 && tilt == 0) ? -a : M_PI - a;
  const double c = std::cos(theta), d = std::sin(theta);
  const double cx = width / 2.0, cy = height / 2.0;
  Eigen::Matrix<double, 2, 3> out;
  // The last column keeps the centre fixed: a half turn of a 1920 × 1080 frame gives offsets 1920
  // and 1080.
  out << c, d, (1 - c) * cx - d * cy, -d, c, d * cx + (1 - c) * cy;
  return out;
}

Eigen::Quaterniond HeadingOrientation(const Eigen::Quaterniond& q, const Eigen::Vector3d& v) {
  const Eigen::Vector3d local = q.conjugate() * v;
  // w is z × local, level and across the heading; local (0, 2, 5) gives w = (−1, 0, 0) and a first
  // column of (0, 1, 0).
  Eigen::Vector3d w(-local.y(), local.x(), 0);
  if (w.norm() < 1e-8) return Eigen::Quaterniond::Identity();
  w.normalize();
  Eigen::Matrix3d m;
  m << w.cross(Eigen::Vector3d::UnitZ()), w, Eigen::Vector3d::UnitZ();
  return Eigen::Quaterniond(m);
}

Eigen::Matrix3d RotateToAzimuth(const Eigen::Matrix3d& m, const Eigen::Vector3d& v) {
  const Eigen::Vector3d p = m * v;
  double a = std::atan2(p.y(), p.x());
  // Keeps the turn a − π within half a turn: an azimuth of −90° becomes 270° and turns by 90°.
  if (a < 0) a += 2 * M_PI;
  return m * RotationVectorMatrix({0, 0, a - M_PI});
}

void RotationVectorsToQuaternions(std::vector<Eigen::Vector3d>& vectors,
                                  std::vector<Eigen::Quaterniond, Eigen::aligned_allocator<Eigen::Quaterniond>>& out) {
  out.clear();
  for (const Eigen::Vector3d& r : vectors) {
    const double theta = r.norm();
    out.push_back(theta > 0 ? Eigen::Quaterniond(Eigen::AngleAxisd(theta, r / theta)) : Eigen::Quaterniond::Identity());
  }
  // Swapping with an empty vector also releases the storage, which clear() would keep.
  std::vector<Eigen::Vector3d>().swap(vectors);
}

}  // namespace cvn
