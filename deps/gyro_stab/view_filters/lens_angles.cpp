/*
 * Parses a lens-offset text into a lens count and a flat list of numbers, replaces the three
 * angles of each lens and prints the list again. RewriteLensAngles drives this: it reads the
 * stored angles as quaternions through LensRotation, composes them with the conjugate of p and
 * stores the result with PutAngles. For two and six lenses the rotation between lenses is kept, so
 * the old angles must be read before they are overwritten. Text that doesn't fit a layout is
 * returned as it came.
 */
#include "view_filters/lens_angles.h"

#include <cmath>
#include <iomanip>
#include <sstream>
#include <vector>

#include "view_filters/offset_text_format.h"

namespace cvn {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kRad = kPi / 180;

Eigen::Quaterniond AxisTurn(const Eigen::Vector3d& axis, double angle) {
  return Eigen::Quaterniond(Eigen::AngleAxisd(angle, axis));
}

// (x, y, z, w) as Eigen's (w, x, y, z).
Eigen::Quaterniond Xyzw(double x, double y, double z, double w) { return Eigen::Quaterniond(w, x, y, z); }

Eigen::Vector3d Angles(const std::vector<double>& v, size_t at) { return {v[at], v[at + 1], v[at + 2]}; }

Eigen::Quaterniond LensRotation(const std::vector<double>& v, size_t at, const Eigen::Quaterniond& g) {
  Eigen::Quaterniond q;
  EulerToQuaternion(q, Angles(v, at), g);
  return q;
}

// Overwrites v[at] to v[at + 2] in place; the caller has checked the size. Reading the angles back
// needs the same g as was used here.
void PutAngles(std::vector<double>& v, size_t at, const Eigen::Quaterniond& q, const Eigen::Quaterniond& g) {
  Eigen::Vector3d a;
  QuaternionToEuler(a, q, g);
  for (int k = 0; k < 3; ++k) v[at + static_cast<size_t>(k)] = a[k];
}

class OffsetWriter {
 public:
  explicit OffsetWriter(unsigned count) { out_ << count; }
  // The digits are significant digits, not decimals: 1234.5678 with 6 digits is written as
  // 1234.57.
  void Put(double x, int digits) { out_ << '_' << std::setprecision(digits) << x; }
  void PutRange(const std::vector<double>& v, size_t from, size_t to, int digits) {
    for (size_t i = from; i < to; ++i) Put(v[i], digits);
  }
  void PutWhole(double x) { out_ << '_' << static_cast<long long>(x); }
  std::string Text() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

// The bound keeps values inside the range of long long, which PutWhole casts to.
bool Finite(double x) { return std::isfinite(x) && std::abs(x) < 9e18; }

}  // namespace

void EulerToQuaternion(Eigen::Quaterniond& out, const Eigen::Vector3d& anglesDeg, const Eigen::Quaterniond& g) {
  out = AxisTurn(Eigen::Vector3d::UnitY(), (anglesDeg.y() + 90) * kRad) *
        AxisTurn(Eigen::Vector3d::UnitZ(), anglesDeg.x() * kRad) *
        AxisTurn(Eigen::Vector3d::UnitX(), anglesDeg.z() * kRad) * g;
}

// With A = y + 90°, the matrix has m(1,0) = sin x, while m(0,0) and m(2,0) hold cos x times cos A
// and −sin A. So alpha is −A, beta −x and gamma −z, hence the signs in the last line.
void QuaternionToEuler(Eigen::Vector3d& anglesDeg, const Eigen::Quaterniond& q, const Eigen::Quaterniond& g) {
  const Eigen::Matrix3d m = (q * g.conjugate()).toRotationMatrix();
  double alpha = std::atan2(m(2, 0), m(0, 0));
  const double root = std::sqrt(m(1, 1) * m(1, 1) + m(1, 2) * m(1, 2));
  const double beta = std::atan2(-m(1, 0), alpha > 0 ? -root : root);
  // Two angle triples describe each rotation; this picks the one with y in [−90°, 90°], and the
  // negated root above moves beta to match. For example (0, 120, 0) gives alpha = 150°, which
  // becomes −30°, so y is −60 and x and z come back as a half turn.
  if (alpha > 0) alpha -= kPi;
  const double gamma = std::atan2(m(0, 1) * std::sin(alpha) - m(2, 1) * std::cos(alpha),
                                  m(2, 2) * std::cos(alpha) - m(0, 2) * std::sin(alpha));
  anglesDeg = {-beta / kRad, (-alpha - kPi / 2) / kRad, -gamma / kRad};
}

std::string RewriteLensAngles(const std::string& offsetText, int index, const Eigen::Quaterniond& p) {
  std::istringstream in(offsetText);
  unsigned count = 0;
  if (!(in >> count)) return offsetText;
  std::vector<double> v;
  char separator;
  double x;
  while (in >> separator >> x) v.push_back(x);
  for (double value : v) {
    if (!Finite(value)) return offsetText;
  }
  const Eigen::Quaterniond identity = Eigen::Quaterniond::Identity();
  const Eigen::Quaterniond pc = p.conjugate();

  if (count == 2) {
    if (v.size() < 12 || (index != 0 && index != 1)) return offsetText;
    // Both are the same half turn about z, as q and −q are one rotation. The second lens's angles
    // are stored relative to it.
    const Eigen::Quaterniond z = Xyzw(0, 0, 1, 0), minusZ = Xyzw(0, 0, -1, 0);
    const Eigen::Quaterniond q0 = LensRotation(v, 3, identity), q1 = LensRotation(v, 9, z);
    if (index == 0) {
      PutAngles(v, 3, pc * minusZ, identity);
      // q1 · conj(q0) is the rotation from lens 0 to lens 1; applied to lens 0's new orientation
      // it keeps the pair rigid. The other branch does the same from lens 1, and there lens 0
      // takes the half turn as its reference.
      PutAngles(v, 9, q1 * q0.conjugate() * pc * minusZ, z);
    } else {
      PutAngles(v, 9, pc, identity);
      PutAngles(v, 3, q0 * q1.conjugate() * pc, z);
    }
    return FormatLensOffsetText(2, v, 6);
  }

  if (count == 6) {
    // 73 values mean twelve per lens and one trailing value; other lengths are read as nine per
    // lens, with at least 54 needed.
    const size_t block = v.size() == 12 * 6 + 1 ? 12 : 9;
    if (v.size() < 6 * block || index < 0 || index > 5) return offsetText;
    const double theta = index * 0.5235987755982988;
    // theta is half the angle, as a quaternion needs: index 1 gives 30°, a turn of −60° about z.
    const Eigen::Quaterniond e = pc * Xyzw(0, 0, -std::sin(theta), std::cos(theta));
    const Eigen::Quaterniond chosen = LensRotation(v, block * static_cast<size_t>(index) + 3, identity);
    std::vector<Eigen::Quaterniond> rotations;
    for (size_t j = 0; j < 6; ++j) rotations.push_back(LensRotation(v, block * j + 3, identity));
    // For the chosen lens the first two factors cancel and leave e; the others keep their rotation
    // relative to it.
    for (size_t j = 0; j < 6; ++j) PutAngles(v, block * j + 3, rotations[j] * chosen.conjugate() * e, identity);
    OffsetWriter w(count);
    for (size_t j = 0; j < 6; ++j) {
      const size_t at = block * j;
      w.PutRange(v, at, at + 3, 6);
      w.PutRange(v, at + 3, at + 6, 12);
      for (size_t i = at + 6; i < at + 9; ++i) w.PutWhole(std::round(v[i]));
      for (size_t i = at + 9; i < at + block; ++i) w.Put(std::round(v[i]), 12);
    }
    for (size_t i = 6 * block; i < v.size(); ++i) w.PutWhole(std::round(v[i]));
    return w.Text();
  }

  if (count == 1) {
    if (v.size() < 6) return offsetText;
    // A single lens has no partner to stay aligned with, so its old angles are dropped and index
    // plays no part.
    PutAngles(v, 3, pc, identity);
    OffsetWriter w(count);
    w.PutRange(v, 0, 3, 6);
    w.PutRange(v, 3, 6, 12);
    for (size_t i = 6; i < v.size(); ++i) w.PutWhole(std::round(v[i]));
    return w.Text();
  }
  return offsetText;
}

}  // namespace cvn
