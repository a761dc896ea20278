#include <gtest/gtest.h>

#include <opencv2/videoio.hpp>

#include "equirect_rotation.h"
#include "stage_fixture.h"
#include "trajectory.h"
#include "video_stabilize.h"

namespace slam_stabilizer {
namespace {

using namespace test;

TEST(EquirectRotationTest, IdentityKeepsTheFrame) {
  cv::Mat frame(kHeight, kWidth, CV_8UC3);
  cv::randu(frame, 0, 255);
  EquirectRotation rotation(kWidth, kHeight);
  rotation.BuildMap(Eigen::Quaterniond::Identity());
  cv::Mat out;
  rotation.Apply(frame, out);
  EXPECT_GT(cv::PSNR(frame, out), 60.0);
}

TEST(TrajectoryTimelineTest, MatchesFramesByTime) {
  std::vector<TrajectoryPose> poses;
  for (int j : {0, 1, 2, 3, 5, 6}) poses.push_back({j / 10.0, FromYawPitchRoll(j, 0, 0)});
  const TrajectoryTimeline timeline(poses, 10);
  const auto yawOf = [&](int frame) {
    const Eigen::Quaterniond q = timeline.OrientationAt(frame / 10.0);
    return std::round(-2 * std::atan2(q.y(), q.w()) * 180 / M_PI);
  };
  EXPECT_EQ(yawOf(3), 3);
  EXPECT_EQ(yawOf(4), 3);  // lost: its predecessor's turn, not frame 5's line
  EXPECT_EQ(yawOf(5), 5);
  EXPECT_EQ(yawOf(9), 6);  // past the end: the last turn is held
}

// Our per-frame turn against the ffmpeg tool's v360 filter given each
// frame's yaw, pitch and roll.
TEST(VideoStabilizeTest, TurnsMatchTheToolFrameByFrame) {
  const std::string dir = TempDir("turns");
  const std::string clip = MakeClip(dir, false);
  ASSERT_FALSE(clip.empty());
  const std::vector<cv::Mat> source = Decode(clip, "", dir);
  const std::vector<cv::Mat> oracle = OracleFrames(clip, dir);
  ASSERT_EQ(source.size(), static_cast<size_t>(kFrames));
  ASSERT_EQ(oracle.size(), static_cast<size_t>(kFrames));
  WriteTrajectory(dir + "fusion_trajectory.txt");
  std::atomic<bool> suspended{false};
  std::vector<TrajectoryPose> poses;
  ASSERT_EQ(ReadTrajectory(dir + "fusion_trajectory.txt", suspended, poses), TrajectoryRead::kRead);
  const TrajectoryTimeline timeline(poses, kFps);
  EquirectRotation rotation(kWidth, kHeight);
  for (int j = 0; j < kFrames; ++j) {
    rotation.BuildMap(timeline.OrientationAt(j / kFps));
    cv::Mat out;
    rotation.Apply(source[j], out);
    const double psnr = PsnrAwayFromSeam(out, oracle[j], 8);
    const double column = WorstColumnDifference(out, oracle[j]);
    std::printf("frame %2d  line %d  psnr %.2f dB  worst column %.2f\n", j, LineOfFrame(j), psnr, column);
    EXPECT_GE(psnr, 35.0) << j;
    EXPECT_LT(column, 6.0) << j;
  }
}

TEST(VideoStabilizeTest, WritesTheTurnedClip) {
  const std::string dir = TempDir("stage");
  const std::string clip = MakeClip(dir, false);
  ASSERT_FALSE(clip.empty());
  WriteTrajectory(dir + "fusion_trajectory.txt");
  StageContext context;
  context.sourceVideoPath = clip;
  context.tempVideoPath = dir + "stab_tmp.mp4";
  context.tempDir = dir;
  context.frameCount = 5;  // fewer than ten frames of messages: every frame logs
  std::ofstream(context.tempVideoPath) << "left over";
  ASSERT_EQ(RunVideoStabilize(context), kStabilizeDone);
  EXPECT_FALSE(std::filesystem::exists(dir + "fusion_trajectory.txt"));
  EXPECT_GT(context.stabilizeProgress.load(), 100.0);  // the copy's count is the denominator

  const std::vector<cv::Mat> written = Decode(context.tempVideoPath, "", dir);
  const std::vector<cv::Mat> oracle = OracleFrames(clip, dir);
  ASSERT_EQ(written.size(), static_cast<size_t>(kFrames));
  for (int j = 0; j < kFrames; ++j) {
    // After the writer's lossy 4:2:0 encode; a wrong turn scores below 10 dB.
    EXPECT_GE(PsnrAwayFromSeam(written[j], oracle[j], 8), 24.0) << j;
    EXPECT_LT(WorstColumnDifference(written[j], oracle[j]), 12.0) << j;
  }
}

TEST(VideoStabilizeTest, FailuresAndSuspension) {
  const std::string dir = TempDir("fail");
  StageContext missing;
  missing.sourceVideoPath = dir + "absent.mp4";
  missing.tempVideoPath = dir + "stab_tmp.mp4";
  missing.tempDir = dir;
  WriteTrajectory(dir + "fusion_trajectory.txt");
  EXPECT_EQ(RunVideoStabilize(missing), kStabilizeFailed);
  EXPECT_FALSE(std::filesystem::exists(dir + "fusion_trajectory.txt"));

  StageContext noTrajectory;
  noTrajectory.sourceVideoPath = MakeClip(dir, false);
  noTrajectory.tempVideoPath = dir + "stab_tmp.mp4";
  noTrajectory.tempDir = dir;
  EXPECT_EQ(RunVideoStabilize(noTrajectory), kStabilizeFailed);

  StageContext suspended;
  suspended.sourceVideoPath = noTrajectory.sourceVideoPath;
  suspended.tempVideoPath = dir + "stab_tmp.mp4";
  suspended.tempDir = dir;
  suspended.suspended = true;
  WriteTrajectory(dir + "fusion_trajectory.txt");
  EXPECT_EQ(RunVideoStabilize(suspended), kStabilizeSuspended);
  EXPECT_FALSE(std::filesystem::exists(dir + "fusion_trajectory.txt"));
}

}  // namespace
}  // namespace slam_stabilizer
