// The SLAM stabiliser driver: tracks the camera through a low-resolution
// copy of an equirectangular clip, re-renders the full-resolution clip turned
// by the inverse of each frame's orientation and copies the clip's audio
// back in. Run on one thread; GetProgress and Suspend from another.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "concealed_lenses.h"
#include "stage_context.h"

namespace vslam {
class system;
}

enum SlamStabilizerResult : int {
  kSlamStabilizeDone = 0,
  kSlamInputInvalid = 1,
  kSlamRunFailed = 2,
  kSlamStabilizeFailed = 3,
  kSlamCombineFailed = 4,
  kSlamSuspended = 5,
};

class Slam_Stabilizer {
 public:
  // Reads the low-resolution copy's frame rate, size and frame count and
  // writes this run's configuration: the given file with the camera's fps,
  // cols and rows set, as a copy in the temporary folder (the given file is
  // shared by later runs and stays as it is). Throws the YAML loader's error
  // when the configuration cannot be read or parsed.
  Slam_Stabilizer(const std::string& source_video_path, const std::string& low_res_video_path,
                  const std::string& output_path, bool use_gpu, const std::string& temp_video_path,
                  const std::string& vocabulary_path, const std::string& config_path, const std::string& temp_dir);
  // Removes this run's configuration copy.
  ~Slam_Stabilizer();
  Slam_Stabilizer(const Slam_Stabilizer&) = delete;
  Slam_Stabilizer& operator=(const Slam_Stabilizer&) = delete;

  // 0 done, 1 input invalid, 2 SLAM pass failed, 3 re-render failed,
  // 4 audio remux failed, 5 suspended.
  int Run_Slam_Stabilize();
  // 0..1 over the three stages (0.49, 0.49, 0.02).
  double GetProgress() const;
  void Suspend();

  // The stages, each also callable on its own.
  int Run_Video_Slam();
  int Run_Video_Stabilize_DYR();
  int Run_Video_Stabilize();
  int Combine_Video_Audio();

  // Each source file's pictures decoded from references that were lost
  // (seconds into the clip) and where its lens shows in the panorama. The
  // SLAM pass tracks a picture concealed in one lens's part only on the
  // other lenses' part, keeping it out of its map; a picture concealed as a
  // whole it measures frame to frame only (its map takes none of them) and
  // closes each run of them by the turn measured across it from the pictures
  // on either side (concealed_lenses.h).
  void SetPicturesAfterLoss(std::vector<slam_stabilizer::SourceLoss> sources) {
    pictures_after_loss_ = std::move(sources);
  }

  // The configuration this run's SLAM pass reads.
  const std::string& RunConfigPath() const { return config_path_; }
  int32_t FrameCount() const { return stages_.frame_count_; }

 private:
  int MonoTracking(std::shared_ptr<vslam::system>& slam);

  std::string low_res_video_path_;
  std::string vocabulary_path_;
  // This run's copy of the configuration, rewritten by the constructor.
  std::string config_path_;
  // Seconds of the first frame; 0 means not set, and the frames' own times are used.
  double start_timestamp_ = 0.0;
  std::vector<slam_stabilizer::SourceLoss> pictures_after_loss_;
  std::atomic<double> slam_progress_{0.0};
  bool use_gpu_;
  slam_stabilizer::StageContext stages_;
};
