// One 5760 x 2880 dual-fisheye frame (two 190-degree lenses side by side)
// stitched to a 5760 x 2880 equirectangular frame: the CPU template blend
// against ffmpeg -vf v360=input=dfisheye:output=e on the same raw frame.
// ffmpeg's per-frame time is taken from a run of ten frames less a run of
// one, so its start-up and map building are left out as the blender's init
// is; both are printed. Beside the wall time, the CPU time of all threads
// (the fairer measure on a loaded machine).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "TemplateBlender/template_blender.h"
#include "command_time.h"
#include "process_time.h"

namespace {

constexpr int kSide = 2880;
constexpr int kOutW = 5760, kOutH = 2880;

std::string offsetText() {
  const float half = kSide / 2.0f, r = half - 8.0f;
  char buf[256];
  std::snprintf(buf, sizeof buf, "2_%.1f_%.1f_%.1f_0_0_180_%.1f_%.1f_%.1f_0_0_0_%d_%d_21", r, half,
                half, r, kSide + half, half, 2 * kSide, kSide);
  return buf;
}

}  // namespace

int main() {
  cv::Mat frame(kSide, 2 * kSide, CV_8UC3);
  cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(255));
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "bench_template_stitch";
  std::filesystem::create_directories(dir);
  const std::string raw = (dir / "pair.bgr").string();
  std::ofstream(raw, std::ios::binary)
      .write(reinterpret_cast<const char*>(frame.data), static_cast<std::streamsize>(frame.total() * 3));

  const auto t0 = std::chrono::steady_clock::now();
  cvn::stitcher::TemplateBlender blender(cvn::stitcher::BGR_CPU, 0);
  blender.setMapSize(kOutW, kOutH);
  if (blender.init(offsetText()).code != 0) {
    std::fprintf(stderr, "init failed\n");
    return 1;
  }
  const double initMs = bench::Ms(std::chrono::steady_clock::now() - t0);
  cv::Mat out(kOutH, kOutW, CV_8UC3);

  const std::string v360 = "ffmpeg -v error -f rawvideo -pix_fmt bgr24 -s " +
                           std::to_string(2 * kSide) + "x" + std::to_string(kSide);
  const std::string filter = " -vf v360=input=dfisheye:output=e:ih_fov=190:iv_fov=190:w=" +
                             std::to_string(kOutW) + ":h=" + std::to_string(kOutH) +
                             " -f null - ";
  std::vector<double> ours, theirs, theirStart, ourCpu, theirCpu;
  for (int run = 0; run < 7; ++run) {
    const double c0 = bench::ProcessCpuMs();
    const auto s = std::chrono::steady_clock::now();
    blender.blendImage(frame, out);
    ours.push_back(bench::Ms(std::chrono::steady_clock::now() - s));
    ourCpu.push_back(bench::ProcessCpuMs() - c0);
    const double k0 = bench::ProcessCpuMs(RUSAGE_CHILDREN);
    const double one = bench::CommandMs(v360 + " -i " + raw + filter);
    const double k1 = bench::ProcessCpuMs(RUSAGE_CHILDREN);
    const double ten = bench::CommandMs(v360 + " -stream_loop 9 -i " + raw + filter);
    const double k2 = bench::ProcessCpuMs(RUSAGE_CHILDREN);
    if (one < 0 || ten < 0) {
      std::fprintf(stderr, "ffmpeg failed\n");
      return 1;
    }
    theirs.push_back((ten - one) / 9.0);
    theirStart.push_back(one - (ten - one) / 9.0);
    theirCpu.push_back(((k2 - k1) - (k1 - k0)) / 9.0);
  }
  const double a = bench::Median(ours), b = bench::Median(theirs);
  const double aMin = *std::min_element(ours.begin(), ours.end());
  const double bMin = *std::min_element(theirs.begin(), theirs.end());
  std::printf("5.7K dual-fisheye pair to %dx%d equirectangular, %zu paired runs (median, fastest)\n",
              kOutW, kOutH, ours.size());
  std::printf("  template blend (CPU): %8.1f %8.1f ms per frame, init %8.1f ms\n", a, aMin, initMs);
  std::printf("  ffmpeg v360         : %8.1f %8.1f ms per frame, start-up and maps %8.1f ms\n", b,
              bMin, bench::Median(theirStart));
  std::printf("  ratio blend / v360  : %8.2f %8.2f\n", a / b, aMin / bMin);
  std::printf("  CPU time per frame  : blend %8.1f ms, v360 %8.1f ms, ratio %.2f\n",
              bench::Median(ourCpu), bench::Median(theirCpu), bench::Median(ourCpu) / bench::Median(theirCpu));
  std::filesystem::remove_all(dir);
  return 0;
}
