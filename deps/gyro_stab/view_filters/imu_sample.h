#pragma once

#include <array>
#include <cstring>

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

// The ten values in order, for filters that treat them alike.
inline std::array<double, 10> SampleValues(const ImuSample& s) {
  std::array<double, 10> v;
  std::memcpy(v.data(), &s, sizeof s);
  return v;
}
inline ImuSample SampleFromValues(const std::array<double, 10>& v) {
  ImuSample s;
  std::memcpy(&s, v.data(), sizeof s);
  return s;
}

}  // namespace cvn
