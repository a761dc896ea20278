// The repair job with its real panoramic stabiliser (the SLAM driver, GL on
// Mesa under a private Xvfb) on a small shaky equirectangular clip: the
// stabilisation step runs through its stages, a stop cancels it, and the
// saved result turns less from frame to frame than the export did.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "file_repair/decrypt_manager.h"
#include "file_repair/file_repair.h"
#include "file_repair/slam_pano_stabilizer.h"
#include "model/testing/camera_recording.h"
#include "slam_fixture.h"
#include "stab_job_run.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

using namespace std::chrono_literals;
namespace slam = slam_stabilizer::slam_test;

// The container step: the rebuilt file is the recording as it was.
class CopyEngine : public Mp4RepairEngine {
 public:
  explicit CopyEngine(QString result) : result_(std::move(result)) {}
  int Repair(const std::string&, const std::string&, const std::string& output) override {
    return QFile::copy(result_, QString::fromStdString(output)) ? 0 : 5;
  }
  int GetProgress() override { return 50; }
  void Cancel() override {}
  // A copy counts no pictures.
  void KeepPictureCount(int64_t) override {}
  LensPictures CountedPictures() const override { return {}; }
  std::string OutputProblem() const override { return {}; }

 private:
  QString result_;
};

// The export step: the unit's output and its low-resolution copy are the
// shaky panorama.
class CopyExporter : public RepairExporter {
 public:
  CopyExporter(std::shared_ptr<BaseRepairUnit> unit, QString clip) : unit_(std::move(unit)), clip_(std::move(clip)) {}
  std::future<void> Export(const ExportParam& param) override {
    const QString output = unit_->GetOutputFile();
    const QString low_res_path = param.secondPassPath;
    const ProgressCallback progress = param.progress;
    const FinishCallback finish = param.finish;
    return std::async(std::launch::async, [=] {
      progress(0.5);
      const bool copied = QFile::copy(clip_, output) && (low_res_path.isEmpty() || QFile::copy(clip_, low_res_path));
      finish(copied ? 0 : 3);
    });
  }
  void Cancel() override {}

 private:
  std::shared_ptr<BaseRepairUnit> unit_;
  QString clip_;
};

using Outcome = testing::StabJobOutcome;

class RepairStabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One folder per case: ctest runs the cases at once.
    dir_ = QString::fromStdString(
        slam::FreshDir(std::string("repair-job-") + ::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // The view drifts by yaw and sways by pitch: a camera that needs stabilising.
    slam::ClipPlan plan;
    plan.frames = 40;
    plan.turns.resize(plan.frames);
    for (int k = 1; k < plan.frames; ++k) plan.turns[k] = {k % 2 ? 'y' : 'p', k % 2 ? 2.0 : (k % 4 == 0 ? 1.5 : -1.5)};
    clip_ = QString::fromStdString(slam::MakeRoomClip(dir_.toStdString(), plan));
    ASSERT_FALSE(clip_.isEmpty());
    vocabulary_ = QString::fromStdString(slam::TrainVocabulary(dir_.toStdString(), clip_.toStdString()));
    ASSERT_FALSE(vocabulary_.isEmpty());
    const QString config = QString::fromStdString(slam::WriteSlamConfig(dir_.toStdString()));
    // Assets without a key are used as they are.
    DecryptManager::SetInstances(std::make_shared<DecryptManager>(vocabulary_, QString()),
                                 std::make_shared<DecryptManager>(config, QString()));
    work_ = dir_ + "work";
    QDir().mkpath(work_);
    FileRepair::SetTmpDir(work_);
    FileRepair::SetCustomRepairDir("");
    FileRepair::SetForceSkipStab(false);
    FileRepair::SetMp4RepairEngineFactory([this] { return std::make_shared<CopyEngine>(clip_); });
    FileRepair::SetRepairExporterFactory([this](const std::shared_ptr<BaseRepairUnit>& unit, int) {
      return std::make_unique<CopyExporter>(unit, clip_);
    });
    FileRepair::SetPanoStabilizerFactory(SlamPanoStabilizer::Factory());
  }
  void TearDown() override { DecryptManager::SetInstances(nullptr, nullptr); }

  // A dual-lens camera file whose reference names a known camera.
  std::shared_ptr<BaseRepairUnit> PanoUnit() {
    testing::CameraRecording reference;
    reference.width = 5760;
    reference.height = 2880;
    reference.camera = "Corvana SOLO X2";
    reference.keys["offset"] = extra_info::MetadataValue(testing::LegacyOffset(2, 5760, 2880, 41));
    const QString in = dir_ + "in";
    QDir().mkpath(in);
    const QString refer = in + "/ref.cvnv";
    EXPECT_TRUE(QFile::exists(refer) || testing::WriteCameraRecording(refer, reference));
    const QString damaged = in + "/VID_20230101_120000_00_001.cvnv";
    if (!QFile::exists(damaged)) {
      QFile file(damaged);
      EXPECT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(QByteArray("\0\0\0\x14" "ftypisom\0\0\x02\0isom", 20) + QByteArray(64, 'm'));
    }
    return testing::StabUnit(in, QFileInfo(damaged).fileName(), refer);
  }

  QStringList WorkFiles() const { return QDir(work_).entryList(QDir::Files, QDir::Name); }

  QString dir_, work_, clip_, vocabulary_;
};

