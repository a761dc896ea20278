// The GPU re-render on Mesa under a private Xvfb: each frame turned by the
// orientation the trajectory gives for its time, against ffmpeg's v360
// filter; the master's encoding; the driver's run on the GPU.
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>

#include "file_size_limit.h"
#include "llog/testing/log_capture.h"
#include "slam_fixture.h"
#include "slam_stabilizer.h"
#include "stage_fixture.h"
#include "undecodable_copy.h"
#include "video_stabilize.h"
#include "video_stabilize_dyr.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace slam_stabilizer {
namespace {

QString Probe(const std::string& path, const char* entries) {
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", entries, "-of",
                          "default=nw=1:nk=1", QString::fromStdString(path)});
  probe.waitForFinished(60000);
  return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
}

std::vector<cv::Mat> Frames(const std::string& video) {
  cv::VideoCapture reader(video);
  std::vector<cv::Mat> frames;
  cv::Mat frame;
  while (reader.read(frame)) frames.push_back(frame.clone());
  return frames;
}

TEST(VideoStabilizeDyrTest, TurnsEveryFrameByTheOrientationOfItsTime) {
  using namespace test;
  const std::string dir = TempDir("gpu-turns");
  const std::string clip = MakeClip(dir, false);
  ASSERT_FALSE(clip.empty());
  const std::vector<cv::Mat> oracle = OracleFrames(clip, dir);
  ASSERT_EQ(oracle.size(), static_cast<size_t>(kFrames));
  // Frame 4's line is missing: it takes frame 3's turn and frames 5 … 8
  // still take their own, as a line count would not give them.
  WriteTrajectory(dir + "fusion_trajectory.txt");
  StageContext context;
  context.source_video_path_ = clip;
  context.temp_video_path_ = dir + "stab_tmp.mp4";
  context.temp_dir_ = dir;
  context.frame_count_ = kFrames;
  ASSERT_EQ(RunVideoStabilizeDyr(context), kStabilizeDone);
  EXPECT_FALSE(std::filesystem::exists(dir + "fusion_trajectory.txt"));
  const std::vector<cv::Mat> out = Decode(context.temp_video_path_, "", dir);
  ASSERT_EQ(out.size(), static_cast<size_t>(kFrames));
  // Compared in luma: the NV12 round trip halves the chroma of the sharp colour edges.
  const auto grey = [](const cv::Mat& bgr) {
    cv::Mat g;
    cv::cvtColor(bgr, g, cv::COLOR_BGR2GRAY);
    return g;
  };
  for (int j = 0; j < kFrames; ++j) {
    const double psnr = PsnrAwayFromSeam(grey(out[j]), grey(oracle[j]), 8);
    std::printf("frame %2d  line %d  psnr %.2f dB\n", j, LineOfFrame(j), psnr);
    EXPECT_GE(psnr, 30.0) << j;
    // Taking line j for frame j (counting lines) would turn frames 4 to 7 by their successors' turns.
    if (j >= 4 && j <= 7) EXPECT_GT(psnr, PsnrAwayFromSeam(grey(out[j]), grey(oracle[j + 1]), 8) + 6.0) << j;
  }
  // The master without a hardware H.265 encoder: H.264 Baseline.
  EXPECT_EQ(Probe(context.temp_video_path_, "stream=codec_name"), "h264");
  EXPECT_EQ(Probe(context.temp_video_path_, "stream=profile"), "Constrained Baseline");
}

TEST(VideoStabilizeDyrTest, MissingTrajectoryAndSuspension) {
  using namespace test;
  const std::string dir = TempDir("gpu-failures");
  const std::string clip = MakeClip(dir, false);
  ASSERT_FALSE(clip.empty());
  StageContext context;
  context.source_video_path_ = clip;
  context.temp_video_path_ = dir + "stab_tmp.mp4";
  context.temp_dir_ = dir;
  context.frame_count_ = kFrames;
  {
    // No orientations to turn, then the deletion of the file that is not there fails the stage.
    llog::testing::LogCapture log;
    EXPECT_EQ(RunVideoStabilizeDyr(context), kStabilizeFailed);
    const std::string text = log.Text();
    const size_t turned = text.find("Finishing to do Coordinate System translation process for all quat data");
    const size_t failed = text.find("Error deleting example.txt");
    ASSERT_NE(failed, std::string::npos) << text;
    EXPECT_LT(turned, failed) << text;
  }
  WriteTrajectory(dir + "fusion_trajectory.txt");
  context.suspended_ = true;
  EXPECT_EQ(RunVideoStabilizeDyr(context), kStabilizeSuspended);
  EXPECT_FALSE(std::filesystem::exists(dir + "fusion_trajectory.txt"));
  EXPECT_FALSE(std::filesystem::exists(context.temp_video_path_));
  // An unknown frame count (0): every frame is rendered, progress stays 0, nothing divides by it.
  WriteTrajectory(dir + "fusion_trajectory.txt");
  context.suspended_ = false;
  context.frame_count_ = 0;
  EXPECT_EQ(RunVideoStabilizeDyr(context), kStabilizeDone);
  EXPECT_EQ(Frames(context.temp_video_path_).size(), static_cast<size_t>(kFrames));
  EXPECT_EQ(context.stabilize_progress_.load(), 0.0);
  // Fewer than ten frames counted: the count still bounds the output.
  WriteTrajectory(dir + "fusion_trajectory.txt");
  context.frame_count_ = 5;
  EXPECT_EQ(RunVideoStabilizeDyr(context), kStabilizeDone);
  EXPECT_EQ(Frames(context.temp_video_path_).size(), 5u);
}

