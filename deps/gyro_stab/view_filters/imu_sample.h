#pragma once

#include <array>
#include <cmath>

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
  return {s.acc[0],   s.acc[1],   s.acc[2],   s.gyro[0], s.gyro[1],
          s.gyro[2],  s.extra[0], s.extra[1], s.extra[2], s.time};
}
inline ImuSample SampleFromValues(const std::array<double, 10>& v) {
  ImuSample s;
  for (int i = 0; i < 3; ++i) {
    s.acc[i] = v[i];
    s.gyro[i] = v[3 + i];
    s.extra[i] = v[6 + i];
  }
  s.time = v[9];
  return s;
}

// Whether all ten values are finite numbers; a sensor glitch or a damaged
// record can carry NaN or an infinity in any of them.
inline bool IsFiniteSample(const ImuSample& s) {
  for (double v : SampleValues(s)) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

}  // namespace cvn
