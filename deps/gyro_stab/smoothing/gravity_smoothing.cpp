/*
 * Turns accelerometer readings into a slowly varying gravity estimate. SmoothGravity averages over
 * a sliding window, takes one unit direction per long block, and uses GravityWeight to rate how
 * well each local average agrees with it. Weighted means of the readings then replace the block
 * directions, and a zero-phase low-pass smooths the result. The series is overwritten only in that
 * last step.
 */
#include "smoothing/gravity_smoothing.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "smoothing/butterworth.h"
#include "smoothing/zero_phase_filter.h"

namespace cvn {

// Works in place: write index i never passes read index k. With n = 10 and d = 3 the groups start
// at 0, 3 and 6, and the repeated last mean makes 4 vectors.
bool DecimateByMean(Vector3dSeries& series, int32_t d) {
  const int64_t n = static_cast<int64_t>(series.size());
  if (d < 1 || n < 2 * static_cast<int64_t>(d)) return false;
  int64_t i = 0, k = 0;
  do {
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    for (int64_t j = k; j < k + d; ++j) sum += series[j];
    series[i] = sum / d;
    k += d;
    ++i;
  } while (k < n - d);
  series[i] = series[i - 1];
  series.resize(i + 1);
  return true;
}

// The product of two factors. g is the tangent of half the angle between a and b, so a right angle
// gives g = 1 and a factor of e⁻⁵. The second factor peaks at 1 for a length of 1 g, because na +
// 1/na is at least 2; a length of 2 also gives e⁻⁵.
double GravityWeight(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
  const double na = a.norm(), nb = b.norm();
  if (na <= 0.001 || nb <= 0.001) return 0.0;
  const double s = a.dot(b) + na * nb;
  // Opposite vectors bring the divisor to zero, where the half-angle tangent has no finite value.
  if (s <= 0) return 0.0;
  const double g = a.cross(b).norm() / s;
  return std::exp(-5.0 * g) * std::exp(10.0 * (2.0 - na - 1.0 / na));
}

bool SmoothGravity(Vector3dSeries& series, int32_t m) {
  const int64_t n = static_cast<int64_t>(series.size());
  if (m < 1 || n < 2 * static_cast<int64_t>(m) + 1) return false;
  const Vector3dSeries& v = series;

  Vector3dSeries prefix(n);
  prefix[0] = v[0];
  for (int64_t i = 1; i < n; ++i) prefix[i] = prefix[i - 1] + v[i];
  Vector3dSeries avg(n);
  for (int64_t j = m; j <= n - m - 1; ++j) avg[j] = (prefix[j + m] - prefix[j - m]) / (2.0 * m + 1);
  for (int64_t j = 0; j < m; ++j) avg[j] = avg[m];
  for (int64_t j = n - m; j < n; ++j) avg[j] = avg[n - m - 1];

  const int64_t blockLen = std::min<int64_t>(n, 5000);
  Vector3dSeries dir(n);
  for (int64_t s = 0; s <= n - blockLen; s += blockLen) {
    Eigen::Vector3d u = Eigen::Vector3d::Zero();
    for (int64_t i = s; i < s + blockLen; ++i) u += avg[i];
    u /= static_cast<double>(blockLen);
    // Written so that a norm that is not a number fails too.
    if (!(u.norm() > 0)) return false;
    for (int64_t i = s; i < s + blockLen; ++i) dir[i] = u / u.norm();
  }
  const int64_t end = blockLen * (n / blockLen), rest = n - end;
  // A short tail reuses the last block's direction: 11000 readings leave 1000, below 0.35 · 5000 =
  // 1750, while 12000 leave 2000, which get a direction of their own.
  if (rest < 0.35 * blockLen) {
    for (int64_t i = end; i < n; ++i) dir[i] = dir[end - 1];
  } else {
    Eigen::Vector3d u = Eigen::Vector3d::Zero();
    for (int64_t i = end; i < n; ++i) u += avg[i];
    u /= static_cast<double>(rest);
    if (!(u.norm() > 0)) return false;
    for (int64_t i = end; i < n; ++i) dir[i] = u / u.norm();
  }

  std::vector<double> w(n);
  double meanWeight = 0;
  for (int64_t i = 0; i < n; ++i) {
    w[i] = GravityWeight(avg[i], dir[i]);
    meanWeight += w[i];
  }
  meanWeight /= static_cast<double>(n);
  Vector3dSeries weighted(n);
  for (int64_t i = 0; i < n; ++i) weighted[i] = w[i] * v[i];

  // A window of 2m readings must carry over 30 % of the average weight; otherwise the previous
  // centre's estimate is held, or at the first centre the block direction.
  const double floorWeight = 0.3 * meanWeight * 2.0 * m;
  for (int64_t c = m; c <= n - m - 1; ++c) {
    double wsum = 0;
    Eigen::Vector3d q = Eigen::Vector3d::Zero();
    for (int64_t i = c - m; i < c + m; ++i) {
      wsum += w[i];
      q += weighted[i];
    }
    if (wsum > floorWeight) {
      dir[c] = q / wsum;
    } else if (c > m) {
      dir[c] = dir[c - 1];
    }
  }
  for (int64_t i = 0; i < m; ++i) dir[i] = dir[m];
  for (int64_t i = 0; i < m; ++i) dir[n - m + i] = dir[n - m - 1];

  std::vector<double> a, b;
  // The design fills a before b, whereas the filter takes b before a.
  ButterworthFilterDesign(3, 33.0, 0.05, a, b, kButterworthLowPass);
  Eigen::Matrix3Xd x(3, n), y;
  for (int64_t i = 0; i < n; ++i) x.col(i) = dir[i];
  ZeroPhaseFilter(b, a, x, y);
  for (Eigen::Index i = 0; i < y.cols(); ++i) series[i] = y.col(i);
  return true;
}

bool DumpSeries(const std::string& path, const Vector3dSeries& series) {
  std::ofstream out(path, std::ios::trunc);
  for (const auto& v : series) out << v << "\n";
  out << "\n";
  return true;
}

}  // namespace cvn
