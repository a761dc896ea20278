/*
 * Runs the smoothing step on each sample and releases the result in the same call. Feed refuses
 * bad samples first, then updates the limit and hands the conjugate to FeedInternal, which also
 * accepts orientations already conjugated.
 */
#include "orient_filters/orient_non_linear_no_buffer_filter.h"

namespace cvn {

OrientNonLinearNoBufferFilter::OrientNonLinearNoBufferFilter() { SetMaxAngle(2); }

void OrientNonLinearNoBufferFilter::Reset() {
  SlidingWindowFilterBase::Reset();
  sampleCount_ = catchUp_ = 0;
}

Eigen::Quaterniond OrientNonLinearNoBufferFilter::FeedInternal(const Eigen::Quaterniond& c, double t) {
  const Eigen::Quaterniond y = NonLinearStep(c);
  Release(y, t);
  return y;
}

int32_t OrientNonLinearNoBufferFilter::Feed(const Eigen::Quaterniond& q, double t, double control) {
  if (RefusesSample(q, t, "OrientNonLinearNoBufferFilter::Feed")) return -1;
  if (control > 0) UpdateLimit(control);
  FeedInternal(q.conjugate(), t);
  return 0;
}

}  // namespace cvn
