// The SLAM pass: every frame of the low-resolution copy fed to the SLAM
// system as fast as it tracks, never faster than the clip plays, then one
// trajectory line per fed frame.
#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <future>
#include <iostream>
#include <numeric>
#include <thread>
#include <vector>

#include "concealed_runs.h"
#include "cv_io/video_capture.h"
#include "frame_read_ahead.h"
#include "llog/llog.h"
#include "llog/stage_times.h"
#include "slam_stabilizer.h"
#include "untrusted_turns.h"
#include "whole_part_turn.h"
#include "vslam/camera/base.h"
#include "vslam/config.h"
#include "vslam/system.h"

namespace {

void RemoveTrajectory(const std::string& path) {
  if (std::remove(path.c_str()) == 0) return;
  LLOG(INFO) << "Error deleting fusion_trajectory.txt";
  std::cerr << "Error deleting fusion_trajectory.txt: " << std::strerror(errno) << '\n';
}

void ConfigureSlamLog(const std::string& level_name) {
  spdlog::set_formatter(std::make_unique<spdlog::pattern_formatter>(
      "[%Y-%m-%d %H:%M:%S.%e] %^[%L] %v%$", spdlog::pattern_time_type::local, "\r\n"));
  static const char* const names[] = {"trace", "debug", "info", "warning", "error", "critical", "off"};
  auto level = spdlog::level::off;
  for (int i = 0; i < 7; ++i) {
    if (level_name == names[i]) level = static_cast<spdlog::level::level_enum>(i);
  }
  spdlog::set_level(level);
}

}  // namespace

int Slam_Stabilizer::Run_Video_Slam() {
  LLOG(INFO) << "Starting Run Video Slam!";
  ConfigureSlamLog("info");
  std::shared_ptr<vslam::config> cfg;
  try {
    cfg = std::make_shared<vslam::config>(config_path_);
  } catch (const std::exception& e) {
    LLOG(INFO) << (e.what() ? e.what() : "null");
    return kSlamRunFailed;
  }
  if (start_timestamp_ == 0.0) LLOG(INFO) << "--start-timestamp is not set. using system timestamp.";

  auto slam = std::make_shared<vslam::system>(cfg, vocabulary_path_);
  slam->startup(true);
  if (stages_.suspended_.load(std::memory_order_relaxed)) {
    slam->shutdown();
    LLOG(INFO) << "Suspend!";
    return kSlamSuspended;
  }
  LLOG(INFO) << "Starting process low resolution video";
  const vslam::camera::base* camera = slam->get_camera();
  if (camera->setup_type_ != vslam::camera::setup_type_t::Monocular) {
    slam->shutdown();
    throw std::runtime_error("Invalid setup type: " +
                             vslam::camera::setup_type_to_string.at(static_cast<unsigned>(camera->setup_type_)));
  }
  const int r = MonoTracking(slam);
  if (r == kSlamRunFailed) {
    RemoveTrajectory(stages_.temp_dir_ + "fusion_trajectory.txt");
    return kSlamRunFailed;
  }
  if (r == kSlamSuspended) {
    LLOG(INFO) << "Suspend!";
    return kSlamSuspended;
  }
  LLOG(INFO) << "Finishing Run Video Slam!";
  return kSlamStabilizeDone;
}

