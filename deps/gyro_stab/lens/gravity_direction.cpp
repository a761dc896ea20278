/*
 * Estimates the direction of gravity from accelerometer samples and relates it to a lens.
 * RobustGravityAlignment remaps and normalises the samples, lets DominantDirection find their main
 * direction and turns that onto −z. DownDirectionInLens and MainRotationAngle2D start from
 * GravityLevelRotation instead and apply the rotation of the first lens in the offset.
 */
#include "lens/gravity_direction.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "lens/lens_offset_text.h"
#include "lens/rotation_helpers.h"
#include "view_filters/gravity_level.h"
#include "view_filters/imu_axes.h"

namespace cvn {
namespace {

constexpr int kModePasses = 101;
constexpr double kModeWidth2 = 0.0037315633923871803;  // (3.5°)²

// Bins run +x, −x, +y, −y, +z, −z: (0.1, −0.9, 0.3) is largest along −y and lands in bin 3.
int VoteBin(const Eigen::Vector3d& v) {
  int k = 0;
  if (std::abs(v.z()) > std::max(std::abs(v.x()), std::abs(v.y()))) {
    k = 2;
  } else if (std::abs(v.y()) > std::abs(v.x())) {
    k = 1;
  }
  return v[k] > 0 ? 2 * k : 2 * k + 1;
}

}  // namespace

// The fullest bin supplies a starting axis, which repeated weighted means then refine. A vector
// 3.5° from the current estimate weighs e^−1 ≈ 0.37 and one at 35° only e^−100, so outliers barely
// count. Vectors should have unit length, as the dot product is taken as a cosine.
Eigen::Vector3d DominantDirection(const Eigen::Matrix3Xd& vectors) {
  int votes[6] = {0, 0, 0, 0, 0, 0};
  for (Eigen::Index i = 0; i < vectors.cols(); ++i) ++votes[VoteBin(vectors.col(i))];
  const int bin = static_cast<int>(std::max_element(votes, votes + 6) - votes);
  Eigen::Vector3d m = Eigen::Vector3d::Zero();
  m[bin / 2] = bin % 2 == 0 ? 1 : -1;
  for (int pass = 0; pass < kModePasses; ++pass) {
    Eigen::Vector3d s = Eigen::Vector3d::Zero();
    for (Eigen::Index i = 0; i < vectors.cols(); ++i) {
      const Eigen::Vector3d v = vectors.col(i);
      // Written as a negation so that NaN vectors are skipped along with near-zero ones.
      if (!(v.norm() > 1e-5)) continue;
      const double a = std::acos(std::clamp(v.dot(m), -1.0, 1.0));
      s += std::exp(-a * a / kModeWidth2) * v;
    }
    const double n = s.norm();
    // Without any usable weight, as for an empty matrix, there is nothing to normalise and −z is
    // returned.
    if (!(n > 0)) return {0, 0, -1};
    m = s / n;
  }
  return m;
}

Eigen::Quaterniond RobustGravityAlignment(const std::vector<ImuSample>& samples, int gyroType) {
  Eigen::Matrix3Xd v(3, static_cast<Eigen::Index>(samples.size()));
  for (size_t i = 0; i < samples.size(); ++i) {
    // RemapImuAxes changes its argument, so it works on a copy and the caller's samples stay as
    // they are.
    ImuSample s = samples[i];
    RemapImuAxes(s, gyroType);
    Eigen::Vector3d a(s.acc[0], s.acc[1], s.acc[2]);
    if (a.norm() > 1e-7) a.normalize();
    v.col(static_cast<Eigen::Index>(i)) = a;
  }
  return Eigen::Quaterniond::FromTwoVectors(DominantDirection(v), Eigen::Vector3d(0, 0, -1));
}

Eigen::Vector3d DownDirectionInLens(const std::vector<ImuSample>& samples, const std::string& offset, int gyroType) {
  LensCalibList lenses;
  if (ParseLensCalibs(offset, lenses) != 0 || lenses.Empty()) {
    // NaN marks an offset without a lens; callers have to check for it.
    return Eigen::Vector3d::Constant(std::numeric_limits<double>::quiet_NaN());
  }
  const Eigen::Quaterniond g = GravityLevelRotation(samples, gyroType, false);
  return Eigen::Quaterniond(lenses[0].rotation) * (g * Eigen::Vector3d(0, 0, -1));
}

double MainRotationAngle2D(const std::vector<ImuSample>& samples, const std::string& offset, int gyroType,
                           double maxVertical) {
  LensCalibList lenses;
  if (ParseLensCalibs(offset, lenses) != 0) return std::numeric_limits<double>::infinity();
  return MainRotationAngle2D(samples, lenses, gyroType, maxVertical);
}

double MainRotationAngle2D(const std::vector<ImuSample>& samples, const LensCalibList& lenses, int gyroType,
                           double maxVertical) {
  constexpr double kNone = std::numeric_limits<double>::infinity();
  if (lenses.Empty() || samples.empty()) return kNone;
  const Eigen::Quaterniond g = GravityLevelRotation(samples, gyroType, false);
  Eigen::Quaterniond lens(lenses[0].rotation);
  const Eigen::Vector3d e = lens * (g * Eigen::Vector3d(0, 0, -1));
  // When gravity runs close to the optical axis, the roll about that axis is poorly defined. A
  // limit of 0.8 rejects directions within about 37° of it, since acos 0.8 ≈ 36.9°.
  if (!e.allFinite() || std::abs(e.z()) > maxVertical) return kNone;
  // Eigen takes w first, so this is a half turn about z, applied when the offset holds several
  // lenses.
  if (lenses.Count() > 1) lens = lens * Eigen::Quaterniond(0, 0, 0, 1);
  const Eigen::Vector3d a = QuaternionToEulerZXZ(lens * g);
  // ZXZ angles (a, b, c) and (a + π, −b, c + π) are the same rotation, so a second angle of −0.5
  // turns a first angle of 0.2 into about 3.34. The sum is not wrapped.
  return a[1] < 0 || a[1] > M_PI ? a[0] + M_PI : a[0];
}

}  // namespace cvn
