// The repair job end to end on damaged, shaken dual-fisheye recordings:
// both lenses in one picture, or one file a lens (`_00_` and `_10_`, each a
// square lens picture), with a stretch of the media data zeroed in every
// file, or in one lens's file only, as a card's lost clusters are. Repaired
// through FileRepair with the real container engine, export driver and SLAM
// stabiliser (GL on Mesa under a private Xvfb) and the program's own data
// folder, the stabilised result holds the view of the first picture through
// the damage: the pictures the decoder conceals or that hold a lost one
// neither throw the camera's path nor make it jump, and neither the
// concealed pictures nor those after them step more than whole pictures do.
//
// What is left of the camera's turn is measured where the stabilised
// pictures show the scene: a concealed picture is partly a copy of an earlier
// one, and its copied part moves against the scene whatever path the
// stabiliser takes. The part of each exported picture that shows what the
// undamaged recording's export shows at the instant it holds is carried into
// its stabilised picture (the same content turned, which concealment does
// not blur), and consecutive stabilised pictures are compared on the parts
// both show whole.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <tuple>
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

constexpr int kFps = 30;
constexpr int kFrames = 90;
constexpr double kWhere = 0.3;  // the stretch begins 30 % into the media data

using testing::ExportDirection;
using testing::ShakenPanoFiles;
using testing::ShakenPanoRecording;

// How a recording is laid out: one lens's side (both side by side make a
// 2 side x side picture), one file or one a lens, and the bits a second of
// each file.
struct Layout {
  int side;
  bool fileALens;
  int64_t bitRate;
  bool operator<(const Layout& o) const {
    return std::tie(side, fileALens, bitRate) < std::tie(o.side, o.fileALens, o.bitRate);
  }
};

// The recording of one layout, made once for the binary.
const ShakenPanoRecording& Recording(const Layout& layout) {
  static std::map<Layout, std::unique_ptr<testing::ScopedTestEnv>> dirs;
  static std::map<Layout, ShakenPanoRecording> made;
  if (!made.count(layout)) {
    dirs[layout] = std::make_unique<testing::ScopedTestEnv>();
    testing::ShakenPanoShape shape;
    shape.side = layout.side;
    shape.fps = kFps;
    shape.frames = kFrames;
    shape.bitRate = layout.bitRate;
    shape.fileALens = layout.fileALens;
    // A key picture a second and the encoder's B-pictures, as cameras
    // record: the pictures after a stretch decode partly off up to the next
    // key picture.
    shape.keyInterval = 30;
    shape.bFrames = -1;
    made[layout] = testing::MakeShakenPanoRecording(dirs[layout]->Path("camera"), shape);
  }
  return made[layout];
}

