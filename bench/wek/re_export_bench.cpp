// re_export_bench [work folder] [pairs] [flat|equirect]
// Makes (once) ten seconds of H.264 + AAC with the ffmpeg tool (1080p30 for
// the flat road, a 1920x960 panorama for the equirectangular one) and
// times, as paired whole-process runs, a whole re-export through the render
// road with the repair driver's settings (x264 veryfast, zerolatency,
// baseline, 20 Mbit/s, AAC 128 kbit/s; GL on Mesa under a private Xvfb)
// against
//   ffmpeg -i F -c:v libx264 -preset veryfast -tune zerolatency
//          -profile:v baseline -b:v 20M -c:a aac -b:a 128k F.mp4
// Prints the medians and their ratio.
//
// re_export_bench --export flat|equirect input output: one export, its
// result as the exit code (the process the pairs time).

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

struct Road {
  const char* name;
  int width, height;
};
constexpr Road kFlat{"flat", 1920, 1080};
constexpr Road kEquirect{"equirect", 1920, 960};

// The models the repair driver gives a flat recording and a panorama: the
// plane, and the equirectangular plane (its stitched-plane model, type 12)
// for the render stage; the plane for the plane stage.
int RunExport(const Road& road, const std::string& input, const std::string& output) {
  const bool equirect = &road == &kEquirect;
  auto render = std::make_shared<wek::RenderNotifier>();
  render->createRenderModel = [equirect](int, wek::RenderModelPtr& m) {
    if (equirect) {
      m = std::make_shared<olmrender::PlaneStitchingRenderModel>(
          olmrender::RenderModelType(olmrender::RenderModelType::PLANE_EQUIRECTANGULAR));
    } else {
      m = std::make_shared<olmrender::PlaneRenderModel>(olmrender::RenderModelType(20));
    }
  };
  auto plane = std::make_shared<wek::PlaneRenderNotifier>();
  plane->clipRenderModelCallback = [](int, wek::RenderModelPtr& m) {
    m = std::make_shared<olmrender::PlaneRenderModel>(olmrender::RenderModelType(20));
  };
  auto info = bench::DriverExportInfo(output, road.width, road.height, 20000000);
  info->videoEncodeOption->isSpherical = equirect;
  return bench::ExportToEnd(bench::OneFileSource(input, 10), info, render, plane);
}

const Road* RoadNamed(const std::string& name) {
  if (name == kFlat.name) return &kFlat;
  if (name == kEquirect.name) return &kEquirect;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--export" && RoadNamed(argv[2])) {
    llog::GetLogOptions()->minLevel = llog::kSeverityWARNING;
    Kestrel::PlatformSetup();
    QGuiApplication app(argc, argv);
    Kestrel::PlatformSetupStage1(&app);
    return RunExport(*RoadNamed(argv[2]), argv[3], argv[4]);
  }
  const std::string dir = argc > 1 ? argv[1] : "/tmp/re_export_bench";
  const int pairs = argc > 2 ? std::atoi(argv[2]) : 5;
  const Road* road = RoadNamed(argc > 3 ? argv[3] : kFlat.name);
  if (road == nullptr) return 1;
  std::filesystem::create_directories(dir);
  const std::string size = std::to_string(road->width) + "x" + std::to_string(road->height);
  // Tagged BT.709 as cameras tag their recordings, so that the driver's
  // colour choice (BT.709 for such files) is the bench's.
  const std::string input = dir + "/input_" + road->name + "_" + size + "p30_bt709.mp4";
  if (!std::filesystem::exists(input)) {
    const std::string make =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=30:duration=10 -f "
        "lavfi -i sine=frequency=1000:sample_rate=48000:duration=10 -c:v libx264 -preset fast "
        "-pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 -color_trc bt709 -c:a aac -ac 2 -b:a 128k '" +
        input + "'";
    if (std::system(make.c_str()) != 0) return 1;
  }
  // One display for every export run; ffmpeg does not use it.
  salvora_test::XvfbDisplay display;
  if (!display.ok()) return 1;
  std::vector<double> exported;
  std::vector<double> ffmpeg;
  for (int i = 0; i < pairs; ++i) {
    exported.push_back(bench::TimedRun({argv[0], "--export", road->name, input, dir + "/export.mp4"}));
    ffmpeg.push_back(bench::TimedRun({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", input, "-c:v", "libx264", "-preset",
                               "veryfast", "-tune", "zerolatency", "-profile:v", "baseline", "-b:v", "20M", "-c:a",
                               "aac", "-b:a", "128k", dir + "/ffmpeg.mp4"}));
  }
  const double e = bench::Median(exported);
  const double f = bench::Median(ffmpeg);
  std::printf("%s re-export median %.3f s, ffmpeg median %.3f s, ratio %.3f (%d pairs)\n", road->name, e, f, e / f,
              pairs);
  return 0;
}
