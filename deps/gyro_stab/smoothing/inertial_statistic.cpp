/*
 * Keeps running sums in two rings, so that a window's total is the last sum minus the first and
 * costs the same for any window length. Update feeds both rings, and accepts the mean as bias and
 * the fluctuation as noise only when all axes of both are under their thresholds.
 */
#include "smoothing/inertial_statistic.h"

#include <algorithm>
#include <limits>

namespace cvn {

namespace {

// The rings grow as they fill; reserving more than this up front would turn
// a huge window into a huge allocation before any sample is seen.
constexpr int64_t kMaxReserve = 1 << 16;

}  // namespace

InertialStatistic::InertialStatistic(int32_t window, int32_t half)
    : windowSize_(window), halfWindow_(std::clamp(half, 0, (std::numeric_limits<int32_t>::max() - 1) / 2)),
      sums_(64), diffSums_(64) {
  // The clamp on half keeps 2 · half + 1 within int32_t.
  if (windowSize_ < 2 * halfWindow_ + 1) windowSize_ = 2 * halfWindow_ + 1;
  sums_.reserve(static_cast<size_t>(std::min<int64_t>(int64_t{windowSize_} + 2, kMaxReserve)));
  diffSums_.reserve(static_cast<size_t>(std::min<int64_t>(int64_t{windowSize_} - 2 * halfWindow_ + 2, kMaxReserve)));
}

// k + 1 running sums span k samples, hence the divisor size − 1.
Eigen::Vector3d InertialStatistic::WindowMean(const Deque<Eigen::Vector3d>& sums) {
  if (sums.size() < 2) return Eigen::Vector3d::Zero();
  return (sums.back() - sums.front()) / static_cast<double>(sums.size() - 1);
}

void InertialStatistic::Reset() {
  sums_.clear();
  diffSums_.clear();
}

void InertialStatistic::Update(const Eigen::Vector3d& w) {
  const int64_t n = windowSize_, m = halfWindow_;
  sums_.push_back(sums_.empty() ? w : Eigen::Vector3d(sums_.back() + w));
  const int64_t c1 = static_cast<int64_t>(sums_.size());
  if (c1 > 2 * m) {
    // This combination of three sums is the newest m samples minus the m before them: for m = 2,
    // (w4 + w3) − (w2 + w1).
    const Eigen::Vector3d d = (sums_.at(c1 - 1) + sums_.at(c1 - 2 * m - 1) - 2.0 * sums_.at(c1 - m - 1)) /
                              static_cast<double>(m + 1);
    const Eigen::Vector3d d2 = d.cwiseProduct(d);
    diffSums_.push_back(diffSums_.empty() ? d2 : Eigen::Vector3d(diffSums_.back() + d2));
  }
  const double inf = std::numeric_limits<double>::infinity();
  // Infinity fails both thresholds, so nothing is accepted until the windows are full. Both fill
  // on the same call: with n = 10 and m = 2, the eleventh.
  Eigen::Vector3d e = Eigen::Vector3d::Constant(inf), h = Eigen::Vector3d::Constant(inf);
  const int64_t c2 = static_cast<int64_t>(diffSums_.size());
  if (c2 > n - 2 * m) {
    e = (diffSums_.back() - diffSums_.front()) / static_cast<double>(c2 - 1);
    diffSums_.pop_front();
  }
  if (c1 > n) {
    h = (sums_.back() - sums_.front()) / static_cast<double>(c1 - 1);
    sums_.pop_front();
  }
  if ((h.cwiseAbs().array() < biasThreshold_).all() && (e.cwiseAbs().array() < noiseThreshold_).all()) {
    bias_ = h;
    noise_ = e;
  }
}

}  // namespace cvn
