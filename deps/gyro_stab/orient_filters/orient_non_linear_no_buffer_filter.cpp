#include "orient_filters/orient_non_linear_no_buffer_filter.h"

namespace cvn {

Eigen::Quaterniond OrientNonLinearNoBufferFilter::FeedInternalUnlevelled(const Eigen::Quaterniond& c, double t) {
  const Eigen::Quaterniond y = NonLinearStep(c);
  Release(y, t);
  return y;
}

int32_t OrientNonLinearNoBufferFilter::Feed(const Eigen::Quaterniond& q, double t, double control) {
  if (control > 0) UpdateLimit(control);
  FeedInternalUnlevelled(q.conjugate(), t);
  return 0;
}

}  // namespace cvn
