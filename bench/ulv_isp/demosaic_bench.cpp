// Each demosaic algorithm on one 4000 x 3000 RGGB raw frame (14-bit) against
// OpenCV's bilinear and edge-aware demosaicing of the same frame, with every
// thread. Run by hand: bench/ulv_isp/bench_ulv_isp_demosaic
#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "isp/common/raw_type.h"
#include "isp/demosaic/demosaic.h"

namespace {

constexpr int kRows = 3000, kCols = 4000;

// A smooth scene with sharp steps behind an RGGB filter.
const cv::Mat& RawFrame() {
  static const cv::Mat raw = [] {
    cv::Mat small(30, 40, CV_32FC1);
    cv::randu(small, 500, 15000);
    cv::Mat scene;
    cv::resize(small, scene, cv::Size(kCols, kRows), 0, 0, cv::INTER_NEAREST);
    cv::GaussianBlur(scene, scene, cv::Size(0, 0), 1.0);
    cv::Mat out;
    scene.convertTo(out, CV_16UC1);
    return out;
  }();
  return raw;
}

void BM_Ours(benchmark::State& state) {
  auto demosaic = ulv::isp::Demosaic::Create(ulv::isp::RAW_RGGB, 16383.f, static_cast<int>(state.range(0)), 0);
  cv::Mat out;
  for (auto _ : state) {
    demosaic->exec(RawFrame(), out);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_Ours)->ArgName("algorithm")->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCv(benchmark::State& state) {
  const int code = state.range(0) == 0 ? cv::COLOR_BayerBG2BGR : cv::COLOR_BayerBG2BGR_EA;
  cv::Mat out;
  for (auto _ : state) {
    cv::demosaicing(RawFrame(), out, code);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_OpenCv)->ArgName("edge_aware")->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
