#pragma once

#include "view_filters/imu_sample.h"

namespace cvn {

// Brings the accelerometer and angular-rate axes of a sample into the
// stabiliser's common frame for the camera's gyro type; unknown types leave
// the sample as it is.
void RemapImuAxes(ImuSample& sample, int gyroType);

}  // namespace cvn
