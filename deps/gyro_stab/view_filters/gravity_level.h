// Gravity levelling of a list of inertial samples.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <vector>

#include "view_filters/imu_sample.h"

namespace cvn {

// The mean of the vectors whose dominant signed axis is the most common one
// (+x, −x, +y, −y, +z, −z; the first wins a tie); zero for an empty list.
Eigen::Vector3d DominantDirectionMean(const std::vector<Eigen::Vector3d>& vectors);

// The rotation that turns (0, 0, −1) onto the mean accelerometer direction,
// the samples remapped for gyroType unless alreadyRemapped; the identity
// without samples.
Eigen::Quaterniond GravityLevelRotation(const std::vector<ImuSample>& samples, int gyroType, bool alreadyRemapped);

// The level rotation of one accelerometer reading: the matrix of the
// rotation turning (0, 0, −1) onto its direction (remapped for gyroType
// unless alreadyRemapped).
Eigen::Matrix3d AccelLevelRotation(const Eigen::Vector3d& accel, int gyroType, bool alreadyRemapped);

// The mounting offset of the gyro type 24's secondary sensor taken out of v:
// v − (o.x + r.y, o.y − r.x, o.z + r.z) with r = R(q)·(−1, 0, 0); v itself
// for every other gyro type.
Eigen::Vector3d CorrectSensorOffset(const Eigen::Vector3d& v, const Eigen::Quaterniond& q,
                                    const Eigen::Vector3d& offset, int gyroType);

}  // namespace cvn
