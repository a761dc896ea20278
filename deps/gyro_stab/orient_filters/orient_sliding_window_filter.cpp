/*
 * Feed gathers levelled, conjugated orientations until the window is full, releases their mean,
 * and drops the oldest, so from then on every sample brings one release. The mean is found as an
 * eigenvector, not by adding quaternions, because q and −q would cancel in a plain sum.
 */
#include "orient_filters/orient_sliding_window_filter.h"

#include <Eigen/Eigenvalues>

#include <algorithm>

namespace cvn {

int32_t OrientSlidingWindowFilter::Feed(const Eigen::Quaterniond& q, double t, double control) {
  if (!HasLens()) return -2;
  if (RefusesSample(q, t, "OrientSlidingWindowFilter::Feed")) return -1;
  // With a window of one the input queue is empty after every release, so the output queue is
  // checked too, to tell the first sample apart.
  if (inputOrients_.empty() && outputOrients_.empty()) StartBoundary(q);
  if (control > 0) UpdateLimit(control);
  Eigen::Quaterniond c = q.conjugate();
  LevelByType(c);
  inputOrients_.push_back(c);
  inputTimes_.push_back(t);
  const size_t window = static_cast<size_t>(std::max(windowSize_, 1));
  // A window made smaller while fed keeps only its newest entries.
  while (inputOrients_.size() > window) {
    inputOrients_.pop_front();
    inputTimes_.pop_front();
  }
  if (inputOrients_.size() < window) return 0;
  // Index window / 2 is 2 for five samples, and also 2 for four, the later of the two middle ones.
  Release(WindowMean(inputOrients_), inputTimes_[window / 2]);
  inputOrients_.pop_front();
  inputTimes_.pop_front();
  return 0;
}

Eigen::Matrix4d OrientSlidingWindowFilter::OuterProductSum(const std::deque<Eigen::Quaterniond>& window) {
  Eigen::Matrix4d sum = Eigen::Matrix4d::Zero();
  for (const Eigen::Quaterniond& q : window) sum += q.coeffs() * q.coeffs().transpose();
  return sum;
}

Eigen::Quaterniond OrientSlidingWindowFilter::MeanOfOuterProducts(const Eigen::Matrix4d& sum) {
  // An exact test, met by an empty window, for which no direction would stand out.
  if (sum.isZero(0.0)) return Eigen::Quaterniond::Identity();
  const Eigen::SelfAdjointEigenSolver<Eigen::Matrix4d> solver(sum);
  // Eigenvalues ascend: the last column belongs to the largest.
  Eigen::Vector4d v = solver.eigenvectors().col(3).normalized();
  if (v[3] < 0) v = -v;
  // coeffs() stores x, y, z, w while this constructor takes w first.
  return Eigen::Quaterniond(v[3], v[0], v[1], v[2]);
}

Eigen::Quaterniond OrientSlidingWindowFilter::WindowMean(const std::deque<Eigen::Quaterniond>& window) {
  return MeanOfOuterProducts(OuterProductSum(window));
}

}  // namespace cvn
