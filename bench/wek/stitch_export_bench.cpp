// stitch_export_bench [work folder] [pairs] [width]
// Makes (once) five seconds of a dual-fisheye 30 fps H.264 + AAC recording
// (width x width/2, both lenses side by side; ffmpeg's v360 from an
// equirectangular test pattern) and times, as paired whole-process runs, a
// whole stitched re-export through the render road (template stitch on the
// stitch queue, fusion on the fusion queue; GL on Mesa under a private Xvfb)
// with the repair driver's x264 settings against
//   ffmpeg -i F -vf v360=input=dfisheye:output=e:ih_fov=190:iv_fov=190
//          -c:v libx264 -preset veryfast -tune zerolatency -profile:v baseline
//          -b:v 40M -c:a aac -b:a 128k F.mp4
// Prints the medians, their ratio and the export's frames per second.
//
// stitch_export_bench --export input output width: one export, its result
// as the exit code (the process the pairs time).

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Core/private/qt/glPlatform.h"
#include "RenderModel/plane_render_model.h"
#include "RenderModel/plane_stitching_render_model.h"
#include "llog/llog.h"
#include "support/xvfb_display.h"
#include "bench_export.h"
#include "process_time.h"

namespace {

constexpr int kSeconds = 5;

// Two back-to-back lenses of the legacy layout filling their halves.
std::string Offset(int width) {
  const int side = width / 2;
  const double half = side / 2.0, radius = half - 8.0;
  char text[256];
  std::snprintf(text, sizeof text, "2_%.3f_%.3f_%.3f_180.000_0.000_0.000_%.3f_%.3f_%.3f_0.000_0.000_0.000_%d_%d_41",
                radius, half, half, radius, side + half, half, width, side);
  return text;
}

int RunExport(const std::string& input, const std::string& output, int width) {
  auto info = bench::DriverExportInfo(output, width, width / 2, 40000000);
  info->videoEncodeOption->isSpherical = true;
  const std::string offset = Offset(width);
  auto render = std::make_shared<wek::RenderNotifier>();
  render->createRenderModel = [offset](int, wek::RenderModelPtr& m) {
    olmrender::RenderModelType type(olmrender::RenderModelType::PLANE_STITCHING);
    type.SetOffset(offset, 1);
    type.SetUseExteranlMapWhileDynamicStitch(true);
    type.SetDynamicStitchType(2);
    type.ImageFusionEnable(true);
    m = std::make_shared<olmrender::PlaneStitchingRenderModel>(type);
  };
  auto plane = std::make_shared<wek::PlaneRenderNotifier>();
  plane->clipRenderModelCallback = [](int, wek::RenderModelPtr& m) {
    m = std::make_shared<olmrender::PlaneRenderModel>(olmrender::RenderModelType(20));
  };
  return bench::ExportToEnd(bench::OneFileSource(input, kSeconds), info, render, plane);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--export") {
    llog::GetLogOptions()->minLevel = llog::kSeverityWARNING;
    Kestrel::PlatformSetup();
    QGuiApplication app(argc, argv);
    Kestrel::PlatformSetupStage1(&app);
    return RunExport(argv[2], argv[3], std::atoi(argv[4]));
  }
  const std::string dir = argc > 1 ? argv[1] : "/tmp/stitch_export_bench";
  const int pairs = argc > 2 ? std::atoi(argv[2]) : 3;
  const int width = argc > 3 ? std::atoi(argv[3]) : 1920;
  const std::string size = std::to_string(width) + "x" + std::to_string(width / 2);
  std::filesystem::create_directories(dir);
  const std::string input = dir + "/dual_fisheye_" + size + ".mp4";
  if (!std::filesystem::exists(input)) {
    const std::string make =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=30:duration=" +
        std::to_string(kSeconds) + " -f lavfi -i sine=frequency=1000:sample_rate=48000:duration=" +
        std::to_string(kSeconds) + " -vf v360=input=e:output=dfisheye:h_fov=190:v_fov=190 -c:v libx264 -preset fast "
        "-pix_fmt yuv420p -c:a aac -ac 2 -b:a 128k '" + input + "'";
    if (std::system(make.c_str()) != 0) return 1;
  }
  // One display for every export run; ffmpeg does not use it.
  salvora_test::XvfbDisplay display;
  if (!display.ok()) return 1;
  std::vector<double> exported;
  std::vector<double> ffmpeg;
  for (int i = 0; i < pairs; ++i) {
    exported.push_back(bench::TimedRun({argv[0], "--export", input, dir + "/export.mp4", std::to_string(width)}));
    ffmpeg.push_back(bench::TimedRun({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", input, "-vf",
                               "v360=input=dfisheye:output=e:ih_fov=190:iv_fov=190", "-c:v", "libx264", "-preset",
                               "veryfast", "-tune", "zerolatency", "-profile:v", "baseline", "-b:v", "40M", "-c:a",
                               "aac", "-b:a", "128k", dir + "/ffmpeg.mp4"}));
  }
  const double e = bench::Median(exported);
  const double f = bench::Median(ffmpeg);
  std::printf("%s stitched export median %.3f s (%.1f frames/s), ffmpeg v360 median %.3f s, ratio %.3f (%d pairs)\n",
              size.c_str(), e, 30.0 * kSeconds / e, f, e / f, pairs);
  return 0;
}
