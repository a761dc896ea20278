// The fixed rotation between a camera's primary and secondary IMU, from the
// two gyroscope streams of one clip.
#pragma once

#include <Eigen/Core>

#include <vector>

#include "view_filters/imu_sample.h"

namespace cvn {

// R with g_secondary ≈ Rᵀ·g_primary, expected near diag(−1, −1, 1). False
// with that default in result for too few records in either stream or an
// estimate that strays from it; false with result unchanged when fewer than
// ten primary records follow the start of the secondary stream.
bool EstimateImuMounting(const std::vector<ImuSample>& primary, const std::vector<ImuSample>& secondary,
                         Eigen::Matrix3d& result);

// The rotation that maps the secondary IMU's axes onto the primary's
// (g_primary ≈ R·g_secondary), whatever the mounting. False, rotation
// unwritten, for fewer than ten records in either stream, fewer than ten
// primary records from the start of the secondary stream on, or streams
// that leave nothing to solve for (a still or non-finite gyro).
bool AlignImuSamples(const std::vector<ImuSample>& primary, const std::vector<ImuSample>& secondary,
                     Eigen::Matrix3d& rotation);

}  // namespace cvn
