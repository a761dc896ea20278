// denoise_export_bench [work folder] [pairs] [cpu|vulkan]
// Makes (once) five seconds of noisy 1080p30 H.264 + AAC with the ffmpeg tool
// and times, as paired whole-process runs, the whole flat re-export with the
// repair driver's settings with the denoise stage off and on (radius 3 a
// side, one strength for the clip); ffmpeg's re-encode through hqdn3d with
// the same x264 settings stands beside them. Prints the medians.
//
// denoise_export_bench --export off|cpu|vulkan input output: one export, its
// result as the exit code (the process the pairs time).

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Core/private/qt/glPlatform.h"
#include "RenderModel/plane_render_model.h"
#include "bench_export.h"
#include "llog/llog.h"
#include "process_time.h"
#include "support/xvfb_display.h"

namespace {

constexpr double kSeconds = 5;

int RunExport(const std::string& mode, const std::string& input, const std::string& output) {
  auto render = std::make_shared<wek::RenderNotifier>();
  render->createRenderModel = [](int, wek::RenderModelPtr& m) {
    m = std::make_shared<olmrender::PlaneRenderModel>(olmrender::RenderModelType(20));
  };
  auto plane = std::make_shared<wek::PlaneRenderNotifier>();
  plane->clipRenderModelCallback = render->createRenderModel;
  auto info = bench::DriverExportInfo(output, 1920, 1080, 20000000);
  info->blockDenoise = mode != "off";
  info->forceCpuDenoise = std::make_shared<bool>(mode == "cpu");
  auto exporter = std::make_shared<wek::RenderExporter2>();
  exporter->SetOnGetBlockDenoiseData([](int) {
    auto data = std::make_shared<wek::ClipBlockDenoiseData>();
    data->levelCurve = {{0.0, 1.0}};
    data->strengthTable = {{1.0, 3, 1200}};
    return data;
  });
  return bench::ExportToEnd(exporter, bench::OneFileSource(input, kSeconds), info, render, plane);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--export") {
    llog::GetLogOptions()->minLevel = llog::kSeverityWARNING;
    Kestrel::PlatformSetup();
    QGuiApplication app(argc, argv);
    Kestrel::PlatformSetupStage1(&app);
    return RunExport(argv[2], argv[3], argv[4]);
  }
  const std::string dir = argc > 1 ? argv[1] : "/tmp/denoise_export_bench";
  const int pairs = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string backend = argc > 3 ? argv[3] : "cpu";
  std::filesystem::create_directories(dir);
  const std::string input = dir + "/input_noisy_1080p30_bt709.mp4";
  if (!std::filesystem::exists(input)) {
    const std::string make =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=5,noise=alls=20:allf=t "
        "-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=5 -c:v libx264 -preset fast -crf 12 "
        "-pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 -color_trc bt709 -c:a aac -ac 2 -b:a 128k '" +
        input + "'";
    if (std::system(make.c_str()) != 0) return 1;
  }
  salvora_test::XvfbDisplay display;
  if (!display.ok()) return 1;
  std::vector<double> off, on, ffmpeg;
  for (int i = 0; i < pairs; ++i) {
    off.push_back(bench::TimedRun({argv[0], "--export", "off", input, dir + "/off.mp4"}));
    on.push_back(bench::TimedRun({argv[0], "--export", backend, input, dir + "/on.mp4"}));
    ffmpeg.push_back(bench::TimedRun({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", input, "-vf", "hqdn3d",
                                      "-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-profile:v",
                                      "baseline", "-b:v", "20M", "-c:a", "aac", "-b:a", "128k", dir + "/ffmpeg.mp4"}));
  }
  const double frames = kSeconds * 30;
  const double a = bench::Median(off), b = bench::Median(on), f = bench::Median(ffmpeg);
  std::printf("denoise off %.3f s, %s denoise on %.3f s (%.1f ms a frame more), ffmpeg hqdn3d %.3f s (%d pairs)\n", a,
              backend.c_str(), b, 1000 * (b - a) / frames, f, pairs);
  return 0;
}
