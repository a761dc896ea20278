/*
 * Runs three stages in a fixed order: the SLAM pass, the re-render on GPU or CPU, and the joining
 * of video and audio. The constructor prepares them by writing a configuration copy fitted to the
 * low-resolution video and by filling stages_, the state the later stages work from.
 * Run_Slam_Stabilize stops at the first stage that answers nonzero and hands that code to its
 * caller. GetProgress and Suspend reach the run through atomics alone.
 */
#include "slam_stabilizer.h"

#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "combine_video_audio.h"
#include "cv_io/video_capture.h"
#include "llog/llog.h"
#include "util/useful_tool.h"
#include "video_stabilize.h"
#include "video_stabilize_dyr.h"

namespace {

using Clock = std::chrono::steady_clock;

// Whole seconds, cut off rather than rounded: 59.9 s gives 59.
long long SecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
}

// This run's copy of the configuration: beside the trajectory, named after
// the output so that runs of different units never share it.
std::string RunConfigPathFor(const std::string& temp_dir, const std::string& output_path) {
  // The directory is joined as it stands, so it must end with its separator: "/tmp/" and
  // "/out/a.mp4" give "/tmp/a.slam_config.yaml".
  return temp_dir + std::filesystem::u8path(output_path).stem().u8string() + ".slam_config.yaml";
}

// With the error code overload a path that cannot be queried counts as absent instead of throwing.
bool Exists(const std::string& utf8_path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::u8path(utf8_path), ec);
}

}  // namespace

Slam_Stabilizer::Slam_Stabilizer(const std::string& source_video_path, const std::string& low_res_video_path,
                                 const std::string& output_path, bool use_gpu, const std::string& temp_video_path,
                                 const std::string& vocabulary_path, const std::string& config_path,
                                 const std::string& temp_dir)
    : low_res_video_path_(low_res_video_path),
      vocabulary_path_(vocabulary_path),
      config_path_(RunConfigPathFor(temp_dir, output_path)),
      use_gpu_(use_gpu) {
  stages_.source_video_path_ = source_video_path;
  stages_.temp_video_path_ = temp_video_path;
  stages_.output_path_ = output_path;
  stages_.temp_dir_ = temp_dir;

  cvio::VideoCapture reader(low_res_video_path_);
  // The caller's file is only read. LoadFile throws when it is missing or malformed, which ends
  // the construction before a copy is written.
  YAML::Node root = YAML::LoadFile(config_path);
  root["Camera"]["fps"] = reader.get(cv::CAP_PROP_FPS);
  root["Camera"]["cols"] = reader.get(cv::CAP_PROP_FRAME_WIDTH);
  root["Camera"]["rows"] = reader.get(cv::CAP_PROP_FRAME_HEIGHT);
  // Counted on the low-resolution video, as are the rate and size above, not on the source.
  stages_.frame_count_ = static_cast<int32_t>(reader.get(cv::CAP_PROP_FRAME_COUNT));
  std::ofstream out(config_path_, std::ios::trunc);
  out << root << '\n';
  // Most of the file reaches the disk only when it is closed. A copy cut
  // short is removed, so that the SLAM pass fails on it rather than running
  // with the defaults of what the cut left out.
  out.close();
  // The stream keeps a failure to open, write or close, so this one test covers all three.
  if (!out) {
    LLOG(INFO) << "Cannot write the SLAM configuration " << config_path_;
    std::remove(config_path_.c_str());
  }
  reader.release();
}

// The copy lives as long as this object, which must therefore outlast the run.
Slam_Stabilizer::~Slam_Stabilizer() { std::remove(config_path_.c_str()); }

// Each stage counts to 100 and the result to 1: with SLAM at 100, the re-render at 50 and the
// joining at 0, it is (49 + 24.5) / 100 = 0.735. The three loads are independent, so a reading can
// mix slightly different moments.
double Slam_Stabilizer::GetProgress() const {
  return (0.49 * slam_progress_.load(std::memory_order_relaxed) +
          0.49 * stages_.stabilize_progress_.load(std::memory_order_relaxed) +
          0.02 * stages_.combine_progress_.load(std::memory_order_relaxed)) /
         100.0;
}

// Only raises the flag and returns, without waiting for a stage to stop.
void Slam_Stabilizer::Suspend() { stages_.suspended_.store(true, std::memory_order_relaxed); }

int Slam_Stabilizer::Run_Video_Stabilize_DYR() { return slam_stabilizer::RunVideoStabilizeDyr(stages_); }
int Slam_Stabilizer::Run_Video_Stabilize() { return slam_stabilizer::RunVideoStabilize(stages_); }
int Slam_Stabilizer::Combine_Video_Audio() { return slam_stabilizer::CombineVideoAudio(stages_); }

int Slam_Stabilizer::Run_Slam_Stabilize() {
  if (stages_.source_video_path_.empty() || low_res_video_path_.empty()) {
    LLOG(INFO) << "Input video file path is empty!";
    return kSlamInputInvalid;
  }
  if (!Exists(stages_.source_video_path_) || !Exists(low_res_video_path_)) {
    LLOG(INFO) << "Input video file does't exist!";
    return kSlamInputInvalid;
  }
  const Clock::time_point slam_start = Clock::now();
  int r = Run_Video_Slam();
  // The re-render's time counts from here: the disk listing below is part of it.
  const Clock::time_point stabilize_start = Clock::now();
  if (r != 0) {
    LLOG(INFO) << "Run Video Slam Failed!";
    return r;
  }
  LLOG(INFO) << "slam duration : " << SecondsSince(slam_start);
  repair::UsefulTool::DumpDiskInfo();

  if (use_gpu_) {
    LLOG(INFO) << "Use gpu to do stabilization!";
    r = Run_Video_Stabilize_DYR();
  } else {
    LLOG(INFO) << "Use cpu to do stabilization!";
    r = Run_Video_Stabilize();
  }
  // Comes before the result is tested, so that the disk's state is dumped for a failed re-render
  // too.
  repair::UsefulTool::DumpDiskInfo();
  if (r != 0) {
    LLOG(INFO) << "Run Stabilizer Failed!";
    return r;
  }
  LLOG(INFO) << "stablization duration : " << SecondsSince(stabilize_start);

  const Clock::time_point combine_start = Clock::now();
  r = Combine_Video_Audio();
  if (r != 0) {
    LLOG(INFO) << "Run Combination Failed!";
    return r;
  }
  LLOG(INFO) << "combination duration : " << SecondsSince(combine_start);
  return kSlamStabilizeDone;
}
