// Live motion analysis: gyro activity, the dominant frequency of the vertical
// acceleration (walking), and roll angles.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "stabilizer/gyro_process_impl.h"
#include "view_filters/imu_axes.h"

namespace cvn {
namespace Stabilizer {

// j holds the bit-reversed i and is stepped by adding one at the top bit, with the carry running
// down. For length 8, i = 1, 2, 3, 4 gives j = 4, 2, 6, 1; the test i < j swaps 1 with 4 and then
// leaves 4 alone.
void BitReversalPermutation(std::vector<std::complex<double>>& values) {
  const size_t length = values.size();
  for (size_t i = 1, j = 0; i < length; ++i) {
    size_t bit = length >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(values[i], values[j]);
  }
}

int FftRadix2(const std::vector<std::complex<double>>& in, std::vector<std::complex<double>>& out) {
  if (in.size() < 4) return -1;
  size_t length = 8;
  while (length < in.size()) length *= 2;
  out = in;
  out.resize(length);
  BitReversalPermutation(out);
  const double pi = 3.141592653589793;
  // Each pass merges pairs of half-size transforms into ones of length h, which relies on the
  // bit-reversed order. The sums stay unscaled, so a caller that wants amplitudes divides by the
  // length.
  for (size_t h = 2; h <= length; h *= 2) {
    const std::complex<double> w(std::cos(-2 * pi / h), std::sin(-2 * pi / h));
    for (size_t start = 0; start < length; start += h) {
      std::complex<double> t = 1;
      for (size_t k = 0; k < h / 2; ++k) {
        const std::complex<double> u = out[start + k], v = t * out[start + k + h / 2];
        out[start + k] = u + v;
        out[start + k + h / 2] = u - v;
        t *= w;
      }
    }
  }
  return 0;
}

int GyroProcessImpl::FeedMotionSample(const ImuSample& s, bool alreadyRemapped) {
  if (!IsPlausibleSample(s) || !filter_) return -1;
  ImuSample copy;
  if (!jitterFilter_->Process(s, copy)) return 1;
  if (firEnabled_) {
    firFilter_->Process(copy, copy);
    // fedCount_ is only read here: until it reaches firTaps_, samples enter the FIR but neither
    // window.
    if (fedCount_ < firTaps_) return -1;
  }
  if (!alreadyRemapped) RemapImuAxes(copy, gyroType_);
  activityWindow_.push_back(std::abs(copy.gyro[0]) + std::abs(copy.gyro[1]) + std::abs(copy.gyro[2]));
  activityTimes_.push_back(copy.time);
  if (activityWindow_.size() > activityWindowLength_) {
    activityWindow_.pop_front();
    activityTimes_.pop_front();
  }
  Eigen::Quaterniond q;
  // GetOrientation takes mutex_, so it must not be held here. The sample feed stamps its entries
  // with the filter's delay added, hence the offset on the look-up time.
  const int code = GetOrientation(copy.time + filter_->GetTimeOffset(), q);
  // Stored orientations turn world into sensor axes, so the conjugate brings the acceleration back
  // to the world frame.
  const Eigen::Vector3d world = q.conjugate() * Eigen::Vector3d(copy.acc[0], copy.acc[1], copy.acc[2]);
  verticalAccelWindow_.push_back(world.z());
  if (verticalAccelWindow_.size() > accelWindowLength_) verticalAccelWindow_.pop_front();
  return code;
}

void GyroProcessImpl::ResetMotionAnalysis() {
  jitterFilter_->Reset();
  activityWindow_.clear();
  activityTimes_.clear();
  verticalAccelWindow_.clear();
  walkingCount_ = 0;
  if (timestamps_.empty()) return;
  const double d = (timestamps_.Back() - timestamps_.Front()) / static_cast<double>(timestamps_.size());
  // Both choices cover the same time: 1500 at 2 ms or 3000 at 1 ms is 3 s, and 2048 at 2 ms or
  // 4096 at 1 ms is 4.096 s.
  if (d >= 0.0015) {
    activityWindowLength_ = 1500;
    accelWindowLength_ = 2048;
  } else {
    activityWindowLength_ = 3000;
    accelWindowLength_ = 4096;
  }
}

bool GyroProcessImpl::ComputeDominantFrequency(double& frequency, double& amplitude) const {
  const size_t n = accelWindowLength_;
  if (verticalAccelWindow_.size() != n) {
    frequency = amplitude = 0;
    return false;
  }
  const double mean =
      std::accumulate(verticalAccelWindow_.begin(), verticalAccelWindow_.end(), 0.0) / static_cast<double>(n);
  std::vector<std::complex<double>> x(n), spectrum;
  // Taking out the mean keeps the constant part, gravity included, from winning as bin 0.
  for (size_t i = 0; i < n; ++i) x[i] = verticalAccelWindow_[i] - mean;
  FftRadix2(x, spectrum);
  size_t best = 0;
  for (size_t k = 1; k < n / 2; ++k) {
    if (std::abs(spectrum[k]) > std::abs(spectrum[best])) best = k;
  }
  // The bins assume the spacing each window length stands for: 2 ms for the
  // short window, 1 ms for the long one.
  const double spacing = n <= 2048 ? 0.002 : 0.001;
  // One bin is 1 / 4.096 s, about 0.244 Hz, for either length, so bin 10 reads 2.44 Hz. A sine of
  // height 0.1 centred on a bin gives amplitude 0.05, as the other half sits in the mirrored bin.
  frequency = static_cast<double>(best) / (static_cast<double>(n) * spacing);
  amplitude = std::abs(spectrum[best]) / static_cast<double>(n);
  return true;
}

int GyroProcessImpl::DetectWalking(double& activity, double& frequency, double& amplitude) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (activityTimes_.size() <= 500) return -1;
  activity = std::accumulate(activityWindow_.begin(), activityWindow_.end(), 0.0) /
             static_cast<double>(activityWindow_.size());
  const bool ok = ComputeDominantFrequency(frequency, amplitude);
  if (activity < 0.3) {
    walkingCount_ = 0;
    return 0;
  }
  // With 0.244 Hz bins the range passes bins 9 to 18. Five passing calls in a row set
  // walkingDetected_; a miss restarts the count but does not clear the flag.
  if (ok && frequency >= 2.08 && frequency <= 4.5 && amplitude >= 0.05) {
    if (++walkingCount_ >= 5) walkingDetected_ = 1;
  } else {
    walkingCount_ = 0;
  }
  return walkingDetected_ == 1 ? 1 : 0;
}

int GyroProcessImpl::GetRollAngles(const std::vector<double>& times, std::vector<double>& out) {
  if (times.empty()) return -1;
  std::vector<Eigen::Quaterniond> qs;
  GetOrientations(times, qs);
  const double pi = 3.141592653589793;
  std::vector<double> angles;
  for (const Eigen::Quaterniond& q : qs) {
    // This is the roll of the inverse rotation: a stored turn of +0.1 about x gives −0.1.
    double r = std::atan2(2 * (q.y() * q.z() - q.w() * q.x()), 1 - 2 * (q.x() * q.x() + q.y() * q.y()));
    if (!angles.empty()) {
      const double p = angles.back();
      // p is already unwrapped: after 3.1, a raw −3.1 becomes 3.183 instead of jumping back almost
      // a full turn.
      if (p > pi / 2 && r < -pi / 2) {
        r += 2 * pi;
      } else if (p < -pi / 2 && r > pi / 2) {
        r -= 2 * pi;
      }
    }
    angles.push_back(r);
  }
  std::vector<double> sorted = angles;
  std::sort(sorted.begin(), sorted.end());
  const size_t n = sorted.size();
  double centre = 0;
  if (n > 0 && n < 11) {
    centre = std::accumulate(sorted.begin(), sorted.end(), 0.0) / static_cast<double>(n);
  } else if (n >= 11) {
    // Averages only the middle of the sorted angles, so a few outliers cannot drag the centre; 11
    // angles use sorted indices 3 to 6.
    const size_t lo = static_cast<size_t>(0.3 * n), hi = static_cast<size_t>(0.7 * n);
    centre = std::accumulate(sorted.begin() + lo, sorted.begin() + hi, 0.0) / static_cast<double>(hi - lo);
  }
  for (double a : angles) out.push_back(a - centre);
  return 0;
}

}  // namespace Stabilizer
}  // namespace cvn
