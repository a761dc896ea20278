/*
 * Runs a recursive filter on each axis: feed-forward terms over recent inputs minus feedback terms
 * over recent outputs. SetCoefficients fixes the history lengths, which Filter keeps by dropping
 * the oldest entry for each new one.
 */
#include "smoothing/iir_filter3d.h"

namespace cvn {

void IirFilter3d::SetCoefficients(const Eigen::VectorXd& a, const Eigen::VectorXd& b) {
  a_ = a;
  b_ = b;
  warmUp_ = a_.size() + b_.size() + 1;
  Reset();
}

void IirFilter3d::Reset() {
  count_ = 0;
  inputs_.assign(b_.size(), Eigen::Vector3d::Zero());
  outputs_.assign(a_.size(), Eigen::Vector3d::Zero());
}

void IirFilter3d::Prime(const Eigen::Vector3d& x0, const Eigen::Vector3d& y0) {
  inputs_.assign(b_.size(), x0);
  outputs_.assign(a_.size(), y0);
}

bool IirFilter3d::Filter(const Eigen::Vector3d& x, Eigen::Vector3d& y) {
  if (!inputs_.empty()) {
    inputs_.pop_back();
    inputs_.push_front(x);
  }
  y.setZero();
  for (Eigen::Index i = 0; i < b_.size(); ++i) y += b_[i] * inputs_[i];
  for (Eigen::Index j = 0; j < a_.size(); ++j) y -= a_[j] * outputs_[j];
  ++count_;
  if (!outputs_.empty()) {
    outputs_.pop_back();
    outputs_.push_front(y);
  }
  // With 2 feedback and 3 feed-forward coefficients warmUp_ is 6, so the seventh call is the first
  // to return true.
  return warmUp_ > 0 && count_ > warmUp_;
}

}  // namespace cvn
