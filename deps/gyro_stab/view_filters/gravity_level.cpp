/*
 * Derives level rotations from accelerometer readings. Readings are brought into the common axes
 * unless the caller has done so, reduced to one direction, and that direction becomes the target
 * of a rotation from (0, 0, −1). For a list, the direction is averaged over the most common axis
 * class only, which keeps readings taken in another pose out of the mean.
 */
#include "view_filters/gravity_level.h"

#include <cmath>

#include "view_filters/imu_axes.h"
#include "view_filters/imu_sample_lists.h"

namespace cvn {

Eigen::Vector3d DominantDirectionMean(const std::vector<Eigen::Vector3d>& vectors) {
  Eigen::Vector3d sums[6];
  int counts[6] = {0, 0, 0, 0, 0, 0};
  for (Eigen::Vector3d& s : sums) s.setZero();
  for (const Eigen::Vector3d& v : vectors) {
    const int k = AxisClass(v);
    sums[k] += v;
    ++counts[k];
  }
  if (vectors.empty()) return Eigen::Vector3d::Zero();
  int best = 0;
  for (int k = 1; k < 6; ++k) {
    if (counts[k] > counts[best]) best = k;
  }
  // A non-empty list fills at least one class, so the divisor is at least 1. Two vectors near +x
  // and one near −z give the mean of the first two.
  return sums[best] / static_cast<double>(counts[best]);
}

Eigen::Quaterniond GravityLevelRotation(const std::vector<ImuSample>& samples, int gyroType, bool alreadyRemapped) {
  std::vector<Eigen::Vector3d> acc;
  acc.reserve(samples.size());
  // Taken by value, so remapping leaves the caller's samples unchanged.
  for (ImuSample s : samples) {
    if (!alreadyRemapped) RemapImuAxes(s, gyroType);
    acc.emplace_back(s.acc[0], s.acc[1], s.acc[2]);
  }
  Eigen::Vector3d m = DominantDirectionMean(acc);
  // A zero mean has no direction to turn onto.
  if (m.squaredNorm() == 0) return Eigen::Quaterniond::Identity();
  m.normalize();
  return Eigen::Quaterniond::FromTwoVectors(Eigen::Vector3d(0, 0, -1), m);
}

Eigen::Matrix3d AccelLevelRotation(const Eigen::Vector3d& accel, int gyroType, bool alreadyRemapped) {
  ImuSample s;
  for (int k = 0; k < 3; ++k) s.acc[k] = accel[k];
  if (!alreadyRemapped) RemapImuAxes(s, gyroType);
  Eigen::Vector3d v(s.acc[0], s.acc[1], s.acc[2]);
  if (v.squaredNorm() > 0) v.normalize();
  return Eigen::Quaterniond::FromTwoVectors(Eigen::Vector3d(0, 0, -1), v).toRotationMatrix();
}

Eigen::Vector3d CorrectSensorOffset(const Eigen::Vector3d& v, const Eigen::Quaterniond& q,
                                    const Eigen::Vector3d& offset, int gyroType) {
  constexpr int kOffsetGyroType = 24;
  if (gyroType != kOffsetGyroType) return v;
  const Eigen::Vector3d r = q.toRotationMatrix() * Eigen::Vector3d(-1, 0, 0);
  // With q the identity, r is (−1, 0, 0) and the amount subtracted is (o.x, o.y + 1, o.z).
  return v - Eigen::Vector3d(offset.x() + r.y(), offset.y() - r.x(), offset.z() + r.z());
}

}  // namespace cvn
