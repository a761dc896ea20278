// Gyro bias estimate: the sliding-window mean of the angular rate, taken
// whenever the mean and the window's fluctuation are both small.
#pragma once

#include <Eigen/Core>

#include <cstdint>

#include "smoothing/deque.h"

namespace cvn {

class InertialStatistic {
 public:
  // window N (raised to 2·half + 1 when smaller), block length half (a
  // negative one taken as 0).
  InertialStatistic(int32_t window, int32_t half);

  void Update(const Eigen::Vector3d& w);
  Eigen::Vector3d GetBias() const { return bias_; }
  Eigen::Vector3d GetNoise() const { return noise_; }
  Eigen::Vector3d GetMean() const { return WindowMean(sums_); }
  Eigen::Vector3d GetDiffMean() const { return WindowMean(diffSums_); }
  // Empties both windows; the accepted bias stays.
  void Reset();

 private:
  static Eigen::Vector3d WindowMean(const Deque<Eigen::Vector3d>& sums);

  Eigen::Vector3d bias_ = Eigen::Vector3d::Zero();
  Eigen::Vector3d noise_ = Eigen::Vector3d::Zero();
  int32_t windowSize_;
  int32_t halfWindow_;
  double noiseThreshold_ = 5e-6;
  double biasThreshold_ = 0.03;
  Deque<Eigen::Vector3d> sums_;
  Deque<Eigen::Vector3d> diffSums_;
};

}  // namespace cvn