TEST(VideoStabilizeDyrTest, AClipOfWhichNoFrameDecodesFailsTheStage) {
  using namespace test;
  // It opens and states its frames: no video without a picture comes out as
  // the stabilised one.
  const std::string dir = TempDir("gpu-undecodable");
  const std::string clip = MakeClip(dir, false);
  ASSERT_FALSE(clip.empty());
  StageContext context;
  context.source_video_path_ = dir + "undecodable.mp4";
  ASSERT_TRUE(fixture::WriteUndecodableCopy(clip, context.source_video_path_));
  context.temp_video_path_ = dir + "stab_tmp.mp4";
  context.temp_dir_ = dir;
  context.frame_count_ = kFrames;
  WriteTrajectory(dir + "fusion_trajectory.txt");
  EXPECT_EQ(RunVideoStabilizeDyr(context), kStabilizeFailed);
  EXPECT_FALSE(std::filesystem::exists(context.temp_video_path_));
}

using cvn::mp4repair::testing::FileSizeLimit;

TEST(VideoStabilizeDyrTest, AFailedAppendFailsTheStage) {
  using namespace test;
  // More frames than the encoder holds back, so packets are written while frames are still appended.
  const slam_test::ClipPlan plan = slam_test::TurningPlan(80);
  const std::string dir = TempDir("gpu-full-disk");
  const std::string clip = slam_test::MakeRoomClip(dir, plan);
  ASSERT_FALSE(clip.empty());
  WriteTrajectory(dir + "fusion_trajectory.txt");
  StageContext context;
  context.source_video_path_ = clip;
  context.temp_video_path_ = dir + "stab_tmp.mp4";
  context.temp_dir_ = dir;
  context.frame_count_ = plan.frames;
  int result = 0;
  {
    // Room for the header and the first packets only: an append fails.
    const FileSizeLimit limit(24 * 1024);
    result = RunVideoStabilizeDyr(context);
  }
  EXPECT_EQ(result, kStabilizeFailed);
  EXPECT_FALSE(std::filesystem::exists(context.temp_video_path_));
}

TEST(SlamStabilizerGpu, StabilisesATurningClip) {
  using namespace slam_test;
  ClipPlan plan;
  plan.frames = 30;
  plan.turns.resize(30);
  // The view drifts by yaw and sways by pitch.
  for (int k = 1; k < 30; ++k) plan.turns[k] = {k % 2 ? 'y' : 'p', k % 2 ? 2.0 : (k % 4 == 0 ? 1.5 : -1.5)};
  const std::string dir = FreshDir("gpu-driver");
  const std::string clip = MakeRoomClip(dir, plan, "clip.mp4", "");
  ASSERT_FALSE(clip.empty());
  const std::string vocabulary = TrainVocabulary(dir, clip);
  Slam_Stabilizer driver(clip, clip, dir + "job.stab.mp4", true, dir + "job.stab_tmp.mp4", vocabulary,
                         WriteSlamConfig(dir), dir);
  ASSERT_EQ(driver.Run_Slam_Stabilize(), 0);
  EXPECT_GE(driver.GetProgress(), 0.97);
  EXPECT_EQ(Frames(dir + "job.stab.mp4").size(), 30u);
  // The residual turn between consecutive frames falls far below the input's.
  const double input = Median(FrameTurnsDeg(clip, vocabulary));
  const double output = Median(FrameTurnsDeg(dir + "job.stab.mp4", vocabulary));
  std::printf("median turn between frames: input %.3f deg, stabilised %.3f deg\n", input, output);
  EXPECT_GT(input, 1.5);
  EXPECT_LT(output, 0.2 * input);
  EXPECT_GT(FirstToLastPsnr(clip, dir + "job.stab.mp4"), 20.0);
  EXPECT_LT(FirstToLastPsnr(clip, clip), 18.0);
}

}  // namespace
}  // namespace slam_stabilizer
