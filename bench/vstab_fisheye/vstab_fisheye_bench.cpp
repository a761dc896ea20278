// vstab_fisheye_bench [work folder] [pairs]
// Makes (once) 30 s of a shaky 1080p30 single-fisheye clip with AAC sound
// (two seconds rendered from a scene along a shaky, panning path, played 15
// times) and times, as paired whole-process runs, the fisheye stabiliser
// driver (analysis pass, output pass, the sound put back) against
//   ffmpeg -i F -vf deshake -c:a copy F.mp4
// Prints the medians and their ratio.
//
// vstab_fisheye_bench --run input output: one driver run, its result as the
// exit code (the process the pairs time).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fisheye_scene.h"
#include "llog/llog.h"
#include "process_time.h"
#include "vstab_fisheye/vstab_fisheye.h"

namespace {

const cv::Size kFrame(1920, 1080);

int RunDriver(const std::string& input, const std::string& output) {
  FisheyeStabInfo info;
  info.fovDegrees = 120;
  info.xi = 1.0;
  info.outputWidth = kFrame.width;
  info.outputHeight = kFrame.height;
  info.lensOffset = cvn::visionstab::testing::FisheyeOffset(kFrame);
  info.offsetScaledWidth = info.offsetCropWidth = info.videoWidth = kFrame.width;
  info.offsetScaledHeight = info.offsetCropHeight = info.videoHeight = kFrame.height;
  info.frameRate = 30;
  return Vstab_Fisheye(input, output, info).Run_Vstab_Fisheye();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--run") {
    llog::GetLogOptions()->minLevel = llog::kSeverityWARNING;
    return RunDriver(argv[2], argv[3]);
  }
  const std::string dir = argc > 1 ? argv[1] : "/tmp/vstab_fisheye_bench";
  const int pairs = argc > 2 ? std::atoi(argv[2]) : 3;
  std::filesystem::create_directories(dir);
  const std::string input = dir + "/shaky_fisheye_1080p30_30s.mp4";
  if (!std::filesystem::exists(input)) {
    cvn::visionstab::testing::CameraPath path;
    path.frames = 60;
    const std::string part = dir + "/shaky_fisheye_2s.mp4";
    if (!cvn::visionstab::testing::WriteFisheyeClip(part, path, kFrame)) return 1;
    const std::string loop = "ffmpeg -nostdin -v error -y -stream_loop 14 -i '" + part + "' -c copy '" + input + "'";
    if (std::system(loop.c_str()) != 0) return 1;
  }
  std::vector<double> driver, ffmpeg;
  for (int i = 0; i < pairs; ++i) {
    driver.push_back(bench::TimedRun({argv[0], "--run", input, dir + "/stab.mp4"}));
    ffmpeg.push_back(bench::TimedRun({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", input, "-vf", "deshake", "-c:a",
                                      "copy", dir + "/deshake.mp4"}));
  }
  const double d = bench::Median(driver);
  const double f = bench::Median(ffmpeg);
  std::printf("fisheye stabiliser median %.3f s, ffmpeg deshake median %.3f s, ratio %.3f (%d pairs)\n", d, f, d / f,
              pairs);
  return 0;
}
