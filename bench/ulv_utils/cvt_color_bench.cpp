// Each converter and its OpenCV counterpart on the same frame, one after the
// other in one run; compare the pairs' times (target: ours <= 1.5 x OpenCV).
#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>


#include "Utils/cvt_color.h"

namespace {

cv::Mat Frame(int rows, int cols, int type) {
  cv::Mat m(rows, cols, type);
  cv::randu(m, 0, 256);
  return m;
}

enum Case { kRgbToI420, kI420ToRgb, kNv12ToRgb, kRgbTo444, k444ToRgb, kRgbToGrey };

void Run(benchmark::State& state, Case c, bool ours) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const bool yuv420_in = c == kI420ToRgb || c == kNv12ToRgb;
  const cv::Mat src = Frame(yuv420_in ? h * 3 / 2 : h, w, yuv420_in ? CV_8UC1 : CV_8UC3);
  cv::Mat dst;
  for (auto _ : state) {
    switch (c) {
      case kRgbToI420:
        if (ours) ulv::ConvertRGBtoYUV420(src, dst, ulv::RGB24, ulv::YUV420, 1, 0);
        else cv::cvtColor(src, dst, cv::COLOR_RGB2YUV_I420);
        break;
      case kI420ToRgb:
        if (ours) ulv::ConvertYUV420toRGB(src, dst, ulv::YUV420, ulv::RGB24, 1, 0);
        else cv::cvtColor(src, dst, cv::COLOR_YUV2RGB_I420);
        break;
      case kNv12ToRgb:
        if (ours) ulv::ConvertYUV420toRGB(src, dst, ulv::NV12, ulv::RGB24, 1, 0);
        else cv::cvtColor(src, dst, cv::COLOR_YUV2RGB_NV12);
        break;
      case kRgbTo444:
        if (ours) ulv::ConvertRGBtoYUV444(src, dst, ulv::RGB24, ulv::YUV444, 0, 0);
        else cv::cvtColor(src, dst, cv::COLOR_RGB2YCrCb);
        break;
      case k444ToRgb:
        if (ours) ulv::ConvertYUV444toRGB(src, dst, ulv::YUV444, ulv::RGB24, 0, 0);
        else cv::cvtColor(src, dst, cv::COLOR_YCrCb2RGB);
        break;
      case kRgbToGrey:
        if (ours) ulv::ConvertRGBtoGRAY(src, dst, ulv::RGB24, ulv::GRAY, 0, 0);
        else cv::cvtColor(src, dst, cv::COLOR_RGB2GRAY);
        break;
    }
    benchmark::DoNotOptimize(dst.data);
  }
  state.SetItemsProcessed(state.iterations() * w * h);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();
}

#define PAIR(name, c)                                                         \
  void name##_Ulv(benchmark::State& s) { Run(s, c, true); }                   \
  void name##_OpenCV(benchmark::State& s) { Run(s, c, false); }               \
  BENCHMARK(name##_Ulv)->Apply(Sizes);                                        \
  BENCHMARK(name##_OpenCV)->Apply(Sizes)

PAIR(RgbToI420, kRgbToI420);
PAIR(I420ToRgb, kI420ToRgb);
PAIR(Nv12ToRgb, kNv12ToRgb);
PAIR(RgbToYuv444, kRgbTo444);
PAIR(Yuv444ToRgb, k444ToRgb);
PAIR(RgbToGrey, kRgbToGrey);

}  // namespace
