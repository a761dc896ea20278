// What the warp maps ask of a lens's gyro stabiliser: its camera orientation
// at given times.
#pragma once

#include <Eigen/Geometry>

#include <vector>

namespace glidelock {

using QuaternionList = std::vector<Eigen::Quaterniond, Eigen::aligned_allocator<Eigen::Quaterniond>>;

class OrientationSource {
 public:
  virtual ~OrientationSource() = default;
  // The orientation at time (seconds); 0 interpolated, 2 fewer than two
  // stored, 3 at or after the last, 5 before the first.
  virtual int GetOrientation(double time, Eigen::Quaterniond& out) = 0;
  // One orientation per time, in order; −1 with out empty when none is stored.
  virtual int GetOrientations(const std::vector<double>& times, QuaternionList& out) = 0;
};

}  // namespace glidelock
