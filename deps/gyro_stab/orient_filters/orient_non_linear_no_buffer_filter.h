// The non-linear filter's smoothing step alone: no lens model needed, no
// boundary start and no horizon levelling.
#pragma once

#include "orient_filters/sliding_window_filter_base.h"

namespace cvn {

class OrientNonLinearNoBufferFilter : public SlidingWindowFilterBase {
 public:
  OrientNonLinearNoBufferFilter();

  void Reset() override;
  // Always 0.
  int32_t Feed(const Eigen::Quaterniond& q, double t, double control) override;
  // The smoothing step for an orientation already in the internal form; the
  // newest release.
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