TEST_F(RepairStabTest, StabilisesThePanoramicExport) {
  const auto unit = PanoUnit();
  const Outcome out = testing::RunStabJob(unit);
  ASSERT_EQ(out.finished, std::vector<bool>{true});
  EXPECT_EQ(out.errors.back(), RepairError::NoError);
  const QString result = unit->GetOutputFile();
  EXPECT_TRUE(result.endsWith(".stab.mp4"));
  EXPECT_EQ(WorkFiles(), QStringList{QFileInfo(result).fileName()});
  // Progress rises through the SLAM pass and the re-render into the upper half of the bar.
  ASSERT_GE(out.stab.size(), 3u);
  EXPECT_TRUE(std::is_sorted(out.stab.begin(), out.stab.end()));
  const auto reported = [&](double low, double high) {
    return std::any_of(out.stab.begin(), out.stab.end(), [&](double p) { return p > low && p < high; });
  };
  EXPECT_TRUE(reported(0.0, 0.49));   // the SLAM pass
  EXPECT_TRUE(reported(0.5, 0.99));   // the re-render
  EXPECT_DOUBLE_EQ(out.stab.back(), 1.0);
  for (int p : out.process) EXPECT_LE(p, 99);
  // The saved result turns far less from frame to frame than the export.
  const double input = slam::Median(slam::FrameTurnsDeg(clip_.toStdString(), vocabulary_.toStdString()));
  const double output = slam::Median(slam::FrameTurnsDeg(result.toStdString(), vocabulary_.toStdString()));
  std::printf("median turn between frames: export %.3f deg, repaired %.3f deg\n", input, output);
  EXPECT_GT(input, 1.5);
  EXPECT_LT(output, 0.2 * input);
  EXPECT_GT(slam::FirstToLastPsnr(clip_.toStdString(), result.toStdString()), 20.0);
  EXPECT_LT(slam::FirstToLastPsnr(clip_.toStdString(), clip_.toStdString()), 18.0);
  // The shared configuration stays as the assets gave it.
  QFile shared(dir_ + "slam.yaml");
  ASSERT_TRUE(shared.open(QIODevice::ReadOnly));
  EXPECT_TRUE(shared.readAll().startsWith("# shared by every run"));
}

TEST_F(RepairStabTest, StopDuringTheSlamPassCancelsTheStep) {
  const auto unit = PanoUnit();
  const Outcome out = testing::RunStabJob(unit, 0.05);
  ASSERT_EQ(out.finished, std::vector<bool>{false});
  EXPECT_EQ(out.errors.back(), RepairError::VSlamSuspended);
  // Cancelled in the SLAM pass: no later stage left a file behind.
  EXPECT_TRUE(WorkFiles().isEmpty()) << WorkFiles().join(", ").toStdString();
  EXPECT_LT(*std::max_element(out.stab.begin(), out.stab.end()), 0.49);
}

}  // namespace
}  // namespace repair
