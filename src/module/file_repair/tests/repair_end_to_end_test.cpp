// The whole road of one repair with the real engine: a camera-named recording
// cut before its index, a healthy reference with the same settings, the job,
// and the save.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "file_analyzer/file_analyzer.h"
#include "file_repair/file_repair.h"
#include "model/single_file_video_repair_unit.h"
#include "save_file/save_file.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

// H.264 and AAC as a camera records them; the trailing -t bounds the output.
QStringList CameraSettings(int seconds) {
  return {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", QString::number(seconds),
          "-c:v", "libx264", "-preset", "veryfast", "-g", "30", "-pix_fmt", "yuv420p",
          "-c:a", "aac", "-b:a", "128k", "-f", "mp4"};
}

// Cuts the file right before its "moov" box, as a recording that stopped
// before the camera wrote its index.
bool TruncateBeforeMoov(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite)) return false;
  const QByteArray bytes = file.readAll();
  const int moov = bytes.lastIndexOf("moov");
  if (moov < 4 || moov < bytes.indexOf("mdat")) return false;
  return file.resize(moov - 4);
}

TEST(RepairEndToEndTest, DamagedCameraFileIsRepairedAndSaved) {
  testing::EnsureApp();
  testing::ScopedTestEnv env;
  FileRepair::SetTmpDir(env.Path("work"));
  const QString damaged = QFileInfo(env.Path("card/VID_20240101_120000_00_001.mp4")).absoluteFilePath();
  const QString reference = QFileInfo(env.Path("card/VID_20240101_115500_00_001.mp4")).absoluteFilePath();
  ASSERT_TRUE(testing::MakeVideo(damaged, 640, 480, 40, CameraSettings(40)));
  ASSERT_TRUE(testing::MakeVideo(reference, 640, 480, 3, CameraSettings(3)));
  ASSERT_TRUE(TruncateBeforeMoov(damaged));
  ASSERT_FALSE(FileRepair::CanDecodeFrame({damaged}));
  const QByteArray damaged_hash = testing::FileHash(damaged);
  const QByteArray reference_hash = testing::FileHash(reference);

  FileAnalyzer analyzer;
  const auto units = analyzer.CreateRepairUnits({damaged});
  ASSERT_EQ(units.size(), 1u);
  const auto unit = units[0];
  unit->GetRepairInfo()->SetReferFile(reference);

  std::vector<int> progress;
  std::vector<bool> finished;
  std::vector<RepairError> errors;
  auto job = std::make_unique<FileRepair>();
  QObject receiver;
  QObject::connect(job.get(), &FileRepair::repairProcess, &receiver, [&](int p) { progress.push_back(p); });
  QObject::connect(job.get(), &FileRepair::repairError, &receiver, [&](RepairError e) { errors.push_back(e); });
  QObject::connect(job.get(), &FileRepair::repairFinished, &receiver, [&](bool r) { finished.push_back(r); });
  job->Repair(unit, 1);
  ASSERT_TRUE(testing::WaitFor([&] { return !finished.empty(); }, 240000));
  job.reset();
  QCoreApplication::processEvents();

  EXPECT_EQ(errors, std::vector<RepairError>{RepairError::NoError});
  ASSERT_EQ(finished, std::vector<bool>{true});
  ASSERT_FALSE(progress.empty());
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i], progress[i - 1]);
  for (int p : progress) EXPECT_LE(p, 99);
  const QString repaired = unit->GetOutputFile();
  ASSERT_TRUE(QFileInfo::exists(repaired));
  EXPECT_TRUE(FileRepair::CanDecodeFrame({repaired}));
  analyzer.AnalyzeRepairedOutput(unit);
  EXPECT_EQ(unit->GetOutputFileWidth(), 640);
  EXPECT_EQ(unit->GetOutputFileHeight(), 480);
  EXPECT_GT(unit->GetOutputFileDuration(), 38.0);
  EXPECT_EQ(testing::FileHash(damaged), damaged_hash);
  EXPECT_EQ(testing::FileHash(reference), reference_hash);

  const QString destination = env.Path("saved/VID_20240101_120000_00_001-repaired.mp4");
  ASSERT_TRUE(QDir().mkpath(env.Path("saved")));
  SaveFile save;
  std::vector<bool> saved;
  QObject::connect(&save, &SaveFile::saveFinished, &receiver, [&](bool r) { saved.push_back(r); });
  save.SaveFileMethod(repaired, destination);
  ASSERT_TRUE(testing::WaitFor([&] { return !saved.empty(); }, 60000));
  EXPECT_EQ(saved, std::vector<bool>{true});
  EXPECT_EQ(testing::FileHash(destination), testing::FileHash(repaired));
}

// Files that hold no media at all, with a healthy reference: the engine finds
// nothing to rebuild, and the user is told there is no file to repair rather
// than to try another reference.
TEST(RepairEndToEndTest, FilesWithoutMediaHaveNothingToRepair) {
  testing::EnsureApp();
  testing::ScopedTestEnv env;
  FileRepair::SetTmpDir(env.Path("work"));
  const QString reference = QFileInfo(env.Path("card/VID_20240101_115500_00_001.mp4")).absoluteFilePath();
  ASSERT_TRUE(testing::MakeVideo(reference, 640, 480, 3, CameraSettings(3)));
  QByteArray noise(1 << 20, '\0');
  for (int i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 11);
  const struct {
    const char* name;
    QByteArray content;
  } cases[] = {{"VID_20240101_120000_00_002.mp4", {}},
               {"VID_20240101_120000_00_003.mp4", "not a recording\n"},
               {"VID_20240101_120000_00_004.mp4", noise}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString damaged = QFileInfo(env.Path(QString("card/") + c.name)).absoluteFilePath();
    ASSERT_TRUE(testing::WriteFile(damaged, c.content));
    FileAnalyzer analyzer;
    const auto units = analyzer.CreateRepairUnits({damaged});
    ASSERT_EQ(units.size(), 1u);
    units[0]->GetRepairInfo()->SetReferFile(reference);
    auto job = std::make_unique<FileRepair>();
    QObject receiver;
    std::vector<RepairError> errors;
    QObject::connect(job.get(), &FileRepair::repairError, &receiver, [&](RepairError e) { errors.push_back(e); });
    job->Repair(units[0], 1);
    ASSERT_TRUE(testing::WaitFor([&] { return !errors.empty(); }, 120000));
    job.reset();
    EXPECT_EQ(errors, std::vector<RepairError>{RepairError::FileEmpty});
  }
}

}  // namespace
}  // namespace repair
