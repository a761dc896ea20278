// The acceleration tracks that the bullet-time and swing-motion analyses
// share: records in increasing time order, a regular time grid, the
// accelerometer resampled onto it, and its gravity-free part.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <vector>

#include "view_filters/imu_sample.h"

namespace cvn {

// The first record, then each one later than the last kept.
std::vector<ImuSample> IncreasingRecords(const std::vector<ImuSample>& samples);
// first, first + step, … by repeated addition while below last.
std::vector<double> TimeGrid(double first, double last, double rate);
// Each accelerometer component through a clamped cubic spline at every grid
// time; false when the spline refuses the records.
bool ResampleAccelerometer(const std::vector<ImuSample>& records, const std::vector<double>& grid,
                           Eigen::Matrix3Xd& out);

struct GravityFreeAcceleration {
  Eigen::Matrix3Xd dynamic;   // camera frame, the 10 s moving mean of the world-frame track removed
  Eigen::Matrix3Xd smoothed;  // dynamic under a 4.2 s moving mean
  Eigen::Matrix3Xd world;     // smoothed in the world frame, its drift removed by a 0.05 Hz high pass
};

// accel taken into the world frame by conj(q_j), gravity removed, smoothed
// and high-passed at rate samples a second (a track too short for the high
// pass stays unfiltered); false when the high pass cannot be designed.
bool RemoveGravity(const Eigen::Matrix3Xd& accel, const std::vector<Eigen::Quaterniond>& q, double rate,
                   GravityFreeAcceleration& out);

}  // namespace cvn
