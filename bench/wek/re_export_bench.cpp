// re_export_bench [work folder] [pairs]
// Makes (once) ten seconds of 1080p30 H.264 + AAC with the ffmpeg tool and
// times, as paired whole-process runs, a whole re-export through the render
// road with the repair driver's settings (x264 veryfast, zerolatency,
// baseline, 20 Mbit/s, AAC 128 kbit/s; GL on Mesa under a private Xvfb)
// against
//   ffmpeg -i F -c:v libx264 -preset veryfast -tune zerolatency
//          -profile:v baseline -b:v 20M -c:a aac -b:a 128k F.mp4
// Prints the medians and their ratio.
//
// re_export_bench --export input output: one export, its result as the exit
// code (the process the pairs time).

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
#include "llog/llog.h"
#include "support/xvfb_display.h"
#include "bench_export.h"
#include "process_time.h"

namespace {

int RunExport(const std::string& input, const std::string& output) {
  auto model = [](int, wek::RenderModelPtr& m) {
    m = std::make_shared<olmrender::PlaneRenderModel>(olmrender::RenderModelType(20));
  };
  auto render = std::make_shared<wek::RenderNotifier>();
  render->clipRenderModelCallback = model;
  auto plane = std::make_shared<wek::PlaneRenderNotifier>();
  plane->clipRenderModelCallback = model;
  return bench::ExportToEnd(bench::OneFileSource(input, 10), bench::DriverExportInfo(output, 1920, 1080, 20000000),
                            render, plane);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--export") {
    llog::GetLogOptions()->minLevel = llog::kSeverityWARNING;
    Kestrel::PlatformSetup();
    QGuiApplication app(argc, argv);
    Kestrel::PlatformSetupStage1(&app);
    return RunExport(argv[2], argv[3]);
  }
  const std::string dir = argc > 1 ? argv[1] : "/tmp/re_export_bench";
  const int pairs = argc > 2 ? std::atoi(argv[2]) : 5;
  std::filesystem::create_directories(dir);
  const std::string input = dir + "/input_1080p30.mp4";
  if (!std::filesystem::exists(input)) {
    const std::string make =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=10 -f "
        "lavfi -i sine=frequency=1000:sample_rate=48000:duration=10 -c:v libx264 -preset fast "
        "-pix_fmt yuv420p -c:a aac -ac 2 -b:a 128k '" + input + "'";
    if (std::system(make.c_str()) != 0) return 1;
  }
  // One display for every export run; ffmpeg does not use it.
  salvora_test::XvfbDisplay display;
  if (!display.ok()) return 1;
  std::vector<double> exported;
  std::vector<double> ffmpeg;
  for (int i = 0; i < pairs; ++i) {
    exported.push_back(bench::TimedRun({argv[0], "--export", input, dir + "/export.mp4"}));
    ffmpeg.push_back(bench::TimedRun({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", input, "-c:v", "libx264", "-preset",
                               "veryfast", "-tune", "zerolatency", "-profile:v", "baseline", "-b:v", "20M", "-c:a",
                               "aac", "-b:a", "128k", dir + "/ffmpeg.mp4"}));
  }
  const double e = bench::Median(exported);
  const double f = bench::Median(ffmpeg);
  std::printf("re-export median %.3f s, ffmpeg median %.3f s, ratio %.3f (%d pairs)\n", e, f, e / f, pairs);
  return 0;
}
