/*
 * Compares three per-frame costs of turning a 1920 x 960 panorama: building a rotation map and
 * remapping in memory, the whole re-render stage on a video file, and ffmpeg's v360 filter on the
 * same file. A generated clip and a written trajectory feed the stage, so both must exist in the
 * scratch directory before it runs. Each total is divided by the same 60 frames, which spreads
 * start-up, decoding and encoding over them in the two file-based figures.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "command_time.h"
#include "equirect_rotation.h"
#include "video_stabilize.h"

namespace {

constexpr int kFrames = 60;

// A yaw sweep, one pose per frame at 30 fps.
void WriteTrajectory(const std::string& path) {
  std::ofstream out(path);
  out.precision(15);
  for (int j = 0; j < kFrames; ++j) {
    // Frame 30 is written at time 1 s with a turn of -0.6 rad about Y, so y is about -0.296 and w
    // about 0.955. The scalar part goes last on the line.
    const Eigen::Quaterniond q(Eigen::AngleAxisd(-0.02 * j, Eigen::Vector3d::UnitY()));
    out << j / 30.0 << ' ' << q.x() << ' ' << q.y() << ' ' << q.z() << ' ' << q.w() << '\n';
  }
}

}  // namespace

int main() {
  // The trailing slash matters, since file names are appended to this string directly.
  const std::string dir = (std::filesystem::temp_directory_path() / "bench_slam_stabilizer/").string();
  std::filesystem::create_directories(dir);
  const std::string clip = dir + "clip.mp4";
  if (bench::CommandMs("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=1920x960:r=30 -frames:v " +
                       std::to_string(kFrames) + " -c:v libx264 -preset ultrafast '" + clip + "'") < 0) {
    std::fprintf(stderr, "cannot make the clip\n");
    return 1;
  }

  slam_stabilizer::EquirectRotation rotation(1920, 960, 30);
  cv::Mat frame(960, 1920, CV_8UC3, cv::Scalar(40, 80, 120)), out;
  const auto start = std::chrono::steady_clock::now();
  for (int j = 0; j < kFrames; ++j) {
    // The map is rebuilt for every frame because the pose changes each time, so its cost belongs
    // in the figure.
    rotation.BuildMap(Eigen::Quaterniond(Eigen::AngleAxisd(0.02 * j, Eigen::Vector3d::UnitY())));
    rotation.Apply(frame, out);
  }
  const double mapMs = bench::Ms(std::chrono::steady_clock::now() - start) / kFrames;

  WriteTrajectory(dir + "fusion_trajectory.txt");
  slam_stabilizer::StageContext context;
  context.source_video_path_ = clip;
  context.temp_video_path_ = dir + "stab_tmp.mp4";
  context.temp_dir_ = dir;
  context.frame_count_ = kFrames;
  const auto stageStart = std::chrono::steady_clock::now();
  const int result = slam_stabilizer::RunVideoStabilize(context);
  const double stageMs = bench::Ms(std::chrono::steady_clock::now() - stageStart) / kFrames;

  const double ffmpegMs = bench::CommandMs("ffmpeg -nostdin -v error -y -i '" + clip +
                                           "' -vf v360=e:e:yaw=30 -c:v libx264 '" + dir + "v360.mp4'") /
                          kFrames;
  std::printf("map and remap per frame   %8.2f ms\n", mapMs);
  std::printf("re-render stage per frame %8.2f ms (result %d)\n", stageMs, result);
  std::printf("ffmpeg v360 per frame     %8.2f ms\n", ffmpegMs);
  return result == 0 ? 0 : 1;
}
