// The repair job with its fisheye stabiliser, end to end: a shaky one-lens
// fisheye recording (rendered from a scene along a known camera path, with a
// tone for its sound) that lost its index is rebuilt by the real engine from a
// healthy reference and stabilised. The result turns less from frame to frame
// and keeps the pan, has every frame and every sound packet of the rebuilt
// file in sync and plays; a stop keeps the rebuilt recording as the result.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

#include "file_repair/file_repair.h"
#include "fisheye_scene.h"
#include "media_packets.h"
#include "render/render_model/render_model_helper.h"
#include "testing/camera_recording.h"
#include "stab_job_run.h"
#include "util/testing/test_env.h"
#include "vision_stab/vision_stabilizer_fisheye.h"

namespace repair {
namespace {

namespace scene = cvn::visionstab::testing;
using vstab_fisheye::testing::AudioPackets;
using vstab_fisheye::testing::DecodeErrors;
using vstab_fisheye::testing::PictureTimes;

constexpr int kSize = 720;
// The stabilised view of a clip the field-of-view tables do not list.
constexpr double kViewFovDegrees = 120;
constexpr double kViewXi = 1.0;

using Outcome = testing::StabJobOutcome;

class RepairFisheyeStabTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::EnsureApp();
    env_ = new testing::ScopedTestEnv;
    path_.frames = 90;
    path_.panDegPerFrame = 0.4;
    path_.shakeDeg = 1.5;
    const QString card = env_->Path("card");
    QDir().mkpath(card);
    original_ = card + "/original.mp4";
    reference_ = card + "/VID_20240101_115500_00_001.mp4";
    damaged_ = card + "/VID_20240101_120000_00_001.mp4";
    scene::CameraPath referencePath = path_;
    referencePath.frames = 15;
    ASSERT_TRUE(scene::WriteFisheyeClip(original_.toStdString(), path_, {kSize, kSize}));
    ASSERT_TRUE(scene::WriteFisheyeClip(reference_.toStdString(), referencePath, {kSize, kSize}, 8));
    // The recording stopped before the camera wrote its index; the camera's
    // trailer follows the media data.
    QFile original(original_);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    const int moov = bytes.lastIndexOf("moov");
    ASSERT_GT(moov, bytes.indexOf("mdat"));
    ASSERT_TRUE(testing::WriteFile(damaged_, bytes.left(moov - 4)));
    ASSERT_TRUE(testing::AppendCameraTrailer(reference_, Recording(referencePath.frames)));
    ASSERT_TRUE(testing::AppendCameraTrailer(damaged_, Recording(path_.frames)));
  }
  static void TearDownTestSuite() { delete env_; }

