/*
 * Holds up to three samples, judges the middle one by its angular rate, and drops the oldest after
 * each output, so two remain for the next call.
 */
#include "smoothing/jitter_filter.h"

namespace cvn {

bool JitterFilter::IsJitter(const ImuSample& prev, const ImuSample& cur, const ImuSample& next) const {
  double s = 0;
  // With a threshold of 25 the limit is 1250: on one axis 0, 40, 0 gives 1600, a spike, while the
  // ramp 0, 40, 80 gives −1600.
  for (int k = 0; k < 3; ++k) s += (cur.gyro[k] - prev.gyro[k]) * (cur.gyro[k] - next.gyro[k]);
  return s > 2.0 * threshold_ * threshold_;
}

bool JitterFilter::Process(const ImuSample& in, ImuSample& out) {
  window_.push_back(in);
  if (window_.size() != 3) {
    out = in;
    return false;
  }
  const ImuSample& old = window_[0];
  const ImuSample& mid = window_[1];
  const ImuSample& young = window_[2];
  if (IsJitter(old, mid, young)) {
    const auto o = SampleValues(old), y = SampleValues(young);
    auto v = SampleValues(mid);
    for (int k = 0; k < 9; ++k) v[k] = (o[k] + y[k]) * 0.5;
    out = SampleFromValues(v);
  } else {
    out = mid;
  }
  // Comes last because old, mid and young refer into the window.
  window_.pop_front();
  return true;
}

}  // namespace cvn
