// One 5760 x 2880 dual-fisheye frame (two 190-degree lenses side by side)
// stitched to a 5760 x 2880 equirectangular frame on the CPU: the template
// stitch, and the dynamic stitch of video frames (the seam update: belts,
// block matching and tracking, bent maps; then the blend through them), with
// the seam update alone beside it. Wall milliseconds per frame (median and
// fastest of seven after two frames that set the tracks up) and the CPU
// milliseconds of all threads.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "SeamlessBlender/seamless_blender.h"
#include "TemplateBlender/BlenderBase/template_blender_base.h"
#include "command_time.h"

namespace {

constexpr int kSide = 2880;
constexpr int kOutW = 5760, kOutH = 2880;
constexpr int kRuns = 7;

std::string offsetText() {
  const float half = kSide / 2.0f, r = half - 8.0f;
  char buf[256];
  std::snprintf(buf, sizeof buf, "2_%.1f_%.1f_%.1f_0_0_180_%.1f_%.1f_%.1f_0_0_0_%d_%d_21", r, half,
                half, r, kSide + half, half, 2 * kSide, kSide);
  return buf;
}

double cpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

struct Cost {
  double median = 0, fastest = 0, cpu = 0;
};

template <typename F>
Cost measure(F&& once) {
  std::vector<double> ms;
  const double c0 = cpuMs();
  for (int i = 0; i < kRuns; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    once();
    ms.push_back(bench::Ms(std::chrono::steady_clock::now() - t0));
  }
  const double cpu = (cpuMs() - c0) / kRuns;
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.front(), cpu};
}

std::unique_ptr<cvn::stitcher::SeamlessBlender> blender(int seamMode) {
  auto b = std::make_unique<cvn::stitcher::SeamlessBlender>(cvn::stitcher::BGR_CPU, 0);
  b->setMapSize(kOutW, kOutH);
  b->setOptFlowType(seamMode);
  if (b->init(offsetText()).code != 0) return nullptr;
  if (seamMode == 4 && b->initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7).code != 0) return nullptr;
  return b;
}

}  // namespace

int main() {
  // A textured pair: noise smoothed so that the belts carry matchable detail.
  cv::Mat frame(kSide, 2 * kSide, CV_8UC3);
  cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(255));
  cv::GaussianBlur(frame, frame, cv::Size(0, 0), 2.0);
  auto fixed = blender(0);
  auto dynamic = blender(4);
  auto seamOnly = blender(4);
  if (!fixed || !dynamic || !seamOnly) {
    std::fprintf(stderr, "init failed\n");
    return 1;
  }
  cv::Mat out(kOutH, kOutW, CV_8UC3);
  for (int i = 0; i < 2; ++i) {
    dynamic->blendFrame(frame, out);
    seamOnly->setFrame(cv::InputArray(frame));
  }
  const Cost t = measure([&] { fixed->blendImageWithNotSetImage(frame, out); });
  const Cost d = measure([&] { dynamic->blendFrame(frame, out); });
  const Cost s = measure([&] { seamOnly->setFrame(cv::InputArray(frame)); });
  std::printf("5.7K dual-fisheye pair to %dx%d equirectangular, CPU, %d runs (median, fastest; CPU of all threads)\n",
              kOutW, kOutH, kRuns);
  std::printf("  template stitch        : %8.1f %8.1f ms per frame, CPU %8.1f ms\n", t.median, t.fastest, t.cpu);
  std::printf("  dynamic stitch (video) : %8.1f %8.1f ms per frame, CPU %8.1f ms\n", d.median, d.fastest, d.cpu);
  std::printf("    of it the seam update: %8.1f %8.1f ms per frame, CPU %8.1f ms\n", s.median, s.fastest, s.cpu);
  std::printf("  ratio dynamic / template: %.2f (median), %.2f (fastest)\n", d.median / t.median,
              d.fastest / t.fastest);
  return 0;
}