int Slam_Stabilizer::MonoTracking(std::shared_ptr<vslam::system>& slam) {
  if (stages_.suspended_.load(std::memory_order_relaxed)) {
    slam->shutdown();
    LLOG(INFO) << "Suspend!";
    return kSlamSuspended;
  }
  cvio::VideoCapture reader(low_res_video_path_);
  if (!reader.isOpened()) {
    LLOG(INFO) << "Unable to open the video.";
    slam->shutdown();
    return kSlamRunFailed;
  }
  reader.set(cv::CAP_PROP_POS_MSEC, 0);
  const double fps = reader.get(cv::CAP_PROP_FPS);
  const int32_t frame_count = stages_.frame_count_;
  const int64_t interval = slam_stabilizer::MessageInterval(frame_count);

  std::vector<double> timestamps;
  slam_stabilizer::PictureTurns turns;
  std::vector<double> track_times;
  const cv::Mat mask;
  slam_stabilizer::ConcealedLenses concealed(pictures_after_loss_, fps);
  cv::Mat previous;  // the picture fed before, and whether no lens of it was concealed
  bool previous_whole = false;
  auto loop = [&]() -> int {
    CVN_STAGE_SCOPE("SLAM frame loop");
    // The next frame decodes while this one is tracked and the pass waits.
    slam_stabilizer::FrameReadAhead frames([&reader](cv::Mat& image) { return reader.read(image); });
    uint32_t n = 0;
    double timestamp = 0.0;
    bool not_at_end = true;
    cv::Mat frame;
    while (not_at_end) {
      if (stages_.suspended_.load(std::memory_order_relaxed)) {
        LLOG(INFO) << "Suspend!";
        return kSlamSuspended;
      }
      if (n % interval == 0) LLOG(INFO) << "Reading Frame From Video" << n << " / " << frame_count;
      not_at_end = frames.Read(frame);
      const auto start = std::chrono::steady_clock::now();
      if (!frame.empty()) {
        // A picture concealed in one lens's part is tracked on the others'
        // part alone and kept out of the map. One concealed as a whole is
        // measured frame to frame only (the map takes none), and the next
        // whole picture is measured across the run from the last whole one
        // before it as well.
        const slam_stabilizer::Concealment c = concealed.At(timestamp, frame.cols, frame.rows);
        const bool in_part = !c.whole_part.empty();
        slam_stabilizer::PictureTurn t;
        t.concealed = !timestamps.empty() && c.any && !in_part;
        slam->hold_f2f_reference(t.concealed);
        slam->keep_frames_out_of_map(in_part);
        slam->feed_monocular_frame(frame, timestamp, in_part ? c.whole_part : mask);
        timestamps.push_back(timestamp);
        t.turn = slam->get_f2f_rotation();
        t.quality = slam->get_f2f_quality();
        t.across_quality = slam->get_f2f_quality_across_hold();
        t.measured_across = t.across_quality.measured;
        t.across = slam->get_f2f_rotation_across_hold();
        // The first picture of a run is drawn from the whole one before it
        // where the decoder could: its measured turn is refined where the two
        // agree.
        if (t.concealed && previous_whole && t.quality.measured) {
          double whole = 0;
          t.refined = slam_stabilizer::RefineOnWholePart(previous, frame, *slam->get_camera(), t.turn, &whole);
          if (t.refined) {
            LLOG(INFO) << "frame " << turns.size() << " drawn from lost references: its turn refined on the "
                       << static_cast<int>(whole * 100 + 0.5) << " % of it that the frame before, turned, shows";
          }
        }
        turns.push_back(t);
        previous = frame;
        previous_whole = !c.any;
      }
      const double track_time = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      track_times.push_back(track_time);
      const uint32_t wait_us = slam_stabilizer::PacingWaitMicroseconds(fps, track_time);
      if (wait_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(wait_us));
      if (n % interval == 0) LLOG(INFO) << "Run Video Slam " << n << " / " << frame_count;
      ++n;
      slam_progress_.store(slam_stabilizer::Percent(n, frame_count), std::memory_order_relaxed);
      timestamp = fps > 0 ? n / fps : 0.0;  // a clip without a frame rate keeps finite timestamps
      if (slam->module_has_failed()) {
        LLOG(INFO) << "SLAM module failed: " << slam->module_failure_message();
        return kSlamRunFailed;
      }
      if (slam->terminate_is_requested()) break;
    }
    while (slam->loop_bundle_adjustment_is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return kSlamStabilizeDone;
  };
  int k = kSlamStabilizeDone;
  try {
    k = std::async(std::launch::async, loop).get();
  } catch (...) {
    slam->shutdown();
    throw;
  }
  slam->shutdown();
  if (k == kSlamStabilizeDone && slam->module_has_failed()) {
    LLOG(INFO) << "SLAM module failed: " << slam->module_failure_message();
    k = kSlamRunFailed;
  }
  if (k == kSlamSuspended) LLOG(INFO) << "Suspend!";
  if (k != kSlamStabilizeDone) return k;
  // Without a single frame fed there is nothing to stabilise by: an empty
  // trajectory would let the re-render write the clip unturned as if it had
  // been stabilised.
  if (timestamps.empty()) {
    LLOG(INFO) << "No frame of the low resolution video could be read.";
    return kSlamRunFailed;
  }

  for (const slam_stabilizer::ClosedRun& run : slam_stabilizer::CloseConcealedRuns(turns)) {
    LLOG(INFO) << "frames " << run.first << " to " << run.end - 1 << " drawn from lost references: frame " << run.end
               << " measured across them closes their path (" << run.drift_degrees << " degrees spread over them)";
  }
  for (const size_t k : slam_stabilizer::TakeUntrustedTurnsFromNeighbours(turns)) {
    const vslam::module::f2f_quality& q = turns[k].quality;
    if (q.measured) {
      LLOG(INFO) << "frame " << k << ": " << q.num_inliers << " of " << q.num_matches
                 << " matches agree with its turn, taken from the frames beside it";
    } else {
      LLOG(INFO) << "frame " << k << ": its turn could not be measured (" << q.num_matches
                 << " matches), taken from the frames beside it";
    }
  }
  vslam::system::rotation_list rotations;
  for (const slam_stabilizer::PictureTurn& t : turns) rotations.push_back(t.turn);
  LLOG(INFO) << "Write slam data to trajectory.txt...";
  if (!stages_.temp_dir_.empty()) {
    slam->save_frame_trajectory(stages_.temp_dir_ + "/fusion_trajectory.txt", "TUM", timestamps, rotations);
  }
  reader.release();
  if (!track_times.empty()) {
    std::sort(track_times.begin(), track_times.end());
    const double total = std::accumulate(track_times.begin(), track_times.end(), 0.0);
    LLOG(INFO) << "median tracking time: " << track_times[track_times.size() / 2] << "[s]";
    LLOG(INFO) << "mean tracking time: " << total / track_times.size() << "[s]";
  }
  return kSlamStabilizeDone;
}
