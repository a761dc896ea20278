// Orientation filter over a window of the last windowSize_ samples: a new
// sample enters as the window's own motion carried on, corrected toward the
// camera by an adaptive gain; the window is then smoothed by three-point
// spherical averaging, every entry held within the angle limit of its camera
// sample and inside the lens image. Samples leave the window, and are
// released, windowSize_ samples late.
#pragma once

#include <vector>

#include "orient_filters/sliding_window_filter_base.h"

namespace cvn {

class OrientNonLinearSlidingWindowFilter : public SlidingWindowFilterBase {
 public:
  OrientNonLinearSlidingWindowFilter();

  void Reset() override;
  // 0, or −2 (nothing stored) without a lens model.
  int32_t Feed(const Eigen::Quaterniond& q, double t, double control) override;

  int32_t smoothPasses_ = 20;
  std::deque<Eigen::Quaterniond> rawWindow_;
  QuaternionList workCopy_;

 private:
  Eigen::Quaterniond PredictEntry(const Eigen::Quaterniond& c);
  void AdaptWindow(const Eigen::Quaterniond& c, Eigen::Quaterniond& prediction);
  void SmoothWindow();
  bool WithinLimitAndImage(const Eigen::Quaterniond& x) const;
};

}  // namespace cvn
