// The non-linear filter's smoothing step alone: no lens model needed, no
// boundary start and no horizon levelling.
#pragma once

#include "orient_filters/orient_non_linear_filter.h"

namespace cvn {

class OrientNonLinearNoBufferFilter : public OrientNonLinearFilter {
 public:
  // Always 0.
  int32_t Feed(const Eigen::Quaterniond& q, double t, double control) override;
  Eigen::Quaterniond FeedInternalUnlevelled(const Eigen::Quaterniond& c, double t);
};

}  // namespace cvn
