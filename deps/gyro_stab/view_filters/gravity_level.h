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

}  // namespace cvn
