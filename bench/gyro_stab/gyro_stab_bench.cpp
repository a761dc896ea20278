/*
 * Times three steps of gyro stabilisation on an hour of synthetic data at 1 kHz: turning the
 * samples into orientations, filtering a gravity track forwards and backwards, and fitting a
 * spline. The input is built before each timed loop, so only the processing counts. Each benchmark
 * reports records per second, which makes the three comparable.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "smoothing/butterworth.h"
#include "smoothing/regression_spline.h"
#include "smoothing/zero_phase_filter.h"
#include "stabilizer/gyro_stabilizer.h"

namespace {

using cvn::ImuSample;

constexpr double kRate = 1000.0;
// A number of samples, 3.6 million, not a time.
constexpr int kHour = 3600 * 1000;

// A camera swaying slowly with a tremor on top, gravity along −z.
const std::vector<ImuSample>& HourOfGyro() {
  // Built on the first call and then shared by all runs of Integrate.
  static const std::vector<ImuSample> samples = [] {
    std::vector<ImuSample> out(kHour);
    for (int i = 0; i < kHour; ++i) {
      const double t = i / kRate;
      ImuSample& s = out[i];
      // The tremor of 60 rad/s is about 9.5 Hz, far above the sway, which takes about nine seconds
      // a cycle.
      s.gyro[0] = 0.3 * std::sin(0.7 * t) + 0.05 * std::sin(60 * t);
      s.gyro[1] = 0.2 * std::cos(0.4 * t) + 0.04 * std::sin(75 * t);
      s.gyro[2] = 0.1 * std::sin(0.2 * t);
      s.acc[0] = 0.05 * std::sin(0.3 * t);
      s.acc[2] = -1.0;
      s.time = t;
    }
    return out;
  }();
  return samples;
}

void Integrate(benchmark::State& state) {
  const auto& samples = HourOfGyro();
  for (auto _ : state) {
    // A new stabiliser for each pass, so no state carries over from the one before.
    cvn::Stabilizer::GyroStabilizer stabilizer(-1, static_cast<int32_t>(state.range(0)), 0);
    benchmark::DoNotOptimize(stabilizer.Process(samples, false, true));
  }
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(samples.size()), benchmark::Counter::kIsIterationInvariantRate);
}
// Brute integration, decimated integration, adaptive Kalman filter.
BENCHMARK(Integrate)->Arg(10)->Arg(0)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(1);

void ZeroPhaseGravityTrack(benchmark::State& state) {
  Eigen::Matrix3Xd track(3, kHour);
  for (int i = 0; i < kHour; ++i) track.col(i) = Eigen::Vector3d(0.05 * std::sin(i * 1e-3), 0, -1);
  std::vector<double> a, b;
  // The design fills a before b, but the filter below takes b before a; swapping them would
  // compile unnoticed.
  cvn::ButterworthFilterDesign(2, kRate, 0.02, a, b, cvn::kButterworthLowPass);
  for (auto _ : state) {
    Eigen::Matrix3Xd out;
    benchmark::DoNotOptimize(cvn::ZeroPhaseFilter(b, a, track, out));
  }
  state.counters["records/s"] = benchmark::Counter(kHour, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(ZeroPhaseGravityTrack)->Unit(benchmark::kMillisecond)->Iterations(3);

// The view path of an hour at 1 kHz fitted with a knot every 0.1 s.
void SplineFit(benchmark::State& state) {
  std::vector<double> times(kHour), knots;
  Eigen::Matrix3Xd values(3, kHour);
  for (int i = 0; i < kHour; ++i) {
    times[i] = i / kRate;
    values.col(i) = Eigen::Vector3d(std::sin(times[i] * 0.3), std::cos(times[i] * 0.2), 0.1 * std::sin(times[i]));
  }
  // Knots begin two steps before the first sample and run past the last one at 3599.999 s, so both
  // ends of the data have knots beyond them. That makes about 36,000 knots for 3.6 million
  // samples.
  for (double t = -0.2; t <= 3600.3; t += 0.1) knots.push_back(t);
  for (auto _ : state) {
    cvn::RegressionSpline spline;
    // Starts from zeros, one column per knot; this set-up is part of the measured time.
    spline.Init(knots, Eigen::Matrix3Xd::Zero(3, static_cast<Eigen::Index>(knots.size())));
    benchmark::DoNotOptimize(spline.Fit(times, values));
  }
  state.counters["records/s"] = benchmark::Counter(kHour, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(SplineFit)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
