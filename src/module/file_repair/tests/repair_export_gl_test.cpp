// The repair job with its real export driver (GL on Mesa under a private
// Xvfb), the stabilisation after it skipped as the debug setting does. The
// job asks for an export only for footage it can stabilise: a dual-fisheye
// recording is exported stitched and saved, sphere footage through the
// driver's camera, a two-lens strip whose export comes out black keeps its
// rebuilt file with the reason; a dual-lens recording a file a lens is
// exported as one stitched panorama; single-lens fisheye footage is not
// exported but stabilised as it was rebuilt.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "file_repair/file_repair.h"
#include "model/dual_file_video_repair_unit.h"
#include "model/meta_data_helper.h"
#include "model/single_file_video_repair_unit.h"
#include "render/render_model/render_model_helper.h"
#include "stab_job_run.h"
#include "testing/camera_recording.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

QString Probe(const QString& path, const QString& entry) {
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries", entry, "-of",
                          "default=nw=1:nk=1", path});
  probe.waitForFinished(60000);
  return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
}

QString FrameCount(const QString& path) { return Probe(path, "stream=nb_read_frames"); }

// Runs the repair job on the unit to its end: its error, or -1 when it did
// not finish exactly once with success.
int RunRepairJob(const std::shared_ptr<BaseRepairUnit>& unit, int timeoutMs) {
  std::vector<bool> finished;
  auto job = std::make_unique<FileRepair>();
  QObject receiver;
  QObject::connect(job.get(), &FileRepair::repairFinished, &receiver, [&](bool r) { finished.push_back(r); });
  job->Repair(unit, 1);
  if (!testing::WaitFor([&] { return !finished.empty(); }, timeoutMs)) return -1;
  const int error = job->GetRepairError();
  job.reset();
  QCoreApplication::processEvents();
  return finished == std::vector<bool>{true} ? error : -1;
}

TEST(RepairExport, DualFisheyeUnitsAreExportedAndOthersRepairAsBefore) {
  testing::ScopedTestEnv env;
  FileRepair::SetTmpDir(env.Path("work"));
  FileRepair::SetForceSkipStab(true);
  struct Case {
    const char* name;
    const char* camera;
    int width, height, lenses, lensType;
    bool bulletTime;
    bool exported;
    RepairError leftOut;  // why the result is the rebuilt file
  };
  const Case cases[] = {
      {"two lenses in one frame", "Corvana SOLO X2", 1920, 960, 2, 41, false, true, RepairError::NoError},
      // Footage of sub media type 1 is drawn on the sphere, through the
      // camera the driver turns to the selfie pose.
      {"bullet time", "Corvana SOLO", 1920, 960, 2, 13, true, true, RepairError::NoError},
      // Its export comes out black (the panorama fills a 32 x 16 middle of
      // the strip): the rebuilt file, which shows the picture, is the
      // result, and the card says why.
      {"a two-lens strip", "Corvana SOLO X2", 4000, 16, 2, 41, false, false, RepairError::FileExportBlackResult},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::CameraRecording recording;
    recording.width = c.width;
    recording.height = c.height;
    recording.camera = c.camera;
    if (c.bulletTime) recording.keys["sub_media_type"] = testing::Int32Value(1);
    recording.keys["offset"] = extra_info::MetadataValue(testing::LegacyOffset(c.lenses, c.width, c.height, c.lensType));
    const QString dir = env.Path(QString("card%1").arg(c.lensType));
    const QString reference = dir + "/VID_20240101_115500_00_001.cvnv";
    const QString damaged = dir + "/VID_20240101_120000_00_001.cvnv";
    ASSERT_TRUE(testing::WriteCameraRecording(reference, recording));
    recording.damaged = true;
    ASSERT_TRUE(testing::WriteCameraRecording(damaged, recording));

    auto unit = testing::StabUnit(dir, QFileInfo(damaged).fileName(), reference);
    ASSERT_TRUE(FileRepair::CanRepairStab(unit));

    testing::LogCapture log;
    EXPECT_EQ(RunRepairJob(unit, 300000), 0);
    EXPECT_EQ(log.Count("[export file] : not taken, "), 0u);
    EXPECT_EQ(unit->GetResultExported(), c.exported);
    EXPECT_EQ(unit->GetStabLeftOutReason(), c.leftOut);
    const QString output = unit->GetOutputFile();
    ASSERT_TRUE(QFileInfo::exists(output));
    if (c.exported) {
      EXPECT_TRUE(output.endsWith(".export.mp4"));
      EXPECT_EQ(FrameCount(output), FrameCount(reference));
    } else {
      EXPECT_EQ(output, unit->GetRepairInfo()->GetOutputFile());
      EXPECT_EQ(FrameCount(output), FrameCount(reference));
      // The black export is not left in the working folder.
      EXPECT_TRUE(output.endsWith(".mp40.mp4"));
      EXPECT_FALSE(QFileInfo::exists(output.chopped(9) + ".export.mp4"));
    }
  }
}

