#pragma once

namespace cvn {

// One inertial sample of the gyro stabiliser: accelerometer, angular rate in
// rad/s, three further values, time in seconds.
struct ImuSample {
  double acc[3] = {0, 0, 0};
  double gyro[3] = {0, 0, 0};
  double extra[3] = {0, 0, 0};
  double time = 0;
};
static_assert(sizeof(ImuSample) == 80, "ten doubles");

}  // namespace cvn
