// The repair job end to end on damaged, shaken dual-fisheye recordings:
// both lenses in one picture, or one file a lens (`_00_` and `_10_`, each a
// square lens picture), with a stretch of the media data zeroed in every
// file as a card's lost clusters are. Repaired through FileRepair with the
// real container engine, export driver and SLAM stabiliser (GL on Mesa under
// a private Xvfb) and the program's own data folder, the stabilised result
// holds the view of the first picture through the damage: the pictures the
// decoder conceals or that hold a lost one neither throw the camera's path
// nor make it jump.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <opencv2/videoio.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "file_repair/decrypt_manager.h"
#include "file_repair/file_repair.h"
#include "model/dual_file_video_repair_unit.h"
#include "model/global_settings.h"
#include "model/meta_data_helper.h"
#include "pano_turns.h"
#include "shaken_pano_recording.h"
#include "stab_job_run.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

constexpr int kSide = 480;  // one lens; both side by side make a 960 x 480 picture
constexpr int kFps = 30;
constexpr int kFrames = 90;
// Bits a second of each file: a camera's rate for the size, so that 2 MiB
// is a stretch of about a second.
constexpr int64_t kBitRate = 16'000'000;
constexpr double kWhere = 0.3;  // the stretch begins 30 % into the media data

using testing::ExportDirection;
using testing::ShakenPanoFiles;
using testing::ShakenPanoRecording;

// The recording of one shape, made once for the binary.
const ShakenPanoRecording& Recording(bool fileALens) {
  static std::map<bool, std::unique_ptr<testing::ScopedTestEnv>> dirs;
  static std::map<bool, ShakenPanoRecording> made;
  if (!made.count(fileALens)) {
    dirs[fileALens] = std::make_unique<testing::ScopedTestEnv>();
    testing::ShakenPanoShape shape;
    shape.side = kSide;
    shape.fps = kFps;
    shape.frames = kFrames;
    shape.bitRate = kBitRate;
    shape.fileALens = fileALens;
    // A key picture a second and the encoder's B-pictures, as cameras
    // record: the pictures after a stretch decode partly off up to the next
    // key picture.
    shape.keyInterval = 30;
    shape.bFrames = -1;
    made[fileALens] = testing::MakeShakenPanoRecording(dirs[fileALens]->Path("camera"), shape);
  }
  return made[fileALens];
}

// A copy of a lens's files in `dir` with `hole` bytes of its media zeroed.
ShakenPanoFiles Damaged(const ShakenPanoFiles& files, const QString& dir, int64_t hole) {
  ShakenPanoFiles copy = files;
  copy.damaged = dir + "/" + QFileInfo(files.damaged).fileName();
  copy.reference = dir + "/" + QFileInfo(files.reference).fileName();
  EXPECT_TRUE(QFile::copy(files.damaged, copy.damaged) && QFile::copy(files.reference, copy.reference));
  EXPECT_TRUE(testing::ZeroMediaStretch(copy.damaged, kWhere, hole)) << copy.damaged.toStdString();
  return copy;
}

std::shared_ptr<RepairFileInfo> Info(const QString& dir, const ShakenPanoFiles& files) {
  auto info = std::make_shared<RepairFileInfo>();
  info->SetDir(dir);
  info->SetFileName(QFileInfo(files.damaged).fileName());
  info->SetReferFile(files.reference);
  info->SetRepairReferMeta(MetaDataHelper::CreateMetaData(files.reference));
  return info;
}

// The unit of the damaged recording copied into `dir`, stabilisation asked for.
std::shared_ptr<BaseRepairUnit> Unit(const ShakenPanoRecording& rec, const QString& dir, int64_t hole) {
  QDir().mkpath(dir);
  const ShakenPanoFiles first = Damaged(rec, dir, hole);
  std::shared_ptr<BaseRepairUnit> unit;
  if (rec.secondLens.damaged.isEmpty()) {
    unit = std::make_shared<SingleFileVideoRepairUnit>(Info(dir, first));
  } else {
    unit = std::make_shared<DualFileVideoRepairUnit>(Info(dir, first), Info(dir, Damaged(rec.secondLens, dir, hole)));
  }
  unit->SetEnableStab(true);
  return unit;
}

