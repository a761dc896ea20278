// Causal orientation filter: each fed orientation gives one smoothed one at
// once, followed with a gain that is tiny while the camera stays near the
// output and grows as the deviation nears or passes the angle limit. It
// starts the boundary and levels the horizon by the stabilisation type.
#pragma once

#include "orient_filters/sliding_window_filter_base.h"

namespace cvn {

class OrientNonLinearFilter : public SlidingWindowFilterBase {
 public:
  OrientNonLinearFilter();

  void Reset() override;
  // 0, or −2 (nothing stored) without a lens model.
  int32_t Feed(const Eigen::Quaterniond& q, double t, double control) override;
  // Levelling and the smoothing step for an orientation already in the
  // internal form; the newest release.
  Eigen::Quaterniond FeedInternal(const Eigen::Quaterniond& c, double t);

  Eigen::Quaterniond prevOutput_ = Eigen::Quaterniond::Identity();
  int32_t sampleCount_ = 0;
  int32_t catchUp_ = 0;

 protected:
  Eigen::Quaterniond NonLinearStep(const Eigen::Quaterniond& c) {
    return FollowNonLinear(c, limitCos_, prevOutput_, sampleCount_, catchUp_);
  }
};

}  // namespace cvn
