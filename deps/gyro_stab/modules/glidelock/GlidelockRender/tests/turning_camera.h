// Gyro stabilisers for the map tests: one whose stored orientations are those
// of a camera turning at a constant rate about one axis, and one that holds
// none.
#pragma once

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <memory>

#include "motion_fixture.h"
#include "stabilizer/gyro_stabilizer.h"

namespace glidelock::testing {

using StabilizerPtr = std::shared_ptr<cvn::Stabilizer::GyroStabilizer>;

// The stabiliser integrates 8 s of a still camera at 200 Hz (from −1 s on);
// every stored orientation is then rewritten in place with the turning
// camera's at its time. Between two stored samples its spherical
// interpolation is the turn itself.
class TurningCamera {
 public:
  TurningCamera(double radiansPerSecond, const Eigen::Vector3d& axis)
      : rate_(radiansPerSecond),
        axis_(axis.normalized()),
        stabilizer_(std::make_shared<cvn::Stabilizer::GyroStabilizer>(-1, 6, 1)) {
    cvn::test::Motion still;
    still.orientation = [](double) { return Eigen::Quaterniond::Identity(); };
    still.bodyRate = [](double) { return Eigen::Vector3d::Zero(); };
    std::vector<cvn::ImuSample> samples = cvn::test::Record(still, 200, 8.0);
    for (cvn::ImuSample& s : samples) s.time -= 1;
    EXPECT_EQ(stabilizer_->Process(samples, false, true), 0);
    cvn::Deque<Eigen::Quaterniond>& orientations = stabilizer_->GetOrientationRing();
    const cvn::Deque<double>& times = stabilizer_->GetTimestampRing();
    EXPECT_GT(times.size(), 1000u);
    for (size_t i = 0; i < orientations.size(); ++i) orientations.at(i) = At(times.at(i));
  }

  Eigen::Quaterniond At(double time) const { return Eigen::Quaterniond(Eigen::AngleAxisd(rate_ * time, axis_)); }
  const StabilizerPtr& stabilizer() const { return stabilizer_; }

 private:
  double rate_;
  Eigen::Vector3d axis_;
  StabilizerPtr stabilizer_;
};

inline StabilizerPtr EmptyStabiliser() { return std::make_shared<cvn::Stabilizer::GyroStabilizer>(-1, 6, 1); }

}  // namespace glidelock::testing