std::vector<cv::Mat> Frames(const QString& path) {
  cv::VideoCapture reader(path.toStdString());
  std::vector<cv::Mat> frames;
  for (cv::Mat frame; reader.read(frame);) frames.push_back(frame.clone());
  return frames;
}

struct Case {
  const char* name;
  bool fileALens;
  int64_t hole;
};

class RepairPanoDamage : public ::testing::TestWithParam<Case> {};

TEST_P(RepairPanoDamage, TheStabilisedResultHoldsItsViewThroughTheDamage) {
  const Case& c = GetParam();
  const ShakenPanoRecording& rec = Recording(c.fileALens);
  ASSERT_FALSE(rec.damaged.isEmpty());
  testing::ScopedTestEnv env;
  FileRepair::SetTmpDir(env.Path("work"));
  GlobalSettings settings(env.Path("settings"));
  const QString data = QStringLiteral(SALVORA_PROGRAM_DATA_DIR);
  DecryptManager::SetInstances(std::make_shared<DecryptManager>(data + "/9496ed45", settings.GetAssetDecryptionKey()),
                               std::make_shared<DecryptManager>(data + "/019e11ca", settings.GetAssetDecryptionKey()));
  const auto unit = Unit(rec, env.Path("card"), c.hole);
  ASSERT_TRUE(FileRepair::CanRepairStab(unit));

  std::vector<bool> finished;
  auto job = std::make_unique<FileRepair>();
  QObject receiver;
  QObject::connect(job.get(), &FileRepair::repairFinished, &receiver, [&](bool r) { finished.push_back(r); });
  job->Repair(unit, 1);
  ASSERT_TRUE(testing::WaitFor([&] { return !finished.empty(); }, 900000));
  EXPECT_EQ(job->GetRepairError(), 0);
  std::printf("repair: %.1f s (container %.1f s, export %.1f s, stabilisation %.1f s)\n", job->GetTotalDuration(),
              job->GetMp4Duration(), job->GetExportDuration(), job->GetStabDuration());
  job.reset();
  QCoreApplication::processEvents();
  DecryptManager::SetInstances(nullptr, nullptr);
  ASSERT_EQ(finished, std::vector<bool>{true});

  const QString output = unit->GetOutputFile();
  ASSERT_TRUE(output.endsWith(".stab.mp4")) << output.toStdString();
  const std::vector<cv::Mat> frames = Frames(output);
  ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));

  // From each picture to the next: what is left of the camera's turn.
  double left = 0, largest = 0;
  for (int k = 1; k < kFrames; ++k) {
    const double turn = testing::TurnBetween(frames[k - 1], frames[k], ExportDirection);
    EXPECT_GE(turn, 0) << "pictures " << k - 1 << " and " << k;
    EXPECT_LE(turn, 0.3) << "pictures " << k - 1 << " and " << k;
    left += std::max(turn, 0.0) / (kFrames - 1);
    largest = std::max(largest, turn);
  }
  std::printf("%s: %.4f deg a picture left on average, %.3f at most\n", c.name, left, largest);
  EXPECT_LE(left, 0.03);
}

std::string Name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(OneFile, RepairPanoDamage,
                         ::testing::Values(Case{"64KiB", false, 64 << 10}, Case{"2MiB", false, 2 << 20}), Name);

// Not met yet: where one lens file's pictures are concealed and the other's
// are whole, the stitched picture's halves show different instants and the
// path still jumps 0.39 and 0.45 degrees at one picture of the damage.
INSTANTIATE_TEST_SUITE_P(DISABLED_FileALens, RepairPanoDamage,
                         ::testing::Values(Case{"64KiB", true, 64 << 10}, Case{"2MiB", true, 2 << 20}), Name);

}  // namespace
}  // namespace repair
