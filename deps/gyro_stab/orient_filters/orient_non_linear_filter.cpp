/*
 * Smooths and releases each orientation within the same Feed call, with no look-ahead. Feed checks
 * the sample, prepares boundary and limit and passes the conjugate to FeedInternal, which levels
 * it before the smoothing step.
 */
#include "orient_filters/orient_non_linear_filter.h"

namespace cvn {

OrientNonLinearFilter::OrientNonLinearFilter() { SetMaxAngle(2); }

void OrientNonLinearFilter::Reset() {
  SlidingWindowFilterBase::Reset();
  sampleCount_ = catchUp_ = 0;
}

Eigen::Quaterniond OrientNonLinearFilter::FeedInternal(const Eigen::Quaterniond& c, double t) {
  Eigen::Quaterniond levelled = c;
  LevelByType(levelled);
  const Eigen::Quaterniond y = NonLinearStep(levelled);
  Release(y, t);
  return y;
}

int32_t OrientNonLinearFilter::Feed(const Eigen::Quaterniond& q, double t, double control) {
  if (!HasLens()) return -2;
  if (RefusesSample(q, t, "OrientNonLinearFilter::Feed")) return -1;
  // Must precede FeedInternal, whose levelling reads the boundary's view base.
  if (sampleCount_ == 0) StartBoundary(q);
  if (control > 0) UpdateLimit(control);
  FeedInternal(q.conjugate(), t);
  return 0;
}

}  // namespace cvn