// A copy of a lens's files in `dir` with `hole` bytes of its media zeroed.
ShakenPanoFiles Damaged(const ShakenPanoFiles& files, const QString& dir, int64_t hole) {
  ShakenPanoFiles copy = files;
  copy.damaged = dir + "/" + QFileInfo(files.damaged).fileName();
  copy.reference = dir + "/" + QFileInfo(files.reference).fileName();
  EXPECT_TRUE(QFile::copy(files.damaged, copy.damaged) && QFile::copy(files.reference, copy.reference));
  if (hole > 0) EXPECT_TRUE(testing::ZeroMediaStretch(copy.damaged, kWhere, hole)) << copy.damaged.toStdString();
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

// The unit of the damaged recording copied into `dir`, stabilisation asked
// for; of a recording of one file a lens, only the first lens's file is
// zeroed when `firstLensOnly`.
std::shared_ptr<BaseRepairUnit> Unit(const ShakenPanoRecording& rec, const QString& dir, int64_t hole,
                                     bool firstLensOnly) {
  QDir().mkpath(dir);
  const ShakenPanoFiles first = Damaged(rec, dir, hole);
  std::shared_ptr<BaseRepairUnit> unit;
  if (rec.secondLens.damaged.isEmpty()) {
    unit = std::make_shared<SingleFileVideoRepairUnit>(Info(dir, first));
  } else {
    const ShakenPanoFiles second = Damaged(rec.secondLens, dir, firstLensOnly ? 0 : hole);
    unit = std::make_shared<DualFileVideoRepairUnit>(Info(dir, first), Info(dir, second));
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

// What one run of the job left: the export it stabilised and the result.
struct JobRun {
  std::vector<cv::Mat> exported;
  std::vector<cv::Mat> stabilised;
};

// The repair job, stabilisation asked for, on a copy of the recording with
// `hole` bytes zeroed in every file or the first lens's (none: the files as
// the camera left them).
JobRun Repair(const ShakenPanoRecording& rec, int64_t hole, bool firstLensOnly = false) {
  testing::ScopedTestEnv env;
  FileRepair::SetTmpDir(env.Path("work"));
  GlobalSettings settings(env.Path("settings"));
  const QString data = QStringLiteral(SALVORA_PROGRAM_DATA_DIR);
  DecryptManager::SetInstances(std::make_shared<DecryptManager>(data + "/9496ed45", settings.GetAssetDecryptionKey()),
                               std::make_shared<DecryptManager>(data + "/019e11ca", settings.GetAssetDecryptionKey()));
  const auto unit = Unit(rec, env.Path("card"), hole, firstLensOnly);
  // The job's work files are kept, for the export that was stabilised.
  const QString work = env.Path("kept");
  QDir().mkpath(work);
  FileRepair::SetCustomRepairDir(work);
  EXPECT_TRUE(FileRepair::CanRepairStab(unit));

  std::vector<bool> finished;
  auto job = std::make_unique<FileRepair>();
  QObject receiver;
  QObject::connect(job.get(), &FileRepair::repairFinished, &receiver, [&](bool r) { finished.push_back(r); });
  job->Repair(unit, 1);
  EXPECT_TRUE(testing::WaitFor([&] { return !finished.empty(); }, 900000));
  EXPECT_EQ(job->GetRepairError(), 0);
  std::printf("repair: %.1f s (container %.1f s, export %.1f s, stabilisation %.1f s)\n", job->GetTotalDuration(),
              job->GetMp4Duration(), job->GetExportDuration(), job->GetStabDuration());
  job.reset();
  QCoreApplication::processEvents();
  DecryptManager::SetInstances(nullptr, nullptr);
  FileRepair::SetCustomRepairDir(QString());
  EXPECT_EQ(finished, std::vector<bool>{true});

  JobRun run;
  const QString output = unit->GetOutputFile();
  EXPECT_TRUE(output.endsWith(".stab.mp4")) << output.toStdString();
  run.stabilised = Frames(output);
  const QStringList exports = QDir(work).entryList({"*.export.mp4"}, QDir::Files);
  EXPECT_EQ(exports.size(), 1) << exports.join(",").toStdString();
  if (!exports.isEmpty()) run.exported = Frames(work + "/" + exports.front());
  return run;
}

// The undamaged recording's run, made once for the binary.
const JobRun& Undamaged(const Layout& layout) {
  static std::map<Layout, JobRun> made;
  if (!made.count(layout)) made[layout] = Repair(Recording(layout), 0);
  return made[layout];
}

constexpr double kPi = 3.14159265358979323846;

// The band away from the poles, where pictures are compared.
cv::Mat Band(const cv::Mat& picture) {
  cv::Mat band(picture.rows, picture.cols, CV_8U, cv::Scalar(0));
  band.rowRange(picture.rows / 6, picture.rows * 5 / 6).setTo(255);
  return band;
}

// Where a damaged export's picture shows what the undamaged export's
// picture shows: outside it the decoder concealed or copied.
cv::Mat Whole(const cv::Mat& picture, const cv::Mat& undamaged) {
  cv::Mat diff, grey, whole;
  cv::absdiff(picture, undamaged, diff);
  cv::cvtColor(diff, grey, cv::COLOR_BGR2GRAY);
  cv::threshold(grey, whole, 16, 255, cv::THRESH_BINARY_INV);
  cv::erode(whole, whole, cv::getStructuringElement(cv::MORPH_RECT, {9, 9}));
  return whole & Band(picture);
}

// A mask of an exported picture carried into its stabilised picture, which
// is the exported one turned by `applied`.
cv::Mat Carried(const cv::Mat& mask, const Eigen::Matrix3d& applied) {
  cv::Mat mapX(mask.rows, mask.cols, CV_32F), mapY(mask.rows, mask.cols, CV_32F);
  for (int y = 0; y < mask.rows; ++y) {
    for (int x = 0; x < mask.cols; ++x) {
      const Eigen::Vector3d d = applied.transpose() * ExportDirection(x, y, mask.cols, mask.rows);
      double lon = std::atan2(d.y(), d.x());
      if (lon < 0) lon += 2 * kPi;
      const double colat = std::acos(std::max(-1.0, std::min(1.0, d.z())));
      mapX.at<float>(y, x) = static_cast<float>(lon * mask.cols / (2 * kPi) - 0.5);
      mapY.at<float>(y, x) = static_cast<float>(colat * mask.rows / kPi - 0.5);
    }
  }
  cv::Mat out;
  cv::remap(mask, out, mapX, mapY, cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
  return out;
}

// A picture the export held: the one before it again.
bool Held(const cv::Mat& before, const cv::Mat& picture) { return cv::PSNR(before, picture) > 35; }

// What is left of the camera's turn from one stabilised picture to the
// next, measured where both show the scene whole.
struct Residual {
  struct Largest {
    double degrees = 0;
    int at = -1;  // the picture it ends at
    void Take(double jump, int k) {
      if (jump > degrees) degrees = jump, at = k;
    }
  };
  double mean = 0;    // degrees a picture
  Largest any;        // the largest jump between two pictures measured
  Largest whole;      // ... between two pictures that show the scene whole
  Largest concealed;  // ... from or to a picture concealed in part
  int measured = 0;   // pictures that show enough of the scene whole
};

Residual LeftOfTheTurn(const JobRun& damaged, const JobRun& undamaged) {
  const int n = static_cast<int>(damaged.exported.size());
  Residual r;
  int shown = 0;  // the instant the exported picture shows
  int last = -1;  // the last picture measured
  cv::Mat lastWhole;
  bool lastWholePicture = false;
  for (int k = 0; k < n; ++k) {
    if (k > 0 && !Held(damaged.exported[k - 1], damaged.exported[k])) shown = k;
    Eigen::Matrix3d applied;
    if (!testing::RotationBetween(damaged.exported[k], damaged.stabilised[k], ExportDirection, cv::Mat(), applied)) {
      ADD_FAILURE() << "picture " << k << " is not its export turned";
      continue;
    }
    const cv::Mat whole = Carried(Whole(damaged.exported[k], undamaged.exported[shown]), applied);
    const int showing = cv::countNonZero(whole);
    if (showing < whole.total() / 6) continue;
    ++r.measured;
    // Whole where nearly all of the band shows the scene (a lens concealed
    // leaves about half of it).
    const bool wholePicture = showing >= 0.9 * cv::countNonZero(Band(whole));
    if (last >= 0) {
      Eigen::Matrix3d turn;
      if (!testing::RotationBetween(damaged.stabilised[last], damaged.stabilised[k], ExportDirection,
                                    whole & lastWhole, turn)) {
        ADD_FAILURE() << "pictures " << last << " and " << k << " share too little of the scene";
      } else {
        const double jump = testing::Degrees(turn);
        r.mean += jump;
        r.any.Take(jump, k);
        (wholePicture && lastWholePicture ? r.whole : r.concealed).Take(jump, k);
      }
    }
    last = k;
    lastWhole = whole;
    lastWholePicture = wholePicture;
  }
  r.mean /= std::max(1, r.measured - 1);
  return r;
}

// The instant each lens's half of an exported picture shows, where it is
// whole: the undamaged export's picture it matches best.
void ExpectBothLensesOfOneInstant(const JobRun& damaged, const JobRun& undamaged) {
  const cv::Mat& first = damaged.exported.front();
  const int w = first.cols, h = first.rows;
  const cv::Rect middle(w * 3 / 10, h / 6, w * 4 / 10, h * 4 / 6);
  const cv::Rect left(0, h / 6, w / 5, h * 4 / 6), right(w * 4 / 5, h / 6, w / 5, h * 4 / 6);
  const auto best = [&](const cv::Mat& picture, std::initializer_list<cv::Rect> parts, double& psnr) {
    int at = -1;
    psnr = 0;
    for (size_t j = 0; j < undamaged.exported.size(); ++j) {
      double sum = 0;
      for (const cv::Rect& part : parts) sum += cv::PSNR(picture(part), undamaged.exported[j](part));
      if (sum / parts.size() > psnr) psnr = sum / parts.size(), at = static_cast<int>(j);
    }
    return at;
  };
  int checked = 0;
  for (size_t k = 0; k < damaged.exported.size(); ++k) {
    double psnrMiddle = 0, psnrSides = 0;
    const int middleAt = best(damaged.exported[k], {middle}, psnrMiddle);
    const int sidesAt = best(damaged.exported[k], {left, right}, psnrSides);
    if (psnrMiddle < 30 || psnrSides < 30) continue;
    ++checked;
    EXPECT_EQ(middleAt, sidesAt) << "picture " << k << ": one lens from picture " << middleAt << ", the other from "
                                 << sidesAt;
  }
  EXPECT_GT(checked, static_cast<int>(damaged.exported.size()) / 2);
}

struct Case {
  const char* name;
  Layout layout;
  int64_t hole;
  bool firstLensOnly;
};

class RepairPanoDamage : public ::testing::TestWithParam<Case> {};

TEST_P(RepairPanoDamage, TheStabilisedResultHoldsItsViewThroughTheDamage) {
  const Case& c = GetParam();
  const ShakenPanoRecording& rec = Recording(c.layout);
  ASSERT_FALSE(rec.damaged.isEmpty());
  const JobRun& undamaged = Undamaged(c.layout);
  ASSERT_EQ(undamaged.exported.size(), static_cast<size_t>(kFrames));
  const JobRun damaged = Repair(rec, c.hole, c.firstLensOnly);
  ASSERT_EQ(damaged.exported.size(), static_cast<size_t>(kFrames));
  ASSERT_EQ(damaged.stabilised.size(), static_cast<size_t>(kFrames));

  ExpectBothLensesOfOneInstant(damaged, undamaged);
  const Residual left = LeftOfTheTurn(damaged, undamaged);
  std::printf("%s: %.4f deg a picture left of the turn on average, %.3f at most (picture %d), %d pictures measured; "
              "%.3f at most between whole pictures (picture %d), %.3f from or to a concealed one (picture %d)\n",
              c.name, left.mean, left.any.degrees, left.any.at, left.measured, left.whole.degrees, left.whole.at,
              left.concealed.degrees, left.concealed.at);
  EXPECT_LE(left.mean, 0.03);
  EXPECT_LE(left.any.degrees, 0.3) << "at picture " << left.any.at;
  EXPECT_LE(left.whole.degrees, 0.05) << "at picture " << left.whole.at;
  EXPECT_GT(left.measured, kFrames / 2);
  // Across a concealed picture the view steps no more than between whole
  // ones: with one lens concealed the other still shows the camera's turn,
  // and a picture concealed in every lens is measured on the blocks of it
  // that the whole picture before shows. A step from or to such a picture is
  // measured on its whole part alone (a lens's half, or the blocks the
  // decoder could draw), which on the undamaged run's steps differs from the
  // measure on the whole picture by up to 0.01 degrees. Where no concealed
  // picture shows enough of the scene whole to be measured (a stretch of
  // 2 MiB, or one inside a key picture of both lens files), there is no such
  // step.
  EXPECT_LE(left.concealed.degrees, left.whole.degrees + 0.01) << "at picture " << left.concealed.at;
}

std::string Name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

// 960 x 480 at a camera's rate for the size, so that 2 MiB is a stretch of
// about a second.
constexpr Layout kOneFile{480, false, 16'000'000};
constexpr Layout kFileALens{480, true, 16'000'000};
// 1920 x 960 a lens file each, as the camera records it: the SLAM pass
// tracks the export itself (no smaller copy at this size), where a lens
// concealed on its own once gave the SLAM map the parallax it needs, and
// where its two motions, closer than the matches' agreement, blended.
constexpr Layout kFileALens1920{960, true, 25'000'000};

INSTANTIATE_TEST_SUITE_P(OneFile, RepairPanoDamage,
                         ::testing::Values(Case{"64KiB", kOneFile, 64 << 10, false},
                                           Case{"2MiB", kOneFile, 2 << 20, false}),
                         Name);

INSTANTIATE_TEST_SUITE_P(FileALens, RepairPanoDamage,
                         ::testing::Values(Case{"64KiB", kFileALens, 64 << 10, false},
                                           Case{"2MiB", kFileALens, 2 << 20, false}),
                         Name);

INSTANTIATE_TEST_SUITE_P(OneLensFileOf1920, RepairPanoDamage,
                         ::testing::Values(Case{"64KiB", kFileALens1920, 64 << 10, true},
                                           Case{"2MiB", kFileALens1920, 2 << 20, true}),
                         Name);

}  // namespace
}  // namespace repair
