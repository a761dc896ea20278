// Single-sample spike gate for inertial samples; delays the stream by one.
#pragma once

#include <deque>

#include "view_filters/imu_sample.h"

namespace cvn {

class JitterFilter {
 public:
  // False (out = in) while fewer than three samples are held; true with the
  // middle of the last three in out, replaced by the mean of its neighbours
  // when it is a spike. in and out may be the same record.
  bool Process(const ImuSample& in, ImuSample& out);
  void Reset() { window_.clear(); }
  // The middle angular rate sticks out from both neighbours by more than the
  // threshold (dot product of the two differences above 2·threshold²).
  bool IsJitter(const ImuSample& prev, const ImuSample& cur, const ImuSample& next) const;

 private:
  std::deque<ImuSample> window_;
  double threshold_ = 25.0;
};

}  // namespace cvn
