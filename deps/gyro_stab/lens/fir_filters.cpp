/*
 * Designs low-pass filter taps by weighting a sinc with a window, and applies them to gyro samples
 * or to the columns of a matrix; a running-sum mean serves the moving averages. The batch filters
 * design their taps anew in each call. GyroFilterFIR instead keeps the taps handed to Configure
 * and a window of recent samples between Process calls, and passes samples through unchanged while
 * it has no taps.
 */
#include "lens/fir_filters.h"

#include <algorithm>
#include <cmath>

namespace cvn {
namespace {

// More taps than a second of 64 kHz samples is no gyro filter but a
// multi-gigabyte window: such a window stays empty.
constexpr int kMaxTaps = 1 << 16;

// Sums the squares of (x/2)^k / k! for k = 0 to 20. Each term comes from the one before, so no
// factorial is computed.
double BesselI0(double x) {
  double sum = 0, term = 1;  // (x/2)^k / k!
  for (int k = 0; k <= 20; ++k) {
    if (k > 0) term *= (x / 2) / k;
    sum += term * term;
  }
  return sum;
}

void WindowedSinc(std::vector<double>& taps, const std::vector<double>& window, double centre, double cutoff,
                  double sampleRate) {
  const int n = static_cast<int>(window.size());
  const double omega = 2 * M_PI * cutoff / sampleRate;
  taps.assign(static_cast<size_t>(n), 0.0);
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const double d = i - centre;
    // At d = 0 the sinc is 0/0, so its limit omega/π is used. With an odd n and centre n/2 this
    // case does not occur: n = 5 puts the centre at 2.5.
    taps[i] = d == 0 ? omega * window[i] / M_PI : std::sin(d * omega) * window[i] / (d * M_PI);
    sum += taps[i];
  }
  // Taps that sum to one let a constant signal through at its own level.
  for (double& t : taps) t /= sum;
}

// Returning T forces an Eigen product into a real vector, so put receives a value and not a lazy
// expression.
template <typename T>
T Scaled(const T& v, double s) {
  return v * s;
}

// out[m] = mean of x[m − r … m + r], r = min(h, m, N − 1 − m), with a running
// sum: the window grows by two at the start, slides, and shrinks by two at
// the end.
template <typename Get, typename Put, typename Value>
void CentredMean(int n, int h, Get x, Put put, Value zero) {
  if (n <= 0) return;
  // Limits the half width so that a full window fits: n = 4 and h = 5 give h = 1, a window of
  // three.
  h = std::max(0, std::min(h, (n - 1) / 2));
  Value sum = zero;
  int count = 0;
  for (int j = 0; j < 2 * h + 1; ++j) {
    sum += x(j);
    ++count;
    // Only an odd count has a middle element: the sum of x0 to x2 gives output 1, while the sum of
    // x0 and x1 gives none.
    if (count % 2 == 1) put(j / 2, Scaled(sum, 1.0 / count));
  }
  for (int i = 2 * h + 1; i < n; ++i) {
    sum += x(i);
    sum -= x(i - 2 * h - 1);
    put(i - h, Scaled(sum, 1.0 / count));
  }
  // Drops two values from the front per output so that the window stays centred. With n = 5 and h
  // = 1, x2 and x3 leave and output 4 is x4 alone.
  for (int i = n - 2 * h - 1; count > 1;) {
    sum -= x(i++);
    sum -= x(i++);
    count -= 2;
    put(n - 1 - count / 2, Scaled(sum, 1.0 / count));
  }
}

}  // namespace

void HannWindow(std::vector<double>& window, int n) {
  if (n > kMaxTaps) n = 0;
  window.resize(static_cast<size_t>(std::max(n, 0)));
  // Dividing by n and not n − 1 makes the window periodic: n = 4 gives 0, 0.5, 1, 0.5, with the
  // peak at n/2.
  for (int i = 0; i < n; ++i) window[i] = 0.5 * (1 - std::cos(2 * M_PI * i / n));
}

void LowPassFirTaps(std::vector<double>& taps, double cutoff, double sampleRate, int n) {
  std::vector<double> window;
  HannWindow(window, n);
  WindowedSinc(taps, window, n / 2.0, cutoff, sampleRate);
}

void KaiserWindow(std::vector<double>& window, int n, double beta) {
  if (n > kMaxTaps) n = 0;
  window.resize(static_cast<size_t>(std::max(n, 0)));
  const double norm = BesselI0(beta);
  for (int i = 0; i < n; ++i) {
    // Maps the index onto −1 to 1, so n = 5 gives −1, −0.5, 0, 0.5, 1. A single tap sits at the
    // peak, which avoids a division by zero.
    const double r = n > 1 ? 2.0 * i / (n - 1) - 1 : 0;
    window[i] = BesselI0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / norm;
  }
}

