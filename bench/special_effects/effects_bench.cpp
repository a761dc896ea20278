// One 3840x2160 BGRA frame per iteration, in the steady state of a stream:
// the cartoon (two frames in flight, so each call finishes one frame), the
// underwater correction as video (the Vulkan back-end one frame behind), the
// SIMD back-end's own pipeline, and the colour table alone.
#include <benchmark/benchmark.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "cartoon/cartoon_style.h"
#include "isp/curve/lut3d/lut3d.h"
#include "underwater/underwater_correction.h"
#include "underwater/underwater_correction_simd_v2.h"

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

// Paints a synthetic underwater scene. Blue falls from about 180 at the top to 120 at the bottom
// and green from 150 to 100, while red rises from 25 to 45. The sine ripple adds up to 20 either
// way to blue and green only, and the disc gives one flat area with hard edges.
cv::Mat Frame() {
  cv::Mat bgr(kHeight, kWidth, CV_8UC3);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* p = bgr.ptr<uint8_t>(y);
    const double haze = 1.0 - static_cast<double>(y) / kHeight;
    for (int x = 0; x < kWidth; ++x, p += 3) {
      const double t = 20.0 * std::sin(x * 0.013) * std::cos(y * 0.011);
      p[0] = cv::saturate_cast<uint8_t>(120 + 60 * haze + t);
      p[1] = cv::saturate_cast<uint8_t>(100 + 50 * haze + t);
      p[2] = cv::saturate_cast<uint8_t>(25 + 20 * (1 - haze));
    }
  }
  cv::circle(bgr, {kWidth / 3, kHeight / 2}, kHeight / 5, cv::Scalar(60, 90, 70), cv::FILLED);
  cv::Mat bgra;
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  return bgra;
}

// Built on the first call and then shared by the benchmarks, which fetch it before their timed
// loops so that painting it is not measured. It is const because a change would alter the input of
// those that follow.
const cv::Mat& SharedFrame() {
  static const cv::Mat frame = Frame();
  return frame;
}

void Cartoon(benchmark::State& state, int computeType) {
  if (!ulv::CartoonStyle::IsSupported(computeType)) {
    state.SkipWithError("compute type not supported");
    return;
  }
  ulv::CartoonStyle style;
  style.open(computeType);
  style.SetPixelFormat(ulv::BGRA32);
  cv::Mat out;
  const cv::Mat& frame = SharedFrame();
  // Repeats while the call answers -20, so the pipeline is filled before timing starts. Any other
  // code ends the loop, an error included, which the timed loop then meets and reports.
  while (style.CartoonFrame(frame, &out).code == -20) {
  }
  for (auto _ : state) {
    if (style.CartoonFrame(frame, &out).code != 0) state.SkipWithError("cartoon failed");
    benchmark::DoNotOptimize(out.data);
  }
}

void Underwater(benchmark::State& state, int computeType) {
  if (!ulv::UnderwaterCorrection::IsSupported(computeType)) {
    state.SkipWithError("compute type not supported");
    return;
  }
  ulv::UnderwaterCorrection uc;
  // The size is fixed here and has to match the shared frame, as every later call passes that
  // frame.
  if (!uc.Open(kWidth, kHeight, computeType).ok()) {
    state.SkipWithError("open failed");
    return;
  }
  uc.SetPixelFormat(ulv::BGRA32);
  cv::Mat out;
  const cv::Mat& frame = SharedFrame();
  // Same warm-up as in Cartoon: calls that answer -20 stay out of the measured iterations.
  while (uc.ProcessVideoFrame(frame, out).code == -20) {
  }
  for (auto _ : state) {
    if (uc.ProcessVideoFrame(frame, out).code != 0) state.SkipWithError("correction failed");
    benchmark::DoNotOptimize(out.data);
  }
}

void UnderwaterSimd(benchmark::State& state) {
  ulv::UnderwaterCorrectionSimdV2 simd(kWidth, kHeight);
  simd.Init();
  cv::Mat out;
  const cv::Mat& frame = SharedFrame();
  for (auto _ : state) {
    simd.ProcessVideoFrame(frame, out);
    benchmark::DoNotOptimize(out.data);
  }
}

void LutApply(benchmark::State& state) {
  ulv::LUT3d lut(256, 16);
  lut.SetIdentity();
  cv::Mat bgr;
  // The table is applied to three-channel pixels, so the alpha is dropped here, once, and the
  // conversion stays out of the timing. The output is allocated up front for the same reason.
  cv::cvtColor(SharedFrame(), bgr, cv::COLOR_BGRA2BGR);
  cv::Mat out(bgr.size(), CV_8UC3);
  for (auto _ : state) {
    lut.Apply(bgr, out);
    benchmark::DoNotOptimize(out.data);
  }
}

}  // namespace

// Wall time is used because work on other threads or on a device would not show in the calling
// thread's CPU time. The number after each label is the compute type handed to the function.
BENCHMARK_CAPTURE(Cartoon, cpu, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Cartoon, vulkan, 7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Underwater, cpu, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(UnderwaterSimd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Underwater, vulkan, 7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LutApply)->Unit(benchmark::kMillisecond)->UseRealTime();
