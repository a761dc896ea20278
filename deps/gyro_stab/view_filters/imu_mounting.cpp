#include "view_filters/imu_mounting.h"

#include <Eigen/LU>
#include <Eigen/SVD>

#include <cmath>

namespace cvn {
namespace {

constexpr size_t kMinRecords = 10;

Eigen::Vector3d Gyro(const ImuSample& s) { return {s.gyro[0], s.gyro[1], s.gyro[2]}; }

Eigen::Matrix3d DefaultMounting() { return Eigen::Vector3d(-1, -1, 1).asDiagonal(); }

// The index of the first primary record after the secondary stream's start
// (0 when there is none); false when fewer than ten primary records follow.
bool FirstPrimaryAfterStart(const std::vector<ImuSample>& primary, const std::vector<ImuSample>& secondary,
                            size_t& a) {
  a = 0;
  for (size_t i = 0; i < primary.size(); ++i) {
    if (primary[i].time > secondary.front().time) {
      a = i;
      break;
    }
  }
  return a + kMinRecords <= primary.size();
}

// The orthonormal R = U·Vᵀ of the least-squares M with g₁ᵀ·M ≈ g₂ᵀ over the
// primary records from a on and the secondary gyro resampled at their times;
// false when M is not finite (a still gyro leaves A singular).
bool FitRotation(const std::vector<ImuSample>& primary, const std::vector<ImuSample>& secondary, size_t a,
                 Eigen::Matrix3d& r) {
  std::vector<Eigen::Vector3d> resampled;
  size_t i = 1;
  for (size_t p = a; p < primary.size() && primary[p].time <= secondary.back().time; ++p) {
    const double t = primary[p].time;
    const size_t from = i;
    while (i < secondary.size() && !(secondary[i].time > t)) ++i;
    if (i == secondary.size()) i = from;
    const double gap = secondary[i].time - secondary[i - 1].time;
    const double f = gap != 0 ? (secondary[i].time - t) / gap : 0;
    resampled.push_back(f * Gyro(secondary[i - 1]) + (1 - f) * Gyro(secondary[i]));
  }
  const size_t n = resampled.size();
  const size_t step = n >= 500 ? n / 500 : 1;
  Eigen::Matrix3d aa = Eigen::Matrix3d::Zero(), ab = Eigen::Matrix3d::Zero();
  for (size_t k = 0; k < n; k += step) {
    const Eigen::Vector3d g1 = Gyro(primary[a + k]);
    aa += g1 * g1.transpose();
    ab += g1 * resampled[k].transpose();
  }
  const Eigen::Matrix3d m = aa.inverse() * ab;
  // A singular A (a still gyro) leaves M non-finite; the decomposition then
  // gives up without writing U and V, so there is no estimate.
  if (!m.allFinite()) return false;
  const Eigen::JacobiSVD<Eigen::Matrix3d> svd(m, Eigen::ComputeFullU | Eigen::ComputeFullV);
  r = svd.matrixU() * svd.matrixV().transpose();
  return true;
}

}  // namespace

bool EstimateImuMounting(const std::vector<ImuSample>& primary, const std::vector<ImuSample>& secondary,
                         Eigen::Matrix3d& result) {
  if (primary.size() < kMinRecords || secondary.size() < kMinRecords) {
    result = DefaultMounting();
    return false;
  }
  size_t a = 0;
  if (!FirstPrimaryAfterStart(primary, secondary, a)) return false;
  if (!FitRotation(primary, secondary, a, result)) {
    result = DefaultMounting();
    return false;
  }
  if (std::abs(result(0, 0) + 1) <= 0.05 && std::abs(result(1, 1) + 1) <= 0.05 && std::abs(result(2, 2) - 1) <= 0.05) {
    return true;
  }
  result = DefaultMounting();
  return false;
}

bool AlignImuSamples(const std::vector<ImuSample>& primary, const std::vector<ImuSample>& secondary,
                     Eigen::Matrix3d& rotation) {
  if (primary.size() < kMinRecords || secondary.size() < kMinRecords) return false;
  size_t a = 0;
  if (!FirstPrimaryAfterStart(primary, secondary, a)) return false;
  Eigen::Matrix3d r;
  if (!FitRotation(primary, secondary, a, r)) return false;
  // Two sensors' axes differ by a rotation; a reflection says the streams
  // do not show the same motion.
  if (r.determinant() < 0) return false;
  rotation = r;
  return true;
}

}  // namespace cvn
