// Orientation filter that imitates a three-axis motorised gimbal: its own
// orientation turns per released sample by a pan, tilt and roll step whose
// rates follow the mean offset of the buffered camera samples with bounded
// acceleration, a dead zone, speed limits by zone and a hard limit on how
// far it may lag the oldest sample. Angles are in half-turns (angle / π).
#pragma once

#include <array>
#include <deque>

#include "orient_filters/sliding_window_filter_base.h"

namespace cvn {

class GimbalFilter : public SlidingWindowFilterBase {
 public:
  // Z0, Z1, Z2 zone bounds; S slow speed; V0, V1 top speeds; a0 … a3
  // accelerations.
  struct AxisParams {
    double z0, z1, z2, slow, v0, v1, a0, a1, a2, a3;
  };

  GimbalFilter();

  void Reset() override;
  // 0, or −2 (nothing buffered) without a lens model; the third argument is
  // not read.
  int32_t Feed(const Eigen::Quaterniond& q, double t, double control) override;
  // Releases every buffered sample; the next one sets the gimbal afresh.
  void Finish() override;

  // (pan, tilt, roll) in half-turns of a relative rotation.
  static Eigen::Vector3d DecomposePanTiltRoll(const Eigen::Quaterniond& r);

  bool started_ = false;
  Eigen::Quaterniond gimbal_ = Eigen::Quaterniond::Identity();
  double panRate_ = 0, tiltRate_ = 0, rollRate_ = 0;
  int32_t panOverPos_ = 0, panOverNeg_ = 0, tiltOverPos_ = 0, tiltOverNeg_ = 0, rollOverPos_ = 0, rollOverNeg_ = 0;
  double limitShrink_ = 1.0 / 360;
  std::deque<Eigen::Quaterniond> samples_;
  std::deque<double> sampleTimes_;
  int32_t windowLength_ = 10;
  bool hardLimit_ = true;
  AxisParams panParams_, tiltParams_, rollParams_;

 private:
  Eigen::Quaterniond GimbalStep();
  void ReleaseOldest();
};

}  // namespace cvn
