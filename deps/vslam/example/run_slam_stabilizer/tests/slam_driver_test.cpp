// The SLAM system facade on clips turned by ffmpeg, and the driver's SLAM
// pass, CPU run, suspension and input checks.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "master_encoding.h"
#include "slam_fixture.h"
#include "slam_stabilizer.h"
#include "trajectory.h"
#include "vslam/config.h"
#include "vslam/system.h"

namespace slam_stabilizer::slam_test {
namespace {

// Yaw, pitch and roll turns of a few degrees, one per frame.
ClipPlan TurningPlan(int frames) {
  ClipPlan plan;
  plan.frames = frames;
  plan.turns.resize(frames);
  const char axes[] = {'y', 'p', 'r'};
  for (int k = 1; k < frames; ++k) plan.turns[k] = {axes[k % 3], (k % 2 ? 1.0 : -1.0) * (1.0 + 0.25 * (k % 5))};
  return plan;
}

struct Assets {
  std::string dir, clip, vocabulary, config;
};

Assets MakeAssets(const std::string& name, const ClipPlan& plan) {
  Assets a;
  a.dir = FreshDir(name);
  a.clip = MakeRoomClip(a.dir, plan);
  a.vocabulary = a.clip.empty() ? "" : TrainVocabulary(a.dir, a.clip);
  a.config = WriteSlamConfig(a.dir);
  return a;
}

std::shared_ptr<vslam::config> ConfigOf(const std::string& yaml) {
  return std::make_shared<vslam::config>(YAML::Load(yaml));
}

const char* kCamera =
    "Camera: {name: pano, setup: monocular, model: equirectangular, color_order: BGR, fps: 10, cols: 960, "
    "rows: 480}\nMapping: {}\n";

TEST(SlamSystem, ReportsTheTurnsOfAPureRotationClip) {
  const ClipPlan plan = TurningPlan(30);
  const Assets a = MakeAssets("pure-rotation", plan);
  ASSERT_FALSE(a.vocabulary.empty());
  vslam::system slam(ConfigOf(kCamera), a.vocabulary);
  slam.startup(true);
  cv::VideoCapture reader(a.clip);
  cv::Mat frame;
  std::vector<double> errors;
  for (int k = 0; reader.read(frame); ++k) {
    slam.feed_monocular_frame(frame, k / kClipFps);
    if (k > 0) errors.push_back(AngleDeg(slam.get_f2f_rotation(), plan.StepOf(k)));
  }
  slam.shutdown();
  EXPECT_FALSE(slam.module_has_failed());
  ASSERT_EQ(errors.size(), 29u);
  std::sort(errors.begin(), errors.end());
  EXPECT_LT(errors[errors.size() / 2], 0.1);
  EXPECT_LT(errors.back(), 0.5);
}

TEST(SlamSystem, RefusesBadConfigurationsWhileBuilt) {
  const Assets a = MakeAssets("bad-config", TurningPlan(6));
  ASSERT_FALSE(a.vocabulary.empty());
  const struct {
    std::string extra, message;
  } cases[] = {
      {"System: {map_format: json}\n", "Invalid map format: json"},
      {"System: {map_format: SQLite3}\n", "Invalid map format: SQLite3"},
  };
  for (const auto& c : cases) {
    try {
      vslam::system slam(ConfigOf(std::string(kCamera) + c.extra), a.vocabulary);
      ADD_FAILURE() << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  try {
    vslam::system slam(ConfigOf("Camera: {name: pano, setup: monocular, model: Equirectangular}\nMapping: {}\n"),
                       a.vocabulary);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Invalid camera model: Equirectangular");
  }
  EXPECT_NO_THROW(vslam::system(ConfigOf(std::string(kCamera) + "System: {map_format: sqlite3}\n"), a.vocabulary));
  // Without a marker detector in this build a marker model is only noted.
  EXPECT_NO_THROW(vslam::system(
      ConfigOf(std::string(kCamera) + "MarkerModel: {type: aruco, max_markers: 4, marker_size: 4, width: 0.2}\n"),
      a.vocabulary));
}

TEST(SlamSystem, EmptyImagesAndTheLifecycle) {
  const Assets a = MakeAssets("lifecycle", TurningPlan(6));
  ASSERT_FALSE(a.vocabulary.empty());
  vslam::system slam(ConfigOf(kCamera), a.vocabulary);
  EXPECT_EQ(slam.get_f2f_rotation(), Eigen::Matrix3d::Identity());
  EXPECT_FALSE(slam.terminate_is_requested());
  slam.startup(false);
  EXPECT_EQ(slam.tracking_state(), 2);
  EXPECT_FALSE(slam.feed_monocular_frame(cv::Mat(), 0.0));
  EXPECT_EQ(slam.get_f2f_rotation(), Eigen::Matrix3d::Identity());
  // A uniform picture has no keypoints and is tracked all the same.
  EXPECT_FALSE(slam.feed_monocular_frame(cv::Mat(kPanoHeight, kPanoWidth, CV_8UC3, cv::Scalar::all(90)), 0.1));
  EXPECT_TRUE(slam.mapping_module_is_active());
  slam.disable_mapping_module();
  EXPECT_FALSE(slam.mapping_module_is_active());
  slam.shutdown();
  // Both calls return at once: the mapping thread has ended.
  slam.save_map_database(a.dir + "map.msg");
  slam.save_frame_trajectory(a.dir + "t.txt", "TUM", {0.0}, {Eigen::Matrix3d::Identity()});
  EXPECT_TRUE(std::filesystem::exists(a.dir + "map.msg"));
  EXPECT_FALSE(slam.terminate_is_requested());
}

std::vector<TrajectoryPose> ReadLines(const std::string& path) {
  std::vector<TrajectoryPose> poses;
  const std::atomic<bool> never{false};
  ReadTrajectory(path, never, poses);
  return poses;
}

std::shared_ptr<Slam_Stabilizer> DriverOf(const Assets& a, const std::string& source, bool gpu = false) {
  return std::make_shared<Slam_Stabilizer>(source, a.clip, a.dir + "out.stab.mp4", gpu, a.dir + "stab_tmp.mp4",
                                           a.vocabulary, a.config, a.dir);
}

TEST(SlamPass, KeepsOneLinePerFrameThroughALostStretch) {
  // No turn at or around the black frames: the frames after them keep their
  // own orientations.
  ClipPlan plan = TurningPlan(36);
  plan.blackFirst = 14;
  plan.blackLast = 18;
  for (int k = 13; k <= 20; ++k) plan.turns[k] = {};
  const Assets a = MakeAssets("lost-stretch", plan);
  ASSERT_FALSE(a.vocabulary.empty());
  auto driver = DriverOf(a, a.clip);
  ASSERT_EQ(driver->Run_Video_Slam(), 0);
  const std::vector<TrajectoryPose> poses = ReadLines(a.dir + "fusion_trajectory.txt");
  ASSERT_EQ(poses.size(), 36u);
  for (int k = 0; k < 36; ++k) {
    EXPECT_NEAR(poses[k].timeSec, k / kClipFps, 1e-9);
    if (k >= plan.blackFirst && k <= plan.blackLast) continue;
    EXPECT_LT(AngleDeg(poses[k].orientation.toRotationMatrix(), plan.OrientationOf(k)), 1.0) << k;
  }
  // A run never rewrites the shared configuration.
  std::ifstream shared(a.config);
  std::stringstream text;
  text << shared.rdbuf();
  EXPECT_EQ(text.str().rfind("# shared by every run", 0), 0u);
  EXPECT_NE(text.str().find("fps: 1\n"), std::string::npos);
  const YAML::Node run = YAML::LoadFile(driver->RunConfigPath());
  EXPECT_EQ(run["Camera"]["cols"].as<int>(), kPanoWidth);
  EXPECT_EQ(run["Camera"]["rows"].as<int>(), kPanoHeight);
  EXPECT_DOUBLE_EQ(run["Camera"]["fps"].as<double>(), kClipFps);
  EXPECT_EQ(driver->FrameCount(), 36);
  driver.reset();
  EXPECT_FALSE(std::filesystem::exists(a.dir + "out.stab.slam_config.yaml"));
}

TEST(SlamPass, RelocalisedFramesAfterALostStretchKeepTheirOwnOrientations) {
  // Lost more than 5 s after the map began: relocalised, not started anew.
  constexpr int kFrames = 90, kBlackFirst = 62, kBlackLast = 66;
  Assets a;
  a.dir = FreshDir("moving-lost");
  a.clip = MakeMovingRoomClip(a.dir, kFrames, kBlackFirst, kBlackLast);
  ASSERT_FALSE(a.clip.empty());
  a.vocabulary = TrainVocabulary(a.dir, a.clip);
  a.config = WriteSlamConfig(a.dir);
  auto driver = DriverOf(a, a.clip);
  ASSERT_EQ(driver->Run_Video_Slam(), 0);
  const std::vector<TrajectoryPose> poses = ReadLines(a.dir + "fusion_trajectory.txt");
  ASSERT_EQ(poses.size(), static_cast<size_t>(kFrames));
  std::vector<double> before, after;
  for (int k = 0; k < kFrames; ++k) {
    EXPECT_NEAR(poses[k].timeSec, k / kClipFps, 1e-9);
    // Orientations relative to frame 0, whose camera is the world here.
    const Eigen::Matrix3d truth =
        MovingRotation(0) * MovingRotation(MovingStep(k, kBlackFirst - 1, kBlackLast + 1)).transpose();
    const Eigen::Matrix3d got = poses[0].orientation.toRotationMatrix().transpose() *
                                poses[k].orientation.toRotationMatrix();
    if (k < kBlackFirst) before.push_back(AngleDeg(got, truth));
    if (k > kBlackLast + 3) after.push_back(AngleDeg(got, truth));
  }
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_LT(before[before.size() / 2], 0.5);
  EXPECT_LT(after[after.size() / 2], 0.5);
  EXPECT_LT(after.back(), 1.5);
}

TEST(SlamPass, FeedsAFileAsFastAsItTracks) {
  // Twelve frames at one a second: paced at the clip's rate the pass would take 12 s.
  const std::string dir = FreshDir("no-pacing");
  Assets a;
  a.dir = dir;
  a.clip = MakeRoomClip(dir, TurningPlan(12), "slow.mp4", "", 1.0);
  ASSERT_FALSE(a.clip.empty());
  a.vocabulary = TrainVocabulary(dir, a.clip);
  a.config = WriteSlamConfig(dir);
  auto driver = DriverOf(a, a.clip);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(driver->Run_Video_Slam(), 0);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 6.0);
  const std::vector<TrajectoryPose> poses = ReadLines(dir + "fusion_trajectory.txt");
  ASSERT_EQ(poses.size(), 12u);
  EXPECT_NEAR(poses[11].timeSec, 11.0, 1e-9);
}

TEST(SlamStabilizerDriver, InputChecksAndSuspension) {
  const Assets a = MakeAssets("driver-checks", TurningPlan(12));
  ASSERT_FALSE(a.vocabulary.empty());
  EXPECT_EQ(DriverOf(a, "")->Run_Slam_Stabilize(), 1);
  EXPECT_EQ(DriverOf(a, a.dir + "missing.mp4")->Run_Slam_Stabilize(), 1);

  auto suspended = DriverOf(a, a.clip);
  EXPECT_EQ(suspended->GetProgress(), 0.0);
  suspended->Suspend();
  EXPECT_EQ(suspended->Run_Slam_Stabilize(), 5);
  for (const char* name : {"fusion_trajectory.txt", "stab_tmp.mp4", "out.stab.mp4"}) {
    EXPECT_FALSE(std::filesystem::exists(a.dir + name)) << name;
  }
}

TEST(SlamStabilizerDriver, FewerThanTenFramesRunOnTheCpu) {
  // A short clip: progress lines every frame, no division by a zero interval.
  const Assets a = MakeAssets("short-clip", TurningPlan(6));
  ASSERT_FALSE(a.vocabulary.empty());
  auto driver = DriverOf(a, a.clip);
  EXPECT_EQ(driver->Run_Slam_Stabilize(), 0);
  EXPECT_GE(driver->GetProgress(), 0.99);
  EXPECT_TRUE(std::filesystem::exists(a.dir + "out.stab.mp4"));
  EXPECT_FALSE(std::filesystem::exists(a.dir + "stab_tmp.mp4"));
}

TEST(MasterEncoding, H264LevelFitsTheStream) {
  const struct {
    int width, height;
    double fps;
    int64_t bitRate;
    int level;
  } cases[] = {
      {960, 480, 30, 4000000, 31},    {1920, 960, 30, 20000000, 40}, {1920, 960, 30, 40000000, 41},
      {3840, 1920, 30, 60000000, 51}, {5760, 2880, 30, 120000000, 60}, {7680, 3840, 30, 0, 60},
      {7680, 3840, 60, 0, 61},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(H264LevelFor(c.width, c.height, c.fps, c.bitRate), c.level) << c.width << "x" << c.height;
  }
  MasterTrack track;
  track.width = 960;
  track.height = 480;
  track.frameRate = {30, 1};
  track.timeBase = {1, 30};
  const cvn::InputSettings s = H264SoftwareSettings(track);
  EXPECT_EQ(cvn::any_cast<std::string>(s.at(cvn::InputSettingKey::kVideoProfile)), "high");
  EXPECT_EQ(cvn::any_cast<int>(s.at(cvn::InputSettingKey::kVideoLevel)), 31);
  EXPECT_EQ(s.count(cvn::InputSettingKey::kVideoTune), 0u);
}

}  // namespace
}  // namespace slam_stabilizer::slam_test