void LowPassFirTapsKaiser(std::vector<double>& taps, double cutoff, double sampleRate, int n, double beta) {
  std::vector<double> window;
  KaiserWindow(window, n, beta);
  WindowedSinc(taps, window, (n - 1) / 2.0, cutoff, sampleRate);
}

void GyroFilterFIR::Configure(std::vector<double> taps) {
  taps_ = std::move(taps);
  capacity_ = static_cast<uint32_t>(taps_.size());
  sample_window_.clear();
}

ImuSample& GyroFilterFIR::Process(ImuSample& out, const ImuSample& in) {
  if (capacity_ == 0) {
    out = in;
    return out;
  }
  // The oldest sample leaves before the new one enters, so the window never exceeds the tap count.
  // The input is copied in before out is written, so both may be the same object.
  if (sample_window_.size() >= capacity_) sample_window_.pop_front();
  sample_window_.push_back(in);
  const size_t s = sample_window_.size();
  std::array<double, 10> sum{};
  // While the window fills, the newest sample still meets the last tap: with 5 taps and 2 samples,
  // taps 3 and 4 are used.
  size_t tap = capacity_ - s;
  double middleTime = 0;
  size_t index = 0;
  for (const ImuSample& sample : sample_window_) {
    const std::array<double, 10> v = SampleValues(sample);
    for (int e = 0; e < 10; ++e) sum[e] += taps_[tap] * v[e];
    if (index == s / 2) middleTime = sample.time;
    ++tap;
    ++index;
  }
  out = SampleFromValues(sum);
  // Must follow the assignment from SampleFromValues, which replaces the whole sample, time
  // included.
  out.time = middleTime;
  return out;
}

void FirFilterSamples(std::vector<ImuSample>& samples, double cutoff, double sampleRate, unsigned h) {
  const size_t n = 2 * static_cast<size_t>(h) + 1;
  std::vector<double> taps;
  LowPassFirTaps(taps, cutoff, sampleRate, static_cast<int>(n));
  // The test comes before the subtraction because size_t would wrap round below zero. Ten samples
  // with h = 2 give five outputs.
  const size_t outputs = samples.size() > n ? samples.size() - n : 0;
  std::vector<ImuSample> out(outputs);
  for (size_t k = 0; k < outputs; ++k) {
    std::array<double, 10> sum{};
    for (size_t j = 0; j < n; ++j) {
      const std::array<double, 10> v = SampleValues(samples[k + j]);
      for (int e = 0; e < 10; ++e) sum[e] += taps[j] * v[e];
    }
    out[k] = SampleFromValues(sum);
  }
  samples = std::move(out);
}

void FirFilterColumns(Eigen::Matrix3Xd& matrix, double cutoff, double sampleRate, int h) {
  h = std::max(h, 0);
  std::vector<double> taps;
  LowPassFirTaps(taps, cutoff, sampleRate, 2 * h + 1);
  const Eigen::Index n = matrix.cols();
  Eigen::Matrix3Xd padded = Eigen::Matrix3Xd::Zero(3, n + 2 * h + 1);
  // The offset h centres the filter: output i sums padded columns i to i + 2h, whose middle is
  // input column i. Reading from the padded copy also keeps finished outputs out of later sums.
  padded.middleCols(h, n) = matrix;
  for (Eigen::Index i = 0; i < n; ++i) {
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    for (int k = 0; k <= 2 * h; ++k) sum += taps[k] * padded.col(i + k);
    matrix.col(i) = sum;
  }
}

void MovingAverage(std::vector<double>& values, int h) {
  // The running sum still needs old values after their places have been overwritten, hence the
  // copy.
  const std::vector<double> x = values;
  CentredMean(static_cast<int>(x.size()), h, [&](int i) { return x[i]; },
              [&](int i, double v) { values[i] = v; }, 0.0);
}

void MovingAverageVec3(const Vector3dList& input, Vector3dList& output, int length) {
  if (input.empty()) return;
  const Vector3dList x = input;  // output may be input
  // Gives output its size before the writes by index. An empty input returns earlier and leaves
  // output as it was.
  output = x;
  CentredMean(static_cast<int>(x.size()), length / 2, [&](int i) { return x[i]; },
              [&](int i, const Eigen::Vector3d& v) { output[i] = v; }, Eigen::Vector3d::Zero().eval());
}

void MovingAverageColumns(const Eigen::Matrix3Xd& input, Eigen::Matrix3Xd& output, int length) {
  if (input.cols() == 0) return;
  const Eigen::Matrix3Xd x = input;
  // Lengths 4 and 5 both have half width 2 and so average five columns. The eval() on the zero
  // vector below makes the accumulator a real Vector3d and not a constant expression.
  output = x;
  CentredMean(static_cast<int>(x.cols()), length / 2, [&](int i) { return Eigen::Vector3d(x.col(i)); },
              [&](int i, const Eigen::Vector3d& v) { output.col(i) = v; }, Eigen::Vector3d::Zero().eval());
}

}  // namespace cvn
