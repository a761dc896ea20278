/*
 * A track of directions is reduced to plane normals and scatter strengths in a sliding window, and
 * per-sample flags are derived from them. The strengths of FitSwingAxes are the input
 * DetectPlanarSamples expects, and its axes are what TrackSwingAngles measures angles about. Both
 * flagging steps produce arrays that FindLongestRun can reduce to one index range.
 */
#include "stabilizer/swing_plane_analysis.h"

#include <Eigen/SVD>

#include <algorithm>
#include <cmath>

namespace cvn {

void PlaneNormalOfScatter(const Eigen::Matrix3d& m, Eigen::Vector3d& axis, Eigen::Vector3d& strengths) {
  const Eigen::JacobiSVD<Eigen::Matrix3d> svd(m, Eigen::ComputeFullU | Eigen::ComputeFullV);
  // Singular values come in decreasing order, so the last column is the direction with the least
  // scatter.
  axis = -svd.matrixV().col(2);
  strengths = svd.singularValues().cwiseAbs().array() + 0.05;
}

void FitSwingAxes(const Eigen::Matrix3Xd& d, Eigen::Matrix3Xd& axes, int span, Eigen::Matrix3Xd& strengths) {
  const int64_t n = d.cols();
  // The window length is made odd so that it has a centre: a span of 10 gives 11 samples and h =
  // 5, unless the track is shorter.
  const int64_t e = std::min<int64_t>(n, 2 * (span / 2) + 1);
  const int64_t h = e / 2;
  axes = d;
  strengths = Eigen::Matrix3Xd::Zero(3, n);
  Eigen::Matrix3d sum = Eigen::Matrix3d::Zero();
  int64_t lo = 0, hi = -1;  // the window [lo, hi] held in sum
  for (int64_t k = 1; k < n; ++k) {
    // The radius shrinks near both ends to keep the window centred: with h = 5, k = 2 uses samples
    // 0 to 4, and the last sample stands alone.
    const int64_t r = std::min({h, k, n - 1 - k});
    const int64_t from = k - r, to = k + r;
    while (hi < to) {
      ++hi;
      sum += d.col(hi) * d.col(hi).transpose();
    }
    while (lo < from) {
      sum -= d.col(lo) * d.col(lo).transpose();
      ++lo;
    }
    while (hi > to) {
      sum -= d.col(hi) * d.col(hi).transpose();
      --hi;
    }
    Eigen::Vector3d axis, strength;
    PlaneNormalOfScatter(sum / static_cast<double>(2 * r + 1), axis, strength);
    axes.col(k) = axis;
    strengths.col(k) = strength;
  }
  // Column 0 still holds D_0 here: the first axis takes its sign from the
  // first direction and every later one from its predecessor.
  for (int64_t k = 1; k < n; ++k) {
    // The decomposition leaves the sign open. Going forward matters, since the predecessor must
    // already have its final sign.
    if (axes.col(k).dot(axes.col(k - 1)) < 0) axes.col(k) *= -1;
  }
  // The first sample has no window of its own; it takes its neighbour's
  // plane rather than its direction, so that every column is a unit axis.
  if (n > 1) axes.col(0) = axes.col(1);
}

bool DetectPlanarSamples(const Eigen::Matrix3Xd& strengths, std::vector<uint8_t>& flags) {
  const int64_t n = strengths.cols();
  flags.assign(static_cast<size_t>(n), 0);
  if (n == 0) return false;
  std::vector<double> round(static_cast<size_t>(n)), flat(static_cast<size_t>(n));
  for (int64_t j = 0; j < n; ++j) {
    // The offset keeps the ratios finite even for column 0, whose strengths FitSwingAxes leaves at
    // zero.
    const Eigen::Vector3d t = strengths.col(j).array() + 0.05;
    // Zero for equal strengths and the same for a ratio and its inverse: 2 to 1 gives (2 + 0.5) /
    // 2 - 1 = 0.25.
    round[static_cast<size_t>(j)] = (t[0] / t[1] + t[1] / t[0]) / 2 - 1;
    flat[static_cast<size_t>(j)] = (t[2] / t[1] + t[1] / t[2]) / 2 - 1;
  }
  const auto [lowIt, highIt] = std::minmax_element(flat.begin(), flat.end());
  const double lo = *lowIt, hi = *highIt;
  if (!(hi - lo >= 0.1)) return false;
  const double w = (hi - lo) / 25;
  int64_t histogram[25] = {};
  // The shift by one puts the lowest two bin widths together in bin 0.
  for (double p : flat) ++histogram[std::clamp(static_cast<int>(std::floor((p - lo) / w - 1)), 0, 24)];
  if (histogram[0] > 0.9 * static_cast<double>(n)) return false;
  int j = 25;
  for (int pass = 0; pass < 20 && j > 0; ++pass) {
    // Each pass looks for the emptiest bin below the last one found, so the threshold moves down
    // until the bins from j up hold more than 35% of the samples.
    j = static_cast<int>(std::min_element(histogram, histogram + j) - histogram);
    int64_t above = 0;
    for (int k = j; k < 25; ++k) above += histogram[k];
    if (above > 0.35 * static_cast<double>(n)) break;
  }
  const double threshold = lo + j * w;
  for (size_t k = 0; k < flat.size(); ++k) flags[k] = flat[k] > threshold && flat[k] > round[k] ? 1 : 0;
  return true;
}

void TrackSwingAngles(const Eigen::Matrix3Xd& axes, const Eigen::Matrix3Xd& directions, double step, int window,
                      std::vector<uint8_t>& flags, std::vector<double>& angles, bool tilted) {
  const size_t n = static_cast<size_t>(std::min(axes.cols(), directions.cols()));
  flags.assign(n, 0);
  angles.assign(n, 0.0);
  for (size_t j = 0; j < n; ++j) {
    const Eigen::Vector3d d = directions.col(static_cast<Eigen::Index>(j));
    if (tilted) {
      const Eigen::Vector3d a = axes.col(static_cast<Eigen::Index>(j));
      // Horizontal direction in the plane normal to the axis. For a nearly vertical axis it
      // vanishes and the angle stays 0 before unwrapping.
      const Eigen::Vector3d e(-a.y(), a.x(), 0);
      if (e.norm() > 1e-6) angles[j] = std::atan2(d.z(), d.dot(e) / e.norm());
    } else {
      angles[j] = std::atan2(d.y(), d.x());
    }
  }
  for (size_t j = 1; j < n; ++j) {
    // Brings each step within half a turn: after 3.0, an angle of -3.0 becomes 3.283.
    angles[j] -= 2 * M_PI * std::round((angles[j] - angles[j - 1]) / (2 * M_PI));
  }
  if (window <= 0) return;
  std::vector<int32_t> up(n, 0), down(n, 0);
  for (size_t j = 1; j < n; ++j) {
    const double change = angles[j] - angles[j - 1];
    up[j] = up[j - 1] + (change > step ? 1 : 0);
    down[j] = down[j - 1] + (change < -step ? 1 : 0);
  }
  const size_t w = static_cast<size_t>(window);
  // Running from the end keeps up[j - w] a cumulative count until it is used; afterwards up[j]
  // counts the last w steps.
  for (size_t j = n; j-- > w;) {
    up[j] -= up[j - w];
    down[j] -= down[j - w];
  }
  for (size_t j = w; j < n; ++j) {
    // With w = 4 and j = 10 the steps span samples 6 to 10, and sample 8 is flagged.
    if (up[j] >= window || down[j] >= window) flags[j - (w + 1) / 2] = 1;
  }
}

std::pair<int32_t, int32_t> FindLongestRun(const std::vector<uint8_t>& flags) {
  const size_t n = flags.size();
  std::vector<uint8_t> r = flags;
  for (size_t i = 5; i + 6 <= n; ++i) {
    if (r[i] != 0) continue;
    // Reads flags and writes r, so the widening stays at 5 samples and does not spread from newly
    // set ones.
    for (size_t k = i - 5; k <= i + 5; ++k) {
      if (flags[k] != 0) {
        r[i] = 1;
        break;
      }
    }
  }
  size_t bestStart = 0, bestLength = 0, start = 0;
  bool inRun = false;
  for (size_t i = 0; i < n && i + bestLength < n; ++i) {
    if (r[i] != 0) {
      if (!inRun) start = i;
      inRun = true;
    } else if (inRun) {
      inRun = false;
      if (i - start > bestLength) {
        bestStart = start;
        bestLength = i - start;
      }
    }
  }
  if (bestLength == 0) return {0, 0};
  const auto first = static_cast<int32_t>(bestStart), last = static_cast<int32_t>(bestStart + bestLength - 1);
  // Flags at 20 and 30 widen to 15 to 35, and taking 5 off both ends gives (20, 30) again.
  return bestLength <= 10 ? std::make_pair(first, last) : std::make_pair(first + 5, last - 5);
}

}  // namespace cvn
