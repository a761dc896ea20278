// Sample-by-sample recursive filter of 3-vectors.
#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <deque>

namespace cvn {

class IirFilter3d {
 public:
  // a: feedback without the leading 1 (a[0] multiplies the previous output);
  // b: feed-forward (b[0] multiplies the newest input). Resets.
  void SetCoefficients(const Eigen::VectorXd& a, const Eigen::VectorXd& b);
  // Zero histories, sample count 0.
  void Reset();
  // Histories filled with x0 and y0; the sample count stays.
  void Prime(const Eigen::Vector3d& x0, const Eigen::Vector3d& y0);
  // True once more outputs than len(a) + len(b) + 1 were produced since the
  // reset. Before any coefficients were set the output is zero and the
  // result false.
  bool Filter(const Eigen::Vector3d& x, Eigen::Vector3d& y);

 private:
  std::deque<Eigen::Vector3d> inputs_;   // newest first
  std::deque<Eigen::Vector3d> outputs_;  // newest first
  Eigen::VectorXd b_;
  Eigen::VectorXd a_;
  int64_t count_ = 0;
  int64_t warmUp_ = 0;
};

}  // namespace cvn
