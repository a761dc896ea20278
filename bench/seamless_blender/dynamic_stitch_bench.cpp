// One 5760 x 2880 dual-fisheye frame (two 190-degree lenses side by side)
// stitched to a 5760 x 2880 equirectangular frame on the CPU: the template
// stitch, and the dynamic stitch of video frames (the seam update: belts,
// block matching and tracking, bent maps; then the blend through them), with
// the seam update alone beside it. Wall milliseconds per frame (median and
// fastest of seven after two frames that set the tracks up) and the CPU
// milliseconds of all threads.
#include <cstdio>
#include <string>

#include <opencv2/imgproc.hpp>

#include "SeamlessBlender/seamless_blender.h"
#include "TemplateBlender/BlenderBase/template_blender_base.h"
#include "process_time.h"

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
  const bench::RunCost t = bench::MeasureRuns(kRuns, [&](int) { fixed->blendImageWithNotSetImage(frame, out); });
  const bench::RunCost d = bench::MeasureRuns(kRuns, [&](int) { dynamic->blendFrame(frame, out); });
  const bench::RunCost s = bench::MeasureRuns(kRuns, [&](int) { seamOnly->setFrame(cv::InputArray(frame)); });
  std::printf("5.7K dual-fisheye pair to %dx%d equirectangular, CPU, %d runs (median, fastest; CPU of all threads)\n",
              kOutW, kOutH, kRuns);
  std::printf("  template stitch        : %8.1f %8.1f ms per frame, CPU %8.1f ms\n", t.medianMs, t.fastestMs, t.cpuMs);
  std::printf("  dynamic stitch (video) : %8.1f %8.1f ms per frame, CPU %8.1f ms\n", d.medianMs, d.fastestMs, d.cpuMs);
  std::printf("    of it the seam update: %8.1f %8.1f ms per frame, CPU %8.1f ms\n", s.medianMs, s.fastestMs, s.cpuMs);
  std::printf("  ratio dynamic / template: %.2f (median), %.2f (fastest)\n", d.medianMs / t.medianMs,
              d.fastestMs / t.fastestMs);
  return 0;
}
