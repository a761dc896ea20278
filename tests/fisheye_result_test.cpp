// A shaky one-lens fisheye recording that lost its index, through the
// window's footage view model on the real program under a private X display.
// Named as the camera names its lens files it is a two-lens unit without its
// partner, and it comes back stabilised: its card shows the stabilised
// video's size, dimensions, duration and cover, and the save gives back that
// video, every picture and its sound playing. Named as a single file it is a
// single-file unit and is never stabilised.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QTimer>
#include <cstring>
#include <memory>

#include "app_test_support.h"
#include "application.h"
#include "fisheye_scene.h"
#include "footage_view_model.h"
#include "frame_less_view.h"
#include "model/global_settings.h"
#include "model/repair_unit_list.h"
#include "model_manager.h"
#include "support/display_test_main.h"
#include "support/media_fixtures.h"
#include "support/ui_driver.h"
#include "testing/camera_recording.h"
#include "util/testing/test_env.h"

namespace {

using repair::BaseRepairUnit;
using salvora_test::UiDriver;
namespace scene = cvn::visionstab::testing;

// The clips are square, so this one number is the expected width and height of the result and
// gives the card's text 720×720.
constexpr int kSize = 720;
// Tied to the checks in Road: 90 frames must show as 00:00:03 on the card, and the saved file must
// hold 90 again.
constexpr int kFrames = 90;

struct Fixtures {
  QString dir;
  QString clip;       // the recording as the camera wrote it, before it lost its index
  QString damaged;    // the same without its index, with the camera's trailer
  QString reference;  // a healthy recording of the same camera and settings
};

// Both recordings are described here, so the damaged one and its reference share camera, size and
// lens offset. The frame count must be that of the clip passed in, since it goes into the metadata
// as total_frames.
repair::testing::CameraRecording Recording(const QString& clip, int frames) {
  repair::testing::CameraRecording recording;
  recording.width = recording.height = kSize;
  recording.camera = "Corvana SOLO X2";
  recording.keys["offset"] = extra_info::MetadataValue(scene::FisheyeOffset({kSize, kSize}));
  recording.keys["total_frames"] = repair::testing::Int32Value(frames);
  recording.clip = clip;
  return recording;
}

bool MakeFixtures(Fixtures& f) {
  f.dir = QStringLiteral(SALVORA_TEST_TMP) + "/fisheye_result";
  // Files left by a failed run must go first: QFile::copy does not overwrite, so an old card file
  // would make Road stop at its copy.
  QDir(f.dir).removeRecursively();
  for (const char* sub : {"/card", "/reference", "/saved"}) QDir().mkpath(f.dir + sub);
  f.clip = f.dir + "/clip.mp4";
  f.damaged = f.dir + "/damaged.bin";
  f.reference = f.dir + "/reference/VID_20240101_115500_00_009.mp4";
  scene::CameraPath path;
  path.frames = kFrames;
  path.panDegPerFrame = 0.4;
  path.shakeDeg = 1.5;
  scene::CameraPath short_path = path;
  // The reference takes the same camera path cut to 15 frames; path itself keeps its 90 for the
  // long clip.
  short_path.frames = 15;
  const QString reference_clip = f.dir + "/reference_clip.mp4";
  if (!scene::WriteFisheyeClip(f.clip.toStdString(), path, {kSize, kSize}) ||
      !scene::WriteFisheyeClip(reference_clip.toStdString(), short_path, {kSize, kSize}, 8))
    return false;
  repair::testing::CameraRecording damaged = Recording(f.clip, kFrames);
  damaged.damaged = true;
  return repair::testing::WriteCameraRecording(f.damaged, damaged) &&
         repair::testing::WriteCameraRecording(f.reference, Recording(reference_clip, short_path.frames));
}

// The card's size text, as the card writes it.
QString SizeText(qint64 bytes) {
  const char* units[] = {"B", "KB", "MB", "GB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  return QString::number(value, 'f', 2) + " " + units[unit];
}

// The file name is the input; type, stabilised and saved_name are what the program must make of
// it.
struct Case {
  const char* case_name;
  const char* name;
  BaseRepairUnit::Type type;
  bool stabilised;
  const char* saved_name;
};

// Drives the window from inside the running event loop. It keeps references to the window and the
// fixtures, so both must outlive it.
class FisheyeRoad {
 public:
  FisheyeRoad(FrameLessView& window, const Fixtures& fixtures)
      : window_(window), f_(fixtures), ui_(&window, QStringLiteral(SALVORA_ARTEFACT_DIR) + "/fisheye_result") {}

  void Run() {
    ASSERT_TRUE(UiDriver::WaitFor([&]() { return window_.isExposed() && window_.rootObject(); }, 60000));
    // With the default switched on, the single-file case cannot pass merely because stabilisation
    // was off in the settings.
    repair::GlobalSettings::Instance()->SetEnableStabDefault(true);
    // The suggested save names differ too: the lens-file name loses its "_00" part and its
    // extension becomes mp4, while the single-file name keeps "_00".
    const Case cases[] = {
        {"named as the camera names its lens files", "VID_20240101_120000_00_001.cvnv",
         BaseRepairUnit::Type::DualFileVideo, true, "VID_20240101_120000_001-repaired.mp4"},
        {"named as a single file", "VID_20240101_130000_00_002.mp4", BaseRepairUnit::Type::SingleFileVideo, false,
         "VID_20240101_130000_00_002-repaired.mp4"},
    };
    for (const Case& c : cases) {
      // Names the case in failure messages. A failed ASSERT inside Road returns from Road alone,
      // so the next case still runs.
      SCOPED_TRACE(c.case_name);
      Road(c);
    }
  }

 private:
  repair::FootageViewModel& Footage() { return *repair::ModelManager::Instance().GetFootageViewModel(); }

  // Compares the whole path, and gives null while no listed unit has it, which lets Road poll this
  // until the import is done.
  std::shared_ptr<BaseRepairUnit> UnitOf(const QString& path) {
    for (const auto& unit : repair::ModelManager::Instance().GetUnitList()->Units()) {
      if (unit->GetRepairInfo() && unit->GetRepairInfo()->GetFilePath() == path) return unit;
    }
    return nullptr;
  }

  // Row numbers belong to one view, pending or repaired, and a unit changes view once repaired.
  // Road therefore looks the row up again instead of keeping the pending one; -1 means the unit is
  // not in that view.
  int RowOf(const std::shared_ptr<BaseRepairUnit>& unit, bool repaired) {
    QAbstractItemModel* view = repaired ? Footage().GetSuccessRepairFileList() : Footage().GetUnSuccessRepairFileList();
    for (int row = 0; row < view->rowCount(); ++row) {
      if ((repaired ? Footage().UnitOfRepairedRow(row) : Footage().UnitOfPendingRow(row)) == unit) return row;
    }
    return -1;
  }

  // Looks for the card by its name text because the finished card of an earlier case may be listed
  // too. It polls the first eight rows for up to 15 seconds and returns null if none matches.
  QQuickItem* FinishedCard(const QString& name) {
    QQuickItem* found = nullptr;
    UiDriver::WaitFor(
        [&]() {
          for (int row = 0; row < 8 && !found; ++row) {
            QQuickItem* card = ui_.Item("finishedCard_" + QString::number(row));
            QQuickItem* label = card ? ui_.Item("cardName", card) : nullptr;
            if (label && label->property("text").toString() == name) found = card;
          }
          return found != nullptr;
        },
        15000);
    return found;
  }

  void ClosePopups() {
    for (const char* name : {"missingEndPopup", "loadingPopup", "warnPopup"}) {
      // A popup that does not exist is passed over; close is called by name through the
      // meta-object system.
      if (QObject* popup = window_.rootObject()->findChild<QObject*>(name)) QMetaObject::invokeMethod(popup, "close");
    }
    UiDriver::Settle(300);
  }

  void Road(const Case& c) {
    const QString path = f_.dir + "/card/" + c.name;
    // Both cases copy the same damaged bytes, so a difference in outcome comes from the file name.
    ASSERT_TRUE(QFile::copy(f_.damaged, path));
    Footage().addUnits({path});
    std::shared_ptr<BaseRepairUnit> unit;
    // The wait also fills unit: the lambda assigns on each poll until the lookup gives something.
    ASSERT_TRUE(UiDriver::WaitFor([&]() { return (unit = UnitOf(path)) != nullptr; }, 30000));
    UiDriver::Settle(500);
    ClosePopups();
    ASSERT_EQ(unit->GetType(), c.type);
    EXPECT_EQ(unit->GetEnableStab(), c.stabilised);

    Footage().addReferFile(RowOf(unit, false), f_.reference);
    ASSERT_EQ(unit->GetRepairInfo()->GetReferFile(), f_.reference);
    Footage().startRepair(RowOf(unit, false));
    // Failure ends the wait as well, so a failed repair is reported at once with its error code
    // and not after five minutes.
    ASSERT_TRUE(UiDriver::WaitFor(
        [&]() {
          return unit->GetStatus() == BaseRepairUnit::Status::RepairSuccess ||
                 unit->GetStatus() == BaseRepairUnit::Status::RepairFailed;
        },
        300000));
    ASSERT_EQ(unit->GetStatus(), BaseRepairUnit::Status::RepairSuccess)
        << "repair failed with " << static_cast<int>(unit->GetRepairError());
    const QString result = unit->GetOutputFile();
    ASSERT_TRUE(QFileInfo(result).isFile()) << result.toStdString();
    EXPECT_EQ(unit->GetResultExported(), c.stabilised);
    EXPECT_EQ(result.endsWith(".stab.mp4"), c.stabilised) << result.toStdString();
    // Holds for both cases: a single-file unit that is not stabilised must not report a reason for
    // it either.
    EXPECT_EQ(unit->GetStabLeftOutReason(), repair::RepairError::NoError);

    // The card tells what the result is.
    const qint64 bytes = QFileInfo(result).size();
    EXPECT_EQ(unit->GetOutputFileSize(), static_cast<qulonglong>(bytes));
    EXPECT_EQ(unit->GetOutputFileWidth(), kSize);
    EXPECT_EQ(unit->GetOutputFileHeight(), kSize);
    ASSERT_TRUE(ui_.Click(ui_.WaitItem("category_1")));
    QQuickItem* card = FinishedCard(c.name);
    ASSERT_TRUE(card);
    const auto shown = [&](const char* item) { return ui_.Item(item, card)->property("text").toString().toStdString(); };
    EXPECT_EQ(shown("cardSize"), SizeText(bytes).toStdString());
    EXPECT_EQ(shown("cardResolution"), QString("%1×%1").arg(kSize).toStdString());
    EXPECT_EQ(shown("cardDuration"), "00:00:03");
    QString cover;
    // The cover may come later than the card, so its path is polled; the last value read stays in
    // cover for the picture comparison below.
    ASSERT_TRUE(UiDriver::WaitFor(
        [&]() {
          cover = card->property("thumbnailPath").toString();
          return cover.endsWith("simple_repair_cover.jpg");
        },
        60000))
        << "the card shows no cover";
    ui_.Shot(QString("repaired_") + (c.stabilised ? "stabilised" : "rebuilt"));
    // The stabilised video carries no camera data: its cover is its first picture.
    if (c.stabilised) EXPECT_GE(salvora_test::FirstFramePsnr(cover, result), 30.0) << cover.toStdString();

    // The save gives back the result, which plays with its sound.
    const int row = RowOf(unit, true);
    const QString name = Footage().saveDefaultName(row, c.name);
    EXPECT_EQ(name.toStdString(), c.saved_name);
    const QString saved = f_.dir + "/saved/" + name;
    Footage().saveRes(row, saved);
    ASSERT_TRUE(UiDriver::WaitFor(
        [&]() {
          return unit->GetSaveStatus() == BaseRepairUnit::SaveStatus::SaveSuccess ||
                 unit->GetSaveStatus() == BaseRepairUnit::SaveStatus::SaveFailed;
        },
        30000));
    ASSERT_EQ(unit->GetSaveStatus(), BaseRepairUnit::SaveStatus::SaveSuccess)
        << "save failed with " << static_cast<int>(unit->GetSaveError()) << ": "
        << unit->GetSaveFailureReason().toStdString();
    // Equal digests mean the save changed nothing, so the playback checks on the saved file speak
    // for the repair result too.
    EXPECT_EQ(salvora_test::FileDigest(saved), salvora_test::FileDigest(result));
    QString errors;
    EXPECT_TRUE(salvora_test::DecodesCleanly(saved, &errors)) << errors.toStdString();
    EXPECT_EQ(salvora_test::CountFrames(saved), kFrames);
    const int sound = salvora_test::CountAudioFrames(f_.clip);
    // Without this, a clip with no sound would let the next check pass as 0 equal to 0.
    ASSERT_GT(sound, 0);
    EXPECT_EQ(salvora_test::CountAudioFrames(saved), sound);
    // Returns to the first category, so the next case starts from the view this one began with.
    ASSERT_TRUE(ui_.Click(ui_.WaitItem("category_0")));
  }

  FrameLessView& window_;
  const Fixtures& f_;
  UiDriver ui_;
};

TEST(FisheyeResult, AStabilisedOneLensRecordingIsShownAndSaved) {
  Fixtures fixtures;
  ASSERT_TRUE(MakeFixtures(fixtures)) << "the fixtures could not be made";
  static char name[] = "Salvora";
  char* argv[] = {name, nullptr};
  repair::StartupHooks hooks;
  hooks.on_window_shown = [&](FrameLessView& window) {
    // The zero timer lets the hook return before the long run starts from the event loop. The exit
    // call follows even when Run stops early on a failed ASSERT, so RunApplication returns and
    // failures are told by GoogleTest, not by the exit code.
    QTimer::singleShot(0, [&]() {
      FisheyeRoad(window, fixtures).Run();
      QCoreApplication::exit(0);
    });
  };
  EXPECT_EQ(repair::RunApplication(1, argv, hooks), 0);
  // After a failure the recordings and results stay on disk for inspection.
  if (!HasFailure()) QDir(fixtures.dir).removeRecursively();
}

}  // namespace

int main(int argc, char** argv) {
  // The hardware probe's worker is this executable too.
  if (argc > 1 && std::strcmp(argv[1], "HwaccelProbe") == 0) return repair::RunApplication(argc, argv);
  // Comes after the probe check, so a worker process starts neither a display nor the tests.
  if (!salvora_test::StartDisplayTest(&argc, argv)) return 1;
  return RUN_ALL_TESTS();
}
