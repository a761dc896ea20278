// The driver's SLAM pass, CPU run, suspension and input checks on clips
// turned by ffmpeg.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "llog/testing/log_capture.h"
#include "master_encoding.h"
#include "slam_fixture.h"
#include "slam_stabilizer.h"
#include "trajectory.h"
#include "undecodable_copy.h"
#include "video_stabilize_dyr.h"
#include "vslam/config.h"
#include "vslam/system.h"

namespace slam_stabilizer::slam_test {
namespace {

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

TEST(SlamPass, NeverRunsFasterThanTheClipPlays) {
  // Twelve frames at ten a second, each tracked in far less than a tenth of a second.
  const std::string dir = FreshDir("pacing");
  Assets a;
  a.dir = dir;
  a.clip = MakeRoomClip(dir, TurningPlan(12), "paced.mp4", "", 10.0);
  ASSERT_FALSE(a.clip.empty());
  a.vocabulary = TrainVocabulary(dir, a.clip);
  a.config = WriteSlamConfig(dir);
  auto driver = DriverOf(a, a.clip);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(driver->Run_Video_Slam(), 0);
  EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.2);
  const std::vector<TrajectoryPose> poses = ReadLines(dir + "fusion_trajectory.txt");
  ASSERT_EQ(poses.size(), 12u);
  EXPECT_NEAR(poses[11].timeSec, 1.1, 1e-9);
}

TEST(SlamPass, PacingWaitsWhatIsLeftOfTheFramesTime) {
  struct Case {
    double fps;
    double track_seconds;
    uint32_t wait_us;
  };
  const Case cases[] = {
      {10.0, 0.025, 75000},        // the rest of a tenth of a second
      {30.0, 0.040, 0},            // tracked slower than the clip plays
      {0.0, 0.001, 0},             // no frame rate
      {-5.0, 0.001, 0},
      {1e-7, 0.0, UINT32_MAX},     // a rate too low to be one: the count saturates
  };
  for (const Case& c : cases) {
    EXPECT_EQ(slam_stabilizer::PacingWaitMicroseconds(c.fps, c.track_seconds), c.wait_us) << c.fps;
  }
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

TEST(SlamStabilizerDriver, ACopyOfWhichNoFrameCanBeReadFailsTheSlamPass) {
  // Nothing fed, nothing to stabilise by: the clip must not come back
  // re-encoded unturned as if it had been stabilised.
  const Assets a = MakeAssets("undecodable-copy", TurningPlan(12));
  ASSERT_FALSE(a.vocabulary.empty());
  const std::string copy = a.dir + "undecodable.mp4";
  ASSERT_TRUE(fixture::WriteUndecodableCopy(a.clip, copy));
  auto driver = std::make_shared<Slam_Stabilizer>(a.clip, copy, a.dir + "out.stab.mp4", false,
                                                  a.dir + "stab_tmp.mp4", a.vocabulary, a.config, a.dir);
  ASSERT_EQ(driver->FrameCount(), 12);
  EXPECT_EQ(driver->Run_Slam_Stabilize(), 2);
  for (const char* name : {"fusion_trajectory.txt", "stab_tmp.mp4", "out.stab.mp4"}) {
    EXPECT_FALSE(std::filesystem::exists(a.dir + name)) << name;
  }
}

TEST(SlamStabilizerDriver, ARunConfigurationThatCannotBeWrittenFailsTheSlamPass) {
  // A full disk takes the configuration only in part: the SLAM pass must not
  // run on what a cut file leaves of it (the camera's defaults).
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const Assets a = MakeAssets("config-full-disk", TurningPlan(6));
  ASSERT_FALSE(a.vocabulary.empty());
  const std::string runConfig = a.dir + "out.stab.slam_config.yaml";
  std::filesystem::create_symlink("/dev/full", runConfig);
  llog::testing::LogCapture log;
  auto driver = DriverOf(a, a.clip);
  ASSERT_EQ(driver->RunConfigPath(), runConfig);
  EXPECT_NE(log.Text().find("Cannot write the SLAM configuration " + runConfig), std::string::npos) << log.Text();
  // Nothing of the cut file is left for the pass to read.
  ASSERT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(runConfig)));
  EXPECT_EQ(driver->Run_Slam_Stabilize(), 2);
  for (const char* name : {"fusion_trajectory.txt", "stab_tmp.mp4", "out.stab.mp4"}) {
    EXPECT_FALSE(std::filesystem::exists(a.dir + name)) << name;
  }
}