TEST(RepairExport, ADualLensRecordingAFileALensIsExportedStitched) {
  testing::ScopedTestEnv env;
  FileRepair::SetTmpDir(env.Path("work"));
  testing::CameraRecording lens;
  lens.width = 960;
  lens.height = 960;
  lens.camera = "Corvana SOLO X2";
  lens.keys["offset"] = extra_info::MetadataValue(testing::LegacyOffset(2, 1920, 960, 41));
  const QString dir = env.Path("card");
  FileRepair::SetForceSkipStab(true);
  std::shared_ptr<RepairFileInfo> infos[2];
  const char* tags[2] = {"00", "10"};
  for (int i = 0; i < 2; ++i) {
    const QString reference = dir + QString("/VID_20240101_115500_%1_001.cvnv").arg(tags[i]);
    const QString damaged = dir + QString("/VID_20240101_120000_%1_001.cvnv").arg(tags[i]);
    testing::CameraRecording recording = lens;
    ASSERT_TRUE(testing::WriteCameraRecording(reference, recording));
    recording.damaged = true;
    ASSERT_TRUE(testing::WriteCameraRecording(damaged, recording));
    infos[i] = std::make_shared<RepairFileInfo>();
    infos[i]->SetDir(dir);
    infos[i]->SetFileName(QFileInfo(damaged).fileName());
    infos[i]->SetReferFile(reference);
    infos[i]->SetRepairReferMeta(MetaDataHelper::CreateMetaData(reference));
  }
  auto unit = std::make_shared<DualFileVideoRepairUnit>(infos[0], infos[1]);
  unit->SetEnableStab(true);
  ASSERT_TRUE(FileRepair::CanRepairStab(unit));

  testing::LogCapture log;
  EXPECT_EQ(RunRepairJob(unit, 600000), 0);
  EXPECT_EQ(log.Count("[export file] : not taken, "), 0u);
  EXPECT_TRUE(unit->GetResultExported());
  const QString output = unit->GetOutputFile();
  ASSERT_TRUE(QFileInfo::exists(output));
  EXPECT_TRUE(output.endsWith(".export.mp4"));
  EXPECT_EQ(Probe(output, "stream=width").toInt(), 2 * Probe(output, "stream=height").toInt());
  EXPECT_EQ(FrameCount(output), FrameCount(infos[0]->GetReferFile()));
  EXPECT_TRUE(Probe(output, "stream_side_data=side_data_type").contains("Spherical"));
  // The rebuilt lens files were work files of the export.
  for (const auto& info : infos) EXPECT_FALSE(QFileInfo::exists(info->GetOutputFile()));
}

// Single-lens fisheye footage is stabilised as its rebuilt lens picture, so
// the job does not export it: the stabilised rebuilt file is the result.
TEST(RepairExport, SingleLensFisheyeFootageIsNotExported) {
  testing::ScopedTestEnv env;
  FileRepair::SetTmpDir(env.Path("work"));
  FileRepair::SetForceSkipStab(false);
  testing::CameraRecording recording;
  recording.width = 960;
  recording.height = 960;
  recording.camera = "Corvana SOLO X2";
  recording.keys["offset"] = extra_info::MetadataValue(testing::LegacyOffset(1, 960, 960, 41));
  const QString dir = env.Path("card");
  const QString reference = dir + "/VID_20240101_115500_00_001.cvnv";
  const QString damaged = dir + "/VID_20240101_120000_00_001.cvnv";
  ASSERT_TRUE(testing::WriteCameraRecording(reference, recording));
  recording.damaged = true;
  ASSERT_TRUE(testing::WriteCameraRecording(damaged, recording));
  auto unit = testing::StabUnit(dir, QFileInfo(damaged).fileName(), reference);
  ASSERT_EQ(RenderModelHelper::ResolveRenderType(unit), BaseRepairUnit::RenderType::SingleFishEye);
  EXPECT_FALSE(FileRepair::CanRepairStab(unit));

  testing::LogCapture log;
  EXPECT_EQ(RunRepairJob(unit, 300000), 0);
  EXPECT_EQ(log.Count("[export file] : skip"), 1u);
  // Not exported, but stabilised as it was rebuilt: the stabilised file is the one result.
  EXPECT_TRUE(unit->GetResultExported());
  EXPECT_EQ(unit->GetStabLeftOutReason(), RepairError::NoError);
  EXPECT_TRUE(unit->GetOutputFile().endsWith(".stab.mp4"));
  EXPECT_EQ(FrameCount(unit->GetOutputFile()), FrameCount(reference));
}

}  // namespace
}  // namespace repair
