#include "orient_filters/orient_non_linear_filter.h"

#include <algorithm>
#include <cmath>

#include "lens/rotation_helpers.h"

namespace cvn {

OrientNonLinearFilter::OrientNonLinearFilter() { SetMaxAngle(2); }

void OrientNonLinearFilter::Reset() {
  SlidingWindowFilterBase::Reset();
  sampleCount_ = catchUp_ = 0;
}

Eigen::Quaterniond OrientNonLinearFilter::NonLinearStep(const Eigen::Quaterniond& c) {
  Eigen::Quaterniond y = c;
  if (sampleCount_ > 0) {
    const Eigen::Quaterniond& p = prevOutput_;
    const Eigen::Quaterniond d = c.conjugate() * p;
    double o = 1;
    if (WithinLimit(d)) {
      o = HeadroomSearch(d, [this](const Eigen::Quaterniond& x) { return WithinLimit(x); });
      if (catchUp_ > 0) --catchUp_;
    } else {
      ++catchUp_;
    }
    const double g0 = o <= 0.5 ? 0.003 : (std::pow((o - 0.5) * 2, 2) + 0.06) * 0.05;
    const double g = catchUp_ == 0 ? g0 : std::min(1.0, (catchUp_ * 0.05 + 1) * g0);
    y = Slerp(p, c, g);
  }
  prevOutput_ = y;
  ++sampleCount_;
  return y;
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
  if (sampleCount_ == 0) StartBoundary(q);
  if (control > 0) UpdateLimit(control);
  FeedInternal(q.conjugate(), t);
  return 0;
}

}  // namespace cvn
