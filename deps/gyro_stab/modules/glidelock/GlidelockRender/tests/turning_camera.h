// A stabiliser stand-in for the map tests: a camera turning at a constant
// rate about one axis.
#pragma once

#include "GlidelockRender/orientation_source.h"

namespace glidelock::testing {

class TurningCamera : public OrientationSource {
 public:
  TurningCamera(double radiansPerSecond, const Eigen::Vector3d& axis)
      : rate_(radiansPerSecond), axis_(axis.normalized()) {}

  Eigen::Quaterniond At(double time) const { return Eigen::Quaterniond(Eigen::AngleAxisd(rate_ * time, axis_)); }
  int GetOrientation(double time, Eigen::Quaterniond& out) override {
    out = At(time);
    return 0;
  }
  int GetOrientations(const std::vector<double>& times, QuaternionList& out) override {
    out.clear();
    for (double t : times) out.push_back(At(t));
    return 0;
  }

 private:
  double rate_;
  Eigen::Vector3d axis_;
};

// A stabiliser that holds no orientation.
class EmptyStabiliser : public OrientationSource {
 public:
  int GetOrientation(double, Eigen::Quaterniond& out) override {
    out = Eigen::Quaterniond::Identity();
    return 2;
  }
  int GetOrientations(const std::vector<double>&, QuaternionList& out) override {
    out.clear();
    return -1;
  }
};

}  // namespace glidelock::testing
