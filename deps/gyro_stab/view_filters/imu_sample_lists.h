// Clean-up and reduction of gyro sample lists, and the signed dominant axis
// of a vector.
#pragma once

#include <Eigen/Core>

#include <vector>

#include "view_filters/imu_sample.h"

namespace cvn {

// Per-axis distance from a channel's clipped value to its range's end, for
// channels that repeat one value in the outer half of their range for more
// than 15 samples; zero for the others.
void FindStuckChannels(const std::vector<ImuSample>& samples, double gyroCorrection[3], double accCorrection[3],
                       double accRange, double gyroRange);
// Keeps the samples whose corrected rates are plausible and, when the times
// have gaps above maxGap, only the longest gap-free run (none when that run
// has no duration).
void KeepLongestPlausibleRun(std::vector<ImuSample>& samples, const double gyroOffset[3], double maxGap);
// Each complete group of k samples replaced by its mean; an incomplete last
// group dropped. k below 1 leaves the list as it is.
void AverageSamples(std::vector<ImuSample>& samples, int k);

// 0 +x, 1 −x, 2 +y, 3 −y, 4 +z, 5 −z; the zero vector is class 1.
int AxisClass(const Eigen::Vector3d& v);
// The unit vector of a class; (0, 0, 1) for any other value.
Eigen::Vector3d AxisClassVector(int axisClass);

}  // namespace cvn