  void SetUp() override {
    work_ = env_->Path(QString("work-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    QDir(work_).removeRecursively();
    QDir().mkpath(work_);
    FileRepair::SetTmpDir(work_);
    FileRepair::SetCustomRepairDir("");
    FileRepair::SetForceSkipStab(false);
  }
  void TearDown() override { FileRepair::SetCustomRepairDir(""); }

  static testing::CameraRecording Recording(int frames) {
    testing::CameraRecording recording;
    recording.width = recording.height = kSize;
    recording.camera = "Corvana SOLO X2";
    recording.keys["offset"] = extra_info::MetadataValue(scene::FisheyeOffset({kSize, kSize}));
    recording.keys["total_frames"] = testing::Int32Value(frames);
    return recording;
  }

  std::shared_ptr<BaseRepairUnit> Unit() const {
    auto unit = testing::StabUnit(QFileInfo(damaged_).absolutePath(), QFileInfo(damaged_).fileName(), reference_);
    EXPECT_EQ(RenderModelHelper::ResolveRenderType(unit), BaseRepairUnit::RenderType::SingleFishEye);
    return unit;
  }

  QStringList WorkFiles() const { return QDir(work_).entryList(QDir::Files, QDir::Name); }

  static testing::ScopedTestEnv* env_;
  static scene::CameraPath path_;
  static QString original_, reference_, damaged_;
  QString work_;
};

testing::ScopedTestEnv* RepairFisheyeStabTest::env_ = nullptr;
scene::CameraPath RepairFisheyeStabTest::path_;
QString RepairFisheyeStabTest::original_, RepairFisheyeStabTest::reference_, RepairFisheyeStabTest::damaged_;

TEST_F(RepairFisheyeStabTest, TheRebuiltRecordingComesBackStabilisedWithItsSound) {
  // The working files stay for the comparison with the rebuilt file.
  FileRepair::SetCustomRepairDir(work_);
  const auto unit = Unit();
  const Outcome out = testing::RunStabJob(unit);
  ASSERT_EQ(out.finished, std::vector<bool>{true});
  EXPECT_EQ(out.errors, std::vector<RepairError>{RepairError::NoError});
  const QString result = unit->GetOutputFile();
  const QString rebuilt = unit->GetRepairInfo()->GetOutputFile();
  EXPECT_TRUE(result.endsWith(".stab.mp4")) << result.toStdString();
  // The stabilised file is the one result: it is measured, drawn and saved.
  EXPECT_TRUE(unit->GetResultExported());
  // The stabilisation step fills the upper two thirds of the bar.
  ASSERT_FALSE(out.stab.empty());
  EXPECT_TRUE(std::is_sorted(out.stab.begin(), out.stab.end()));
  EXPECT_DOUBLE_EQ(out.stab.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(out.process.begin(), out.process.end()));
  EXPECT_LE(out.process.back(), 99);
  EXPECT_GE(out.process.back(), 60);

  // Every frame is there, turning less from frame to frame with the pan kept.
  const std::vector<cv::Mat> input = scene::ReadFrames(rebuilt.toStdString());
  const std::vector<cv::Mat> output = scene::ReadFrames(result.toStdString());
  ASSERT_EQ(input.size(), static_cast<size_t>(path_.frames));
  ASSERT_EQ(output.size(), input.size());
  const double focal = cvn::visionstab::VisionStabilizerFisheye::Create()->SetLensGeometry(kViewFovDegrees * M_PI / 180,
                                                                                           kViewXi, kSize, 1.0);
  const auto shaky = scene::CentreShiftsDeg(input, scene::CentrePixelsPerDegree(*scene::FisheyeLens({kSize, kSize})));
  const auto steady = scene::CentreShiftsDeg(output, focal / (1 + kViewXi) * M_PI / 180);
  std::vector<double> shakyX, shakyY, steadyX, steadyY;
  for (size_t i = 0; i < shaky.size(); ++i) {
    shakyX.push_back(shaky[i].x);
    shakyY.push_back(shaky[i].y);
    steadyX.push_back(steady[i].x);
    steadyY.push_back(steady[i].y);
  }
  const double shakySpread = std::hypot(scene::StdDev(shakyX), scene::StdDev(shakyY));
  const double steadySpread = std::hypot(scene::StdDev(steadyX), scene::StdDev(steadyY));
  std::printf("repaired recording: frame-to-frame shift spread %.3f -> %.3f deg, pan %.3f -> %.3f deg\n", shakySpread,
              steadySpread, scene::Mean(shakyX), scene::Mean(steadyX));
  EXPECT_LT(steadySpread, 0.5 * shakySpread);
  EXPECT_NEAR(scene::Mean(steadyX), scene::Mean(shakyX), 0.25 * std::abs(scene::Mean(shakyX)));

  // The rebuilt file's sound, packet for packet, at its own times, beside
  // pictures at the rebuilt frames' times.
  const auto sound = AudioPackets(rebuilt.toStdString());
  const auto resultSound = AudioPackets(result.toStdString());
  ASSERT_GT(sound.size(), 100u);
  ASSERT_EQ(resultSound.size(), sound.size());
  for (size_t i = 0; i < sound.size(); ++i) {
    EXPECT_EQ(resultSound[i].bytes, sound[i].bytes) << "packet " << i;
    EXPECT_NEAR(resultSound[i].pts, sound[i].pts, 1e-6) << "packet " << i;
  }
  const auto frames = PictureTimes(rebuilt.toStdString());
  const auto pictures = PictureTimes(result.toStdString());
  ASSERT_EQ(pictures.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_NEAR(pictures[i], frames[i], 1e-3) << "picture " << i;
  EXPECT_EQ(DecodeErrors(result.toStdString()), "");
}

TEST_F(RepairFisheyeStabTest, OnlyTheStabilisedResultStays) {
  const auto unit = Unit();
  const Outcome out = testing::RunStabJob(unit);
  ASSERT_EQ(out.finished, std::vector<bool>{true});
  EXPECT_EQ(WorkFiles(), QStringList{QFileInfo(unit->GetOutputFile()).fileName()});
  EXPECT_TRUE(unit->GetOutputFile().endsWith(".stab.mp4"));
}

TEST_F(RepairFisheyeStabTest, AStopKeepsTheRebuiltRecordingAndNoHalfFile) {
  // The analysis pass reports up to 0.3. A stop at the output pass's first
  // report leaves most of that pass to run when the poller, 200 ms later,
  // suspends the driver.
  for (const double stop_at : {0.05, 0.31}) {
    SCOPED_TRACE(stop_at < 0.3 ? "in the analysis pass" : "in the output pass");
    SetUp();
    testing::LogCapture log;
    const auto unit = Unit();
    const Outcome out = testing::RunStabJob(unit, stop_at);
    ASSERT_EQ(out.finished, std::vector<bool>{true});
    EXPECT_EQ(out.errors, std::vector<RepairError>{RepairError::NoError});
    EXPECT_EQ(log.Count("[repair stab] : failed with 303 ("), 1u) << log.Text();
    EXPECT_EQ(unit->GetStabLeftOutReason(), RepairError::VisionStabSuspended);
    const QString rebuilt = unit->GetRepairInfo()->GetOutputFile();
    EXPECT_EQ(unit->GetOutputFile(), rebuilt);
    EXPECT_EQ(WorkFiles(), QStringList{QFileInfo(rebuilt).fileName()});
    EXPECT_EQ(PictureTimes(rebuilt.toStdString()).size(), static_cast<size_t>(path_.frames));
  }
}

}  // namespace
}  // namespace repair
