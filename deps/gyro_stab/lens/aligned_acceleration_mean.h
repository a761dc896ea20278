// Accelerometer means over windows of samples, each neighbour first turned
// into the frame of the sample it stands for.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <deque>
#include <vector>

#include "view_filters/imu_sample.h"

namespace cvn {

// The mean for the centre sample of the queue (the newest left out when the
// count is even); rotation k turns vectors of sample k into the frame of
// sample k + 1. The queue must not be empty and must hold a rotation per step.
bool CentreAlignedAccelerationMean(const std::deque<ImuSample>& samples,
                                   const std::deque<Eigen::Quaterniond>& rotations, Eigen::Vector3d& out);

// Every sample's accelerometer replaced by CompensatedAccelMean of the
// unchanged samples.
void AlignAccelerationMeans(std::vector<ImuSample>& samples, int h);
void AlignedAccelerationMeans(const std::vector<ImuSample>& samples, std::vector<Eigen::Vector3d>& out, int h);

}  // namespace cvn
