/*
 * Times cvn::RemapNormalized against OpenCV's nearest-neighbour remap on a random 3840 x 1920
 * three-channel picture, with thread arguments 1 and 8. Both take their map from one shared Maps
 * object, in the form each expects. Real time is reported, since CPU time of the calling thread
 * would miss work done on others.
 */
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "lens_offset/rotation.h"

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 1920;

// A normalised map that mirrors the picture, and the same map in pixels.
struct Maps {
  cv::Mat normalised = cv::Mat(kHeight, kWidth, CV_32FC2);
  cv::Mat pixels = cv::Mat(kHeight, kWidth, CV_32FC2);
  Maps() {
    for (int r = 0; r < kHeight; ++r) {
      for (int c = 0; c < kWidth; ++c) {
        // Column 0 gets u = 1, which is pixel 3839, and column 3839 gets 0; dividing by the width
        // less one puts both ends on pixels.
        const float u = 1.0f - static_cast<float>(c) / (kWidth - 1);
        const float v = static_cast<float>(r) / (kHeight - 1);
        normalised.at<cv::Vec2f>(r, c) = cv::Vec2f(u, v);
        pixels.at<cv::Vec2f>(r, c) = cv::Vec2f(u * (kWidth - 1), v * (kHeight - 1));
      }
    }
  }
};

const Maps& TheMaps() {
  static const Maps maps;
  return maps;
}

cv::Mat Source() {
  cv::Mat src(kHeight, kWidth, CV_8UC3);
  cv::randu(src, cv::Scalar::all(0), cv::Scalar::all(255));
  return src;
}

void BM_RemapNormalized(benchmark::State& state) {
  const cv::Mat src = Source();
  cv::Mat dst(kHeight, kWidth, CV_8UC3);
  for (auto _ : state) {
    cvn::RemapNormalized(src, dst, TheMaps().normalised, static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(dst.data);
  }
}
BENCHMARK(BM_RemapNormalized)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CvRemapNearest(benchmark::State& state) {
  const cv::Mat src = Source();
  cv::Mat dst;
  // This setting holds for the whole process, not just this benchmark.
  cv::setNumThreads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    cv::remap(src, dst, TheMaps().pixels, cv::noArray(), cv::INTER_NEAREST);
    benchmark::DoNotOptimize(dst.data);
  }
}
BENCHMARK(BM_CvRemapNearest)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
