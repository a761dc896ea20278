// Sliding-window orientation filter that releases, for the middle of each
// full window, the mean orientation of the window: the principal
// eigenvector of the sum of the quaternions' outer products, which does not
// depend on the sign of any quaternion. The factory never creates it.
#pragma once

#include <Eigen/Core>

#include <deque>

#include "orient_filters/sliding_window_filter_base.h"

namespace cvn {

class OrientSlidingWindowFilter : public SlidingWindowFilterBase {
 public:
  // 0, or −2 (nothing stored) without a lens model.
  int32_t Feed(const Eigen::Quaterniond& q, double t, double control) override;

  // Σ q·qᵀ over the window, each quaternion as (x, y, z, w).
  static Eigen::Matrix4d OuterProductSum(const std::deque<Eigen::Quaterniond>& window);
  // The unit quaternion along the eigenvector of the largest eigenvalue,
  // with w ≥ 0; the identity for a zero sum.
  static Eigen::Quaterniond MeanOfOuterProducts(const Eigen::Matrix4d& sum);
  // MeanOfOuterProducts of the window's OuterProductSum.
  static Eigen::Quaterniond WindowMean(const std::deque<Eigen::Quaterniond>& window);
};

}  // namespace cvn
