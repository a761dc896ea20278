#include "view_filters/imu_mounting.h"

#include <Eigen/LU>
#include <Eigen/SVD>

#include <cmath>

namespace cvn {
namespace {

Eigen::Vector3d Gyro(const ImuSample& s) { return {s.gyro[0], s.gyro[1], s.gyro[2]}; }

Eigen::Matrix3d DefaultMounting() { return Eigen::Vector3d(-1, -1, 1).asDiagonal(); }

}  // namespace

bool EstimateImuMounting(const std::vector<ImuSample>& primary, const std::vector<ImuSample>& secondary,
                         Eigen::Matrix3d& result) {
  if (primary.size() < 10 || secondary.size() < 10) {
    result = DefaultMounting();
    return false;
  }
  size_t a = 0;
  for (size_t i = 0; i < primary.size(); ++i) {
    if (primary[i].time > secondary.front().time) {
      a = i;
      break;
    }
  }
  if (a + 10 > primary.size()) return false;

  // The secondary gyro resampled at the primary times.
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
  // gives up without writing U and V, so there is no estimate to test.
  if (!m.allFinite()) {
    result = DefaultMounting();
    return false;
  }
  const Eigen::JacobiSVD<Eigen::Matrix3d> svd(m, Eigen::ComputeFullU | Eigen::ComputeFullV);
  result = svd.matrixU() * svd.matrixV().transpose();
  if (std::abs(result(0, 0) + 1) <= 0.05 && std::abs(result(1, 1) + 1) <= 0.05 && std::abs(result(2, 2) - 1) <= 0.05) {
    return true;
  }
  result = DefaultMounting();
  return false;
}

}  // namespace cvn
