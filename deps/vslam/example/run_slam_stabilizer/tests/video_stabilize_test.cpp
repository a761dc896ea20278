#include <gtest/gtest.h>

#include <opencv2/videoio.hpp>

#include <fstream>
#include <sstream>

#include "llog/testing/log_capture.h"

#include "equirect_rotation.h"
#include "stage_fixture.h"
#include "trajectory.h"
#include "undecodable_copy.h"
#include "video_stabilize.h"

namespace slam_stabilizer {
namespace {

using namespace test;

TEST(EquirectRotationTest, IdentityKeepsTheFrame) {
  cv::Mat frame(kHeight, kWidth, CV_8UC3);
  cv::randu(frame, 0, 255);
  EquirectRotation rotation(kWidth, kHeight, kFps);
  rotation.BuildMap(Eigen::Quaterniond::Identity());
  cv::Mat out;
  rotation.Apply(frame, out);
  EXPECT_GT(cv::PSNR(frame, out), 60.0);
}

// Turned by half a column either way, an end column takes its source
// position half a column beyond the last column: it is clamped to that
// column, never blended across the seam with the first (which would give the
// halfway level 100 between the halves' 0 and 200).
TEST(EquirectRotationTest, TheSeamIsClampedNotWrapped) {
  constexpr int width = 64, height = 32;
  cv::Mat frame(height, width, CV_8UC3, cv::Scalar::all(0));
  frame.colRange(width / 2, width).setTo(cv::Scalar::all(200));
  for (const double sign : {1.0, -1.0}) {
    EquirectRotation rotation(width, height, kFps);
    rotation.BuildMap(Eigen::Quaterniond(Eigen::AngleAxisd(sign * M_PI / width, Eigen::Vector3d::UnitY())));
    double minX = 0, maxX = 0;
    std::vector<cv::Mat> xy;
    cv::split(rotation.Map(), xy);
    cv::minMaxLoc(xy[0], &minX, &maxX);
    EXPECT_GE(minX, 0.0) << sign;
    EXPECT_LE(maxX, width - 1.0) << sign;
    cv::Mat out;
    rotation.Apply(frame, out);
    for (int r = height / 4; r < 3 * height / 4; ++r) {
      for (const int c : {0, width - 1}) {
        EXPECT_GE(std::abs(out.at<cv::Vec3b>(r, c)[0] - 100), 95) << sign << " row " << r << " column " << c;
      }
    }
  }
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
// frame's yaw, pitch and roll. The tool takes a pixel's sample at its centre
// (column c at longitude (c + 0.5) / W), we at its corner (c / W), so the two
// part by up to half a pixel's angle: measured 24.6 to 29.1 dB away from the
// seam and a worst column of 14.8, where a wrong turn scores below 10 dB.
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
  EquirectRotation rotation(kWidth, kHeight, kFps);
  for (int j = 0; j < kFrames; ++j) {
    rotation.BuildMap(timeline.OrientationAt(j / kFps));
    cv::Mat out;
    rotation.Apply(source[j], out);
    const double psnr = PsnrAwayFromSeam(out, oracle[j], 8);
    const double column = WorstColumnDifference(out, oracle[j]);
    std::printf("frame %2d  line %d  psnr %.2f dB  worst column %.2f\n", j, LineOfFrame(j), psnr, column);
    EXPECT_GE(psnr, 22.0) << j;
    EXPECT_LT(column, 18.0) << j;
  }
}

TEST(VideoStabilizeTest, WritesTheTurnedClip) {
  const std::string dir = TempDir("stage");
  const std::string clip = MakeClip(dir, false);
  ASSERT_FALSE(clip.empty());
  WriteTrajectory(dir + "fusion_trajectory.txt");
  StageContext context;
  context.source_video_path_ = clip;
  context.temp_video_path_ = dir + "stab_tmp.mp4";
  context.temp_dir_ = dir;
  context.frame_count_ = 5;  // fewer than ten frames of messages: every frame logs
  std::ofstream(context.temp_video_path_) << "left over";
  ASSERT_EQ(RunVideoStabilize(context), kStabilizeDone);
  EXPECT_FALSE(std::filesystem::exists(dir + "fusion_trajectory.txt"));
  EXPECT_GT(context.stabilize_progress_.load(), 100.0);  // the copy's count is the denominator

  // The frames past the trajectory's last line are written as read.
  const std::vector<cv::Mat> written = Decode(context.temp_video_path_, "", dir);
  const std::vector<cv::Mat> oracle = OracleFrames(clip, dir, false);
  ASSERT_EQ(written.size(), static_cast<size_t>(kFrames));
  for (int j = 0; j < kFrames; ++j) {
    // After the writer's lossy 4:2:0 encode and the tool's other pixel
    // sampling (above); a wrong turn scores below 10 dB.
    EXPECT_GE(PsnrAwayFromSeam(written[j], oracle[j], 8), 20.0) << j;
    EXPECT_LT(WorstColumnDifference(written[j], oracle[j]), 18.0) << j;
  }
}

using llog::testing::LogCapture;

TEST(TrajectoryTest, LinesAreNormalisedOrRefusedByNumber) {
  struct Case {
    const char* text;
    TrajectoryRead result;
    size_t poses;
    const char* error;  // the part of the message that names the line
  };
  const Case cases[] = {
      {"0 0 0 0 2\n0.1 0 3 0 4\n", TrajectoryRead::kRead, 2, ""},
      {"0 0 0 0 1\n\n  \r\n1e-1 +0.5 0 0 0.5\r\n", TrajectoryRead::kRead, 2, ""},
      {"0 0 0 0 1\n0.1 0 0 0 1\n0.2 nan 0 0 1\n0.3 0 0 0 1\n", TrajectoryRead::kInvalid, 2, "line 3:"},
      {"0 0 0 0 1\n0.1 0 0 0 -inf\n", TrajectoryRead::kInvalid, 1, "line 2:"},
      {"nan 0 0 0 1\n", TrajectoryRead::kInvalid, 0, "line 1:"},
      {"0 0 0 0 0\n", TrajectoryRead::kInvalid, 0, "line 1: the orientation has no length"},
      {"0 0 0 1\n", TrajectoryRead::kInvalid, 0, "line 1:"},
      {"0 0 0 0 1 7\n", TrajectoryRead::kInvalid, 0, "line 1:"},
      {"0 0 0 0 1x\n", TrajectoryRead::kInvalid, 0, "line 1:"},
  };
  const std::string path = TempDir("lines") + "fusion_trajectory.txt";
  const std::atomic<bool> suspended{false};
  for (const Case& c : cases) {
    std::ofstream(path) << c.text;
    std::vector<TrajectoryPose> poses;
    std::string error;
    EXPECT_EQ(ReadTrajectory(path, suspended, poses, &error), c.result) << c.text;
    EXPECT_EQ(poses.size(), c.poses) << c.text;
    for (const TrajectoryPose& p : poses) EXPECT_NEAR(p.orientation.norm(), 1.0, 1e-15) << c.text;
    if (c.result == TrajectoryRead::kInvalid) {
      EXPECT_NE(error.find(path + " " + c.error), std::string::npos) << error;
    }
  }
  std::ofstream(path) << "0 0 0 0 2\n0.1 0 3 0 4\n";
  std::vector<TrajectoryPose> poses;
  ASSERT_EQ(ReadTrajectory(path, suspended, poses), TrajectoryRead::kRead);
  EXPECT_TRUE(poses[0].orientation.isApprox(Eigen::Quaterniond::Identity(), 1e-15));
  EXPECT_TRUE(poses[1].orientation.isApprox(Eigen::Quaterniond(0.8, 0, 0.6, 0), 1e-15));
}

// A trajectory whose quaternions are scaled (by 1.7, or shrunk to 0.3)
// turns every frame by the rotation they stand for, as the ffmpeg tool's
// v360 filter does with that turn; read as written, the frames scored 3 to
// 10 dB against it.
TEST(VideoStabilizeTest, AScaledQuaternionTurnsByItsRotation) {
  const std::string dir = TempDir("scaled");
  const std::string clip = dir + "clip.mp4";
  // A picture without a seam (the pattern beside its mirror image, so the
  // panorama's left and right edges meet), smooth enough that the filter's
  // own sampling (a 90° yaw is not an exact shift of its columns) stays below
  // the measure, and the oracle turned in RGB as ours is.
  ASSERT_EQ(Ffmpeg("-f lavfi -i \"testsrc2=s=256x256:r=10,split[a][b];[b]hflip[c];[a][c]hstack,gblur=sigma=4\" "
                   "-frames:v " + std::to_string(kFrames) + " -c:v libx264 -qp 0 -pix_fmt yuv444p '" + clip + "'"),
            0);
  const std::vector<cv::Mat> source = Decode(clip, "", dir);
  ASSERT_EQ(source.size(), static_cast<size_t>(kFrames));
  std::vector<cv::Mat> oracle;
  for (int j = 0; j < kFrames; ++j) {
    const Turn turn = TurnOf(LineOfFrame(j));
    const std::vector<cv::Mat> one =
        Decode(clip, "format=gbrp,select=eq(n\\," + std::to_string(j) + "),v360=e:e:yaw=" +
                         std::to_string(std::remainder(turn.yaw, 360.0)) + ":pitch=" + std::to_string(turn.pitch) +
                         ":roll=" + std::to_string(turn.roll), dir);
    ASSERT_EQ(one.size(), 1u);
    oracle.push_back(one.front());
  }
  const std::string path = dir + "fusion_trajectory.txt";
  WriteTrajectory(path);
  std::ifstream unit(path);
  std::ostringstream scaled;
  scaled.precision(15);
  double t, x, y, z, w;
  for (int line = 0; unit >> t >> x >> y >> z >> w; ++line) {
    const double k = line % 2 == 0 ? 1.7 : 0.3;
    scaled << t << ' ' << k * x << ' ' << k * y << ' ' << k * z << ' ' << k * w << '\n';
  }
  std::ofstream(path) << scaled.str();

  const std::atomic<bool> suspended{false};
  std::vector<TrajectoryPose> poses;
  ASSERT_EQ(ReadTrajectory(path, suspended, poses), TrajectoryRead::kRead);
  const TrajectoryTimeline timeline(poses, kFps);
  EquirectRotation rotation(kWidth, kHeight, kFps);
  double worst = 1e9;
  for (int j = 0; j < kFrames; ++j) {
    rotation.BuildMap(timeline.OrientationAt(j / kFps));
    cv::Mat out;
    rotation.Apply(source[j], out);
    const double psnr = cv::PSNR(out, oracle[j]);
    std::printf("frame %2d  line %d  psnr %.2f dB\n", j, LineOfFrame(j), psnr);
    worst = std::min(worst, psnr);
    // The tool's pixel sampling is half a pixel from ours (measured 29.9 to 32.6 dB).
    EXPECT_GE(psnr, 27.0) << j;
  }
  RecordProperty("worst_psnr_db", std::to_string(worst));

  // The stage over the same file writes those turns (after its lossy encode;
  // a wrong turn scores below 10 dB), and the frames past the last line as read.
  StageContext context;
  context.source_video_path_ = clip;
  context.temp_video_path_ = dir + "stab_tmp.mp4";
  context.temp_dir_ = dir;
  context.frame_count_ = kFrames;
  ASSERT_EQ(RunVideoStabilize(context), kStabilizeDone);
  const std::vector<cv::Mat> written = Decode(context.temp_video_path_, "", dir);
  ASSERT_EQ(written.size(), static_cast<size_t>(kFrames));
  for (int j = 0; j < kFrames; ++j) {
    EXPECT_GE(cv::PSNR(written[j], PastTheTrajectory(j) ? source[j] : oracle[j]), 24.0) << j;
  }
}

// A "nan" in the trajectory fails the stage with an error that names the
// line; nothing is written.
TEST(VideoStabilizeTest, ATrajectoryLineThatIsNotANumberFailsTheStage) {
  const std::string dir = TempDir("nan-line");
  StageContext context;
  context.source_video_path_ = MakeClip(dir, false);
  ASSERT_FALSE(context.source_video_path_.empty());
  context.temp_video_path_ = dir + "stab_tmp.mp4";
  context.temp_dir_ = dir;
  context.frame_count_ = kFrames;
  WriteTrajectory(dir + "fusion_trajectory.txt");
  std::ofstream(dir + "fusion_trajectory.txt", std::ios::app) << "0.9 nan 0 0 1\n1.0 0 0 0 1\n";
  LogCapture log;
  EXPECT_EQ(RunVideoStabilize(context), kStabilizeFailed);
  const std::string text = log.Text();
  EXPECT_NE(text.find("bad trajectory, " + dir + "fusion_trajectory.txt line 9:"), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(dir + "fusion_trajectory.txt"));
  EXPECT_FALSE(std::filesystem::exists(context.temp_video_path_));
}

TEST(VideoStabilizeTest, FailuresAndSuspension) {
  const std::string dir = TempDir("fail");
  StageContext missing;
  missing.source_video_path_ = dir + "absent.mp4";
  missing.temp_video_path_ = dir + "stab_tmp.mp4";
  missing.temp_dir_ = dir;
  WriteTrajectory(dir + "fusion_trajectory.txt");
  EXPECT_EQ(RunVideoStabilize(missing), kStabilizeFailed);
  EXPECT_FALSE(std::filesystem::exists(dir + "fusion_trajectory.txt"));

  StageContext noTrajectory;
  noTrajectory.source_video_path_ = MakeClip(dir, false);
  noTrajectory.temp_video_path_ = dir + "stab_tmp.mp4";
  noTrajectory.temp_dir_ = dir;
  EXPECT_EQ(RunVideoStabilize(noTrajectory), kStabilizeFailed);

  // A clip that opens but of which no frame decodes: no video without a
  // picture comes out as the stabilised one.
  StageContext undecodable;
  undecodable.source_video_path_ = dir + "undecodable.mp4";
  ASSERT_TRUE(fixture::WriteUndecodableCopy(noTrajectory.source_video_path_, undecodable.source_video_path_));
  undecodable.temp_video_path_ = dir + "stab_tmp.mp4";
  undecodable.temp_dir_ = dir;
  WriteTrajectory(dir + "fusion_trajectory.txt");
  EXPECT_EQ(RunVideoStabilize(undecodable), kStabilizeFailed);
  EXPECT_FALSE(std::filesystem::exists(undecodable.temp_video_path_));

  StageContext suspended;
  suspended.source_video_path_ = noTrajectory.source_video_path_;
  suspended.temp_video_path_ = dir + "stab_tmp.mp4";
  suspended.temp_dir_ = dir;
  suspended.suspended_ = true;
  WriteTrajectory(dir + "fusion_trajectory.txt");
  EXPECT_EQ(RunVideoStabilize(suspended), kStabilizeSuspended);
  EXPECT_FALSE(std::filesystem::exists(dir + "fusion_trajectory.txt"));
}

}  // namespace
}  // namespace slam_stabilizer