TEST(SlamPass, SuspendedWhileFramesAreFedEndsWithoutATrajectory) {
  // Paced at ten frames a second, the pass is still feeding frames when the
  // stop comes after its first one.
  const Assets a = MakeAssets("suspend-in-loop", TurningPlan(36));
  ASSERT_FALSE(a.vocabulary.empty());
  auto driver = DriverOf(a, a.clip);
  llog::testing::LogCapture log;
  auto pass = std::async(std::launch::async, [&driver] { return driver->Run_Video_Slam(); });
  while (driver->GetProgress() == 0.0 && pass.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
  }
  driver->Suspend();
  EXPECT_EQ(pass.get(), 5);
  EXPECT_FALSE(std::filesystem::exists(a.dir + "fusion_trajectory.txt"));
  // The frame loop, the tracking after the system's shut-down and the pass
  // each say so.
  const std::string text = log.Text();
  size_t said = 0;
  for (size_t at = text.find("Suspend!"); at != std::string::npos; at = text.find("Suspend!", at + 1)) ++said;
  EXPECT_EQ(said, 3u) << text;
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

TEST(GpuRerender, OrientationsMoveIntoTheRendererAxesByTheHalfTurnAboutX) {
  // The renderer's axes are the SLAM camera's turned half a turn about X:
  // the rotation becomes Rx(pi) R Rx(pi)^T, computed here on the matrices.
  const Eigen::Matrix3d half_turn = Eigen::AngleAxisd(M_PI, Eigen::Vector3d::UnitX()).toRotationMatrix();
  const Eigen::Quaterniond cases[] = {
      Eigen::Quaterniond::Identity(),
      Eigen::Quaterniond(Eigen::AngleAxisd(0.7, Eigen::Vector3d::UnitY())),
      Eigen::Quaterniond(Eigen::AngleAxisd(-2.9, Eigen::Vector3d(0.3, -0.5, 0.81).normalized())),
      Eigen::Quaterniond(Eigen::AngleAxisd(M_PI, Eigen::Vector3d::UnitZ())),
  };
  for (const Eigen::Quaterniond& q : cases) {
    const Eigen::Matrix3d expected = half_turn * q.toRotationMatrix() * half_turn.transpose();
    // Formed in single precision: equal to float rounding, never worse.
    EXPECT_LT((InRendererAxes(q).toRotationMatrix() - expected).cwiseAbs().maxCoeff(), 1e-6) << q.coeffs().transpose();
  }
}

// The software fallback changes only the codec and the hardware switch; both
// keep the Baseline profile, the zero-latency tune and the 8 threads.
TEST(MasterEncoding, TheSoftwareFallbackIsBaselineH264WithTheSameTune) {
  MasterTrack track;
  track.width = 960;
  track.height = 480;
  track.frameRate = {30, 1};
  track.timeBase = {1, 30};
  using Key = cvn::InputSettingKey;
  const struct {
    cvn::InputSettings s;
    AVCodecID codec;
    const char* profile;
    bool hardware;
  } cases[] = {
      {HevcHardwareSettings(track), AV_CODEC_ID_HEVC, "baseline", true},
      {H264SoftwareSettings(track), AV_CODEC_ID_H264, "baseline", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cvn::any_cast<AVCodecID>(c.s.at(Key::kCodecID)), c.codec);
    EXPECT_EQ(cvn::any_cast<std::string>(c.s.at(Key::kVideoProfile)), c.profile);
    EXPECT_EQ(cvn::any_cast<bool>(c.s.at(Key::kEnableVideoHwaccel)), c.hardware);
    EXPECT_EQ(cvn::any_cast<std::string>(c.s.at(Key::kVideoTune)), "zerolatency");
    EXPECT_EQ(cvn::any_cast<int>(c.s.at(Key::kVideoThreads)), 8);
    EXPECT_EQ(c.s.count(Key::kVideoLevel), 0u);
  }
}

}  // namespace
}  // namespace slam_stabilizer::slam_test
