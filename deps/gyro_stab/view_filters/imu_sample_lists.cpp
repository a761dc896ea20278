/*
 * Sorts vectors by dominant axis and cleans up lists of inertial samples: finding channels stuck
 * near the end of their range, cutting a list down to its longest unbroken run, and thinning it by
 * averaging. The list functions work on neighbouring entries and so expect samples in time order.
 * Apart from the stuck-channel search, which only reports, they change the list in place.
 */
#include "view_filters/imu_sample_lists.h"

#include <algorithm>
#include <cmath>

namespace cvn {

int AxisClass(const Eigen::Vector3d& v) {
  const double ax = std::abs(v.x()), ay = std::abs(v.y()), az = std::abs(v.z());
  // Even classes are positive, odd ones negative. Ties go to x, then y, and a zero vector ends up
  // in class 1.
  if (ax >= ay && ax >= az) return v.x() > 0 ? 0 : 1;
  if (ay >= ax && ay >= az) return v.y() > 0 ? 2 : 3;
  if (az >= ax && az >= ay) return v.z() > 0 ? 4 : 5;
  return 0;  // a NaN component
}

Eigen::Vector3d AxisClassVector(int axisClass) {
  switch (axisClass) {
    case 0: return {1, 0, 0};
    case 1: return {-1, 0, 0};
    case 2: return {0, 1, 0};
    case 3: return {0, -1, 0};
    case 4: return {0, 0, 1};
    case 5: return {0, 0, -1};
    default: return {0, 0, 1};
  }
}

// The corrections are passed gyro first but the ranges accelerometer first; all are doubles, so a
// swap would compile.
void FindStuckChannels(const std::vector<ImuSample>& samples, double gyroCorrection[3], double accCorrection[3],
                       double accRange, double gyroRange) {
  for (int i = 0; i < 3; ++i) gyroCorrection[i] = accCorrection[i] = 0;
  if (samples.size() < 2) return;
  int counters[6] = {0, 0, 0, 0, 0, 0};
  for (size_t i = 1; i < samples.size(); ++i) {
    for (int c = 0; c < 6; ++c) {
      const bool gyro = c < 3;
      const int axis = c % 3;
      const double v = gyro ? samples[i].gyro[axis] : samples[i].acc[axis];
      const double p = gyro ? samples[i - 1].gyro[axis] : samples[i - 1].acc[axis];
      const double r = gyro ? gyroRange : accRange;
      double* out = gyro ? gyroCorrection : accCorrection;
      counters[c] = v == p ? counters[c] + 1 : 0;
      // Sixteen repeats, that is seventeen equal values in a row, count as stuck.
      if (counters[c] > 15) {
        if (v > r / 2) {
          // The correction is what must be added to reach full range: r = 40 stuck at 39.5 gives
          // 0.5. A long run within half the range is taken as a quiet sensor and its count
          // restarts.
          out[axis] = r - v;
        } else if (v < -r / 2) {
          out[axis] = -r - v;
        } else {
          counters[c] = 0;
        }
      }
    }
  }
}

void KeepLongestPlausibleRun(std::vector<ImuSample>& samples, const double gyroOffset[3], double maxGap) {
  samples.erase(std::remove_if(samples.begin(), samples.end(),
                               [&](const ImuSample& s) {
                                 for (int i = 0; i < 3; ++i) {
                                   // Written as a negation so that a NaN rate is dropped too.
                                   // Dropping comes before the gap search, so holes left here can
                                   // split a run.
                                   if (!(std::abs(s.gyro[i] + gyroOffset[i]) < 34.90498709)) return true;
                                 }
                                 return false;
                               }),
                samples.end());
  // Start index of each run. With maxGap 0.1, times 0, 0.01, 0.5, 0.51, 0.52 give {0, 2} and then
  // the end 5; the second run lasts longer and is kept.
  std::vector<size_t> bounds = {0};
  for (size_t j = 1; j < samples.size(); ++j) {
    if (samples[j].time - samples[j - 1].time > maxGap) bounds.push_back(j);
  }
  if (bounds.size() == 1) return;
  bounds.push_back(samples.size());
  size_t best = 0;
  double longest = -1;
  for (size_t r = 0; r + 1 < bounds.size(); ++r) {
    const double duration = samples[bounds[r + 1] - 1].time - samples[bounds[r]].time;
    if (duration > longest) {
      longest = duration;
      best = r;
    }
  }
  // Every run is a lone sample or spans no time, so nothing is kept.
  if (!(longest > 0)) {
    samples.clear();
    return;
  }
  samples = std::vector<ImuSample>(samples.begin() + static_cast<std::ptrdiff_t>(bounds[best]),
                                   samples.begin() + static_cast<std::ptrdiff_t>(bounds[best + 1]));
}

void AverageSamples(std::vector<ImuSample>& samples, int k) {
  if (k < 1) return;
  // An incomplete last group is dropped: ten samples with k = 4 leave two.
  const size_t groups = samples.size() / static_cast<size_t>(k);
  for (size_t g = 0; g < groups; ++g) {
    std::array<double, 10> sum{};
    for (int j = 0; j < k; ++j) {
      const std::array<double, 10> v = SampleValues(samples[g * static_cast<size_t>(k) + static_cast<size_t>(j)]);
      for (size_t e = 0; e < 10; ++e) sum[e] += v[e];
    }
    for (double& e : sum) e *= 1.0 / k;
    // Writing in place is possible because g never exceeds g·k, so later groups are still unread.
    // Time is averaged like the other values.
    samples[g] = SampleFromValues(sum);
  }
  samples.resize(groups);
}

}  // namespace cvn
