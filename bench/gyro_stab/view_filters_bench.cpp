#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "orient_filters/create_orient_filter.h"
#include "view_filters/footage/create_footage_filter.h"
#include "view_filters/footage/footage_filter_base_fir.h"
#include "view_filters/tests/fisheye_fixture.h"

namespace {

constexpr double kFps = 30.0;

// A hand-held camera: slow sway with a tremor of 8 Hz.
Eigen::Quaterniond Camera(double t) {
  const Eigen::Vector3d r(0.2 * std::sin(0.31 * t) + 0.01 * std::sin(2 * M_PI * 8 * t),
                          0.15 * std::sin(0.17 * t + 1) + 0.008 * std::sin(2 * M_PI * 11 * t), 0.3 * std::sin(0.05 * t));
  return Eigen::Quaterniond(Eigen::AngleAxisd(r.norm(), r.normalized()));
}

cvn::LensCalib Lens() {
  cvn::LensCalib c = cvn::testing_fixture::FisheyeRecord();
  c.rotation.transposeInPlace();
  return c;
}

// One hour of frames through an online filter, in frames per second.
void OnlineFilter(benchmark::State& state) {
  const int frames = static_cast<int>(3600 * kFps);
  for (auto _ : state) {
    auto f = cvn::CreateOrientFilter(static_cast<int32_t>(state.range(0)));
    f->SetLensRecord(Lens());
    f->boundary_->Setup({1.0, 1.5, 1280, 720});
    for (int i = 0; i < frames; ++i) f->Feed(Camera(i / kFps), i / kFps, -1.0);
  }
  state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
}
// Gimbal, non-linear sliding window, non-linear, Pro, path planning.
BENCHMARK(OnlineFilter)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(1);

// The filter pass of a footage filter over ten minutes of frames.
void FootageFilterPass(benchmark::State& state) {
  const int frames = static_cast<int>(600 * kFps);
  for (auto _ : state) {
    auto f = std::dynamic_pointer_cast<cvn::FootageFilterBase_FIR>(
        cvn::CreateFootageFilter(static_cast<int>(state.range(0))));
    f->SetLensRecord(Lens());
    f->boundary_->Setup({1.0, 1.5, 1280, 720});
    f->SetFovRange(2.2, 30);
    for (int i = 0; i < frames; ++i) f->Feed(Camera(i / kFps), i / kFps, -1.0);
    benchmark::DoNotOptimize(f->Filter());
  }
  state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
}
// Rotation 3D, spline smoothing, automatic field of view.
BENCHMARK(FootageFilterPass)->Arg(1)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
