// The main road as a user takes it, on the real program under a private X
// display: drop a damaged camera recording, add its reference, repair, watch
// the progress, save through the dialog and find a playable "-repaired" file
// with the inputs unchanged; then a reference of another codec, a cancel, a
// "cancel all" whose question stays open while a repair ends, a 360 clip
// without camera data whose stabilisation cannot be repaired, and the two lens
// files of a dual-lens camera, each given back as its own file, saved again
// into one folder without a second copy.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QQuickItem>
#include <QTimer>
#include <memory>
#include <algorithm>
#include <cstring>

#include "app_test_support.h"
#include "application.h"
#include "config_language/translation_file_manager.h"
#include "footage_view_model.h"
#include "file_repair/file_repair.h"
#include "file_repair/mp4_engine.h"
#include "frame_less_view.h"
#include "model/base_repair_unit.h"
#include "model/dual_file_video_repair_unit.h"
#include "model/repair_unit_list.h"
#include "model_manager.h"
#include "support/media_fixtures.h"
#include "support/qml_warning_catcher.h"
#include "support/ui_driver.h"
#include "support/display_test_main.h"
#include "support/held_engine.h"
#include "util/testing/test_env.h"

namespace {

using repair::BaseRepairUnit;
using salvora_test::UiDriver;
using Status = BaseRepairUnit::Status;

struct Fixtures {
  QString dir;
  int damaged_frames = 0;  // video frames of the damaged recording before it lost its index
  QString damaged;        // H.264 recording without its index
  QString reference;      // healthy H.264 recording of the same settings
  QString other_damaged;  // a second damaged recording
  QString other_codec;    // healthy H.265 recording
  QString long_damaged;   // a damaged recording whose rebuild is cancelled
  QString held_running;   // repaired while the "cancel all" question is open
  QString held_waiting;   // waits behind it, and must not start meanwhile
  QString saved;          // where the user saves the repaired file
  // A dual-lens recording: one file per lens, each lens seeing its own pictures,
  // and the two healthy lens files of an earlier recording with the camera's trailer.
  QString lens00, lens10;
  QStringList lens00_frames, lens10_frames;  // decoded pictures before the damage
  QString lens00_reference, lens10_reference;
  QString lens00_saved, lens10_saved;
  // A clip without camera data that lost its index (the window cannot tell
  // whether it holds both lenses), with a healthy reference of the same
  // settings: nothing tells how to stabilise it.
  QString unstabilisable, unstabilisable_reference;
};

// The pictures of the second lens differ from those of the first in every frame.
const char* const kSecondLensPictures = "hue=h=180,vflip";
const char* const kDualCamera = "Corvana SOLO X2";
const char* const kDualOffset = "2_1_2_3_4_5_6_40";

bool MakeDualFixtures(Fixtures& f) {
  f.lens00 = f.dir + "/card/VID_20230101_130000_00_006.cvnv";
  f.lens10 = f.dir + "/card/VID_20230101_130000_10_006.cvnv";
  f.lens00_reference = f.dir + "/reference/VID_20230101_110000_00_007.cvnv";
  f.lens10_reference = f.dir + "/reference/VID_20230101_110000_10_007.cvnv";
  f.lens00_saved = f.dir + "/saved/VID_20230101_130000_00_006-repaired.cvnv";
  f.lens10_saved = f.dir + "/saved/VID_20230101_130000_10_006-repaired.cvnv";
  using salvora_test::MakeRecording;
  if (!MakeRecording(f.lens00, "libx264", 960, 960, 8) ||
      !MakeRecording(f.lens10, "libx264", 960, 960, 8, kSecondLensPictures))
    return false;
  f.lens00_frames = salvora_test::FrameHashes(f.lens00);
  f.lens10_frames = salvora_test::FrameHashes(f.lens10);
  return !f.lens00_frames.isEmpty() && !f.lens10_frames.isEmpty() && salvora_test::DropIndex(f.lens00) &&
         salvora_test::DropIndex(f.lens10) && MakeRecording(f.lens00_reference, "libx264", 960, 960, 2) &&
         MakeRecording(f.lens10_reference, "libx264", 960, 960, 2, kSecondLensPictures) &&
         salvora_test::AppendCameraTrailer(f.lens00_reference, kDualCamera, kDualOffset) &&
         salvora_test::AppendCameraTrailer(f.lens10_reference, kDualCamera, kDualOffset);
}

bool MakeFixtures(Fixtures& f) {
  f.dir = QStringLiteral(SALVORA_TEST_TMP) + "/acceptance";
  QDir(f.dir).removeRecursively();
  QDir().mkpath(f.dir + "/card");
  QDir().mkpath(f.dir + "/reference");
  QDir().mkpath(f.dir + "/saved");
  f.damaged = f.dir + "/card/VID_20230101_120000_00_001.mp4";
  f.reference = f.dir + "/reference/VID_20230101_110000_00_002.mp4";
  f.other_damaged = f.dir + "/card/VID_20230101_121500_00_003.mp4";
  f.other_codec = f.dir + "/reference/VID_20230101_100000_00_004.mp4";
  f.long_damaged = f.dir + "/card/VID_20230101_123000_00_005.mp4";
  f.held_running = f.dir + "/card/VID_20230101_124000_00_008.mp4";
  f.held_waiting = f.dir + "/card/VID_20230101_124500_00_009.mp4";
  f.saved = f.dir + "/saved/VID_20230101_120000_00_001-repaired.mp4";
  f.unstabilisable = f.dir + "/card/clip.mp4";
  f.unstabilisable_reference = f.dir + "/reference/earlier_clip.mp4";
  using salvora_test::DropIndex;
  using salvora_test::MakeRecording;
  if (!MakeRecording(f.damaged, "libx264", 1280, 720, 30)) return false;
  f.damaged_frames = salvora_test::CountFrames(f.damaged);
  return DropIndex(f.damaged) &&
         MakeRecording(f.reference, "libx264", 1280, 720, 2) &&
         MakeRecording(f.other_damaged, "libx264", 1280, 720, 3) && DropIndex(f.other_damaged) &&
         MakeRecording(f.other_codec, "libx265", 1280, 720, 2) &&
         MakeRecording(f.long_damaged, "libx264", 1280, 720, 3) && DropIndex(f.long_damaged) &&
         MakeRecording(f.held_running, "libx264", 1280, 720, 3) && DropIndex(f.held_running) &&
         MakeRecording(f.held_waiting, "libx264", 1280, 720, 3) && DropIndex(f.held_waiting) &&
         MakeRecording(f.unstabilisable, "libx264", 1280, 720, 3) && DropIndex(f.unstabilisable) &&
         MakeRecording(f.unstabilisable_reference, "libx264", 1280, 720, 2) && MakeDualFixtures(f);
}

std::shared_ptr<BaseRepairUnit> UnitNamed(const QString& name) {
  for (const auto& unit : repair::ModelManager::Instance().GetUnitList()->Units()) {
    if (unit->GetRepairInfo() && unit->GetRepairInfo()->GetFileName() == name) return unit;
  }
  return nullptr;
}

QString Text(const char* key) { return repair::TranslationFileManager::Instance()->Str(key); }

// While it stands, the window's repairs rebuild through engines held at
// `gate`; then through the real engine again.
class HeldRebuilds {
 public:
  HeldRebuilds() : gate(std::make_shared<salvora_test::EngineGate>()) {
    repair::FileRepair::SetMp4RepairEngineFactory(
        [gate = gate] { return std::make_shared<salvora_test::HeldEngine>(gate); });
  }
  ~HeldRebuilds() {
    gate->Open();
    repair::FileRepair::SetMp4RepairEngineFactory([] { return std::make_shared<repair::Mp4Engine>(); });
  }
  HeldRebuilds(const HeldRebuilds&) = delete;
  HeldRebuilds& operator=(const HeldRebuilds&) = delete;

  const std::shared_ptr<salvora_test::EngineGate> gate;
};

class MainRoad {
 public:
  MainRoad(FrameLessView& window, const Fixtures& fixtures)
      : window_(window), f_(fixtures), ui_(&window, QStringLiteral(SALVORA_ARTEFACT_DIR) + "/acceptance") {}

  void Run() {
    ASSERT_TRUE(UiDriver::WaitFor([&]() { return window_.isExposed() && window_.rootObject(); }, 20000));
    UiDriver::Settle(1000);
    ui_.Shot("00_empty_window");
    RepairAndSave();
    OtherCodecFails();
    CancelShowsNoErrorText();
    CancelAllWhileTheQuestionIsOpen();
    StabilisationThatCannotBeRepaired();
    DualLensRecording();
    SecondDualSaveIntoTheSameFolder();
  }

 private:
  // The main area's middle, where the drop areas lie.
  QPoint DropPoint() const { return QPoint(636, 380); }

  QQuickItem* Card(const QString& name) {
    // Each card's name label holds the file name; the card is its ancestor named like a card.
    QQuickItem* found = nullptr;
    UiDriver::WaitFor(
        [&]() {
          for (int row = 0; row < 8 && !found; ++row) {
            for (const char* list : {"pendingCard_", "finishedCard_"}) {
              QQuickItem* card = ui_.Item(list + QString::number(row));
              QQuickItem* label = card ? ui_.Item("cardName", card) : nullptr;
              if (label && label->property("text").toString() == name) found = card;
            }
          }
          return found != nullptr;
        },
        15000);
    return found;
  }

  void Import(const QString& path) {
    const size_t before = repair::ModelManager::Instance().GetUnitList()->Size();
    ASSERT_TRUE(ui_.DropFiles({path}, DropPoint())) << "the window did not take the drop";
    ASSERT_TRUE(UiDriver::WaitFor(
        [&]() { return repair::ModelManager::Instance().GetUnitList()->Size() > before; }, 30000));
    UiDriver::Settle(500);
  }

  void ChooseReference(QQuickItem* card, const QString& reference) {
    QQuickItem* row = ui_.WaitItem("referRow", card);
    ASSERT_TRUE(row);
    ASSERT_TRUE(ui_.Click(ui_.Item("rowPath", row)));
    QFileDialog* dialog = ui_.WaitFileDialog("Please choose a file");
    ASSERT_TRUE(dialog) << "the reference dialog did not open";
    UiDriver::Choose(dialog, reference);
  }

  void RepairAndSave() {
    const QByteArray damaged_digest = salvora_test::FileDigest(f_.damaged);
    const QByteArray reference_digest = salvora_test::FileDigest(f_.reference);
    // Files held over the empty view turn it into a drop target.
    ui_.DragOver({f_.damaged}, DropPoint());
    QQuickItem* hint = ui_.Item("dragHint");
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->property("text").toString(), Text("main.release_add"));
    ui_.Shot("01_drag_over");
    Import(f_.damaged);
    const QString name = QFileInfo(f_.damaged).fileName();
    QQuickItem* card = Card(name);
    ASSERT_TRUE(card);
    ui_.Shot("02_dropped");

    ChooseReference(card, f_.reference);
    const auto unit = UnitNamed(name);
    ASSERT_TRUE(unit);
    ASSERT_TRUE(UiDriver::WaitFor([&]() { return unit->GetRepairInfo()->GetReferFile() == f_.reference; }, 5000));
    ui_.Shot("03_reference_added");

    ASSERT_TRUE(ui_.Click(ui_.Item("repairButton", card)));
    ASSERT_TRUE(UiDriver::WaitFor([&]() { return unit->GetStatus() != Status::UnRepair; }, 5000));
    // The card shows the progress while the container is rebuilt.
    int seen_progress = 0;
    UiDriver::WaitFor(
        [&]() {
          seen_progress = std::max(seen_progress, unit->GetRepairProgress());
          return unit->GetStatus() != Status::Repairing || seen_progress > 0;
        },
        30000);
    if (unit->GetStatus() == Status::Repairing) {
      QQuickItem* bar = ui_.Item("repairProgress", card);
      EXPECT_TRUE(bar);
      if (bar) EXPECT_GT(bar->property("value").toDouble(), 0);
      ui_.Shot("04_repairing");
    }
    EXPECT_GT(seen_progress, 0) << "no progress was shown";
    ASSERT_TRUE(UiDriver::WaitFor(
        [&]() { return unit->GetStatus() == Status::RepairSuccess || unit->GetStatus() == Status::RepairFailed; },
        120000));
    ASSERT_EQ(unit->GetStatus(), Status::RepairSuccess)
        << "repair failed with " << static_cast<int>(unit->GetRepairError());
    // The repaired footage waits in the other list.
    ASSERT_TRUE(ui_.Click(ui_.WaitItem("category_1")));
    QQuickItem* repaired = Card(name);
    ASSERT_TRUE(repaired);
    ui_.Shot("05_repaired");

    ASSERT_TRUE(ui_.Click(ui_.WaitItem("saveButton", repaired)));
    QFileDialog* dialog = ui_.WaitFileDialog("Save file");
    ASSERT_TRUE(dialog) << "the save dialog did not open";
    EXPECT_TRUE(dialog->selectedFiles().value(0).endsWith("VID_20230101_120000_00_001-repaired.mp4"))
        << dialog->selectedFiles().join(",").toStdString();
    UiDriver::Choose(dialog, f_.saved);
    ASSERT_TRUE(UiDriver::WaitFor([&]() { return unit->GetSaveStatus() == BaseRepairUnit::SaveStatus::SaveSuccess; },
                                  30000))
        << "save status " << static_cast<int>(unit->GetSaveStatus());
    ui_.Shot("06_saved");

    QString errors;
    EXPECT_TRUE(QFileInfo(f_.saved).isFile());
    EXPECT_TRUE(salvora_test::DecodesCleanly(f_.saved, &errors)) << errors.toStdString();
    // The rebuilt file holds (nearly) every frame the camera wrote.
    EXPECT_GE(salvora_test::CountFrames(f_.saved), f_.damaged_frames * 9 / 10);
    EXPECT_EQ(salvora_test::FileDigest(f_.damaged), damaged_digest);
    EXPECT_EQ(salvora_test::FileDigest(f_.reference), reference_digest);
    ExpectCover(repaired, "simple_repair_cover.jpg", f_.saved);
  }

  // The card shows the cover the thumbnail service drew, and its pixels are
  // ffmpeg's first frame of `video` scaled to the cover's size.
  void ExpectCover(QQuickItem* card, const char* file, const QString& video) {
    QString cover;
    ASSERT_TRUE(UiDriver::WaitFor(
        [&]() {
          cover = card->property("thumbnailPath").toString();
          return cover.endsWith(file);
        },
        30000))
        << "the card shows no cover";
    ui_.Shot("06b_cover");
    EXPECT_GE(salvora_test::FirstFramePsnr(cover, video), 30.0) << "cover " << cover.toStdString();
    EXPECT_FALSE(QFileInfo::exists(cover + ".tmp"));
  }

  void OtherCodecFails() {
    Import(f_.other_damaged);
    ASSERT_TRUE(ui_.Click(ui_.WaitItem("category_0")));
    const QString name = QFileInfo(f_.other_damaged).fileName();
    QQuickItem* card = Card(name);
    ASSERT_TRUE(card);
    ChooseReference(card, f_.other_codec);
    const auto unit = UnitNamed(name);
    ASSERT_TRUE(unit);
    ASSERT_TRUE(ui_.Click(ui_.WaitItem("repairButton", card)));
    ASSERT_TRUE(UiDriver::WaitFor(
        [&]() { return unit->GetStatus() == Status::RepairFailed || unit->GetStatus() == Status::RepairSuccess; },
        120000));
    ASSERT_EQ(unit->GetStatus(), Status::RepairFailed);
    QQuickItem* text = ui_.WaitItem("failText", Card(name));
    ASSERT_TRUE(text) << "no failure text";
    const QString key = repair::GetRepairErrorType(static_cast<int>(unit->GetRepairError()));
    EXPECT_EQ(text->property("text").toString(), Text("footageitem.repair_fail") + ", " + Text(key.toUtf8()));
    EXPECT_NE(Text(key.toUtf8()), key) << "the error has no text";
    ui_.Shot("07_other_codec_failed");
  }

  void CancelShowsNoErrorText() {
    const HeldRebuilds held;
    Import(f_.long_damaged);
    const QString name = QFileInfo(f_.long_damaged).fileName();
    QQuickItem* card = Card(name);
    ASSERT_TRUE(card);
    ChooseReference(card, f_.reference);
    const auto unit = UnitNamed(name);
    ASSERT_TRUE(unit);
    ASSERT_TRUE(ui_.Click(ui_.WaitItem("repairButton", card)));
    QQuickItem* cancel = ui_.WaitItem("cancelRepairButton", card, 5000);
    ASSERT_TRUE(cancel) << "no cancel button while repairing";
    ASSERT_TRUE(held.gate->WaitHeld(20000)) << "the rebuild did not begin";
    ASSERT_TRUE(ui_.Click(cancel));
    ui_.Shot("08_cancelling");
    ASSERT_TRUE(UiDriver::WaitFor([&]() { return unit->GetStatus() == Status::RepairFailed; }, 60000));
    EXPECT_EQ(static_cast<int>(unit->GetRepairError()), 4);
    UiDriver::Settle(500);
    EXPECT_EQ(ui_.Item("failText", card), nullptr);
    QQuickItem* button = ui_.Item("repairButton", card);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->property("text").toString(), Text("footageitem.re_repair"));
    ui_.Shot("09_cancelled");
    QFile::remove(f_.long_damaged);
  }

  // Two repairs, the second waiting behind the first; "cancel all" asks, and
  // while it asks the first ends: it stays repaired, the second does not
  // start, and the answer cancels only what is left.
  void CancelAllWhileTheQuestionIsOpen() {
    const HeldRebuilds held;
    ASSERT_TRUE(ui_.Click(ui_.WaitItem("category_0")));
    Import(f_.held_running);
    Import(f_.held_waiting);
    const QString running_name = QFileInfo(f_.held_running).fileName();
    const QString waiting_name = QFileInfo(f_.held_waiting).fileName();
    for (const QString& name : {running_name, waiting_name}) {
      QQuickItem* card = Card(name);
      ASSERT_TRUE(card);
      ChooseReference(card, f_.reference);
    }
    const auto running = UnitNamed(running_name);
    const auto waiting = UnitNamed(waiting_name);
    ASSERT_TRUE(running && waiting);
    ASSERT_TRUE(UiDriver::WaitFor([&]() { return !waiting->GetRepairInfo()->GetReferFile().isEmpty(); }, 5000));
    ASSERT_TRUE(ui_.Click(ui_.WaitItem("repairButton", Card(running_name))));
    ASSERT_TRUE(ui_.Click(ui_.WaitItem("repairButton", Card(waiting_name))));
    ASSERT_EQ(running->GetStatus(), Status::Repairing);
    ASSERT_EQ(waiting->GetStatus(), Status::WaitRepair);
    ASSERT_TRUE(ui_.Click(ui_.WaitItem("pendingCancelAll")));
    QQuickItem* accent = ui_.WaitItem("confirmAccent", nullptr, 5000);
    ASSERT_TRUE(accent) << "no question before cancelling all";
    ASSERT_EQ(running->GetStatus(), Status::Repairing) << "the repair ended before the question opened";
    ui_.Shot("09a_cancel_all_asks");
    held.gate->Open();
    ASSERT_TRUE(UiDriver::WaitFor(
        [&]() { return running->GetStatus() == Status::RepairSuccess || running->GetStatus() == Status::RepairFailed; },
        120000));
    UiDriver::Settle(1000);
    EXPECT_EQ(running->GetStatus(), Status::RepairSuccess);
    EXPECT_EQ(waiting->GetStatus(), Status::WaitRepair) << "a waiting repair started under the question";
    // What the question says is what the answer does.
    QObject* confirm = window_.rootObject()->findChild<QObject*>("confirmPopup");
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->property("bodyText").toString(), Text("popup.close_repair_all.unrepair_not_repair"));
    EXPECT_TRUE(confirm->property("visible").toBool());
    ui_.Shot("09b_repair_ended_under_the_question");
    ASSERT_TRUE(ui_.Click(ui_.Item("confirmAccent")));
    UiDriver::Settle(500);
    EXPECT_EQ(running->GetStatus(), Status::RepairSuccess);
    EXPECT_EQ(waiting->GetStatus(), Status::UnRepair);
    EXPECT_EQ(repair::ModelManager::Instance().GetFootageViewModel()->GetRepairingNum(), 0);
    // The repaired one shows in the finished list; the other waits for the user.
    ASSERT_TRUE(ui_.Click(ui_.WaitItem("category_1")));
    EXPECT_TRUE(Card(running_name));
    ASSERT_TRUE(ui_.Click(ui_.WaitItem("category_0")));
    QQuickItem* left = Card(waiting_name);
    ASSERT_TRUE(left);
    QQuickItem* button = ui_.WaitItem("repairButton", left);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->property("text").toString(), Text("footageitem.repair"));
    ui_.Shot("09c_cancelled_what_was_left");
  }

  // A clip without an index whose footage nothing can stabilise, repaired with
  // the stabilisation box ticked: the rebuilt recording is the result, the
  // card says the stabilisation was left out and why, and shows the rebuilt
  // recording's cover.
  void StabilisationThatCannotBeRepaired() {
    ASSERT_TRUE(ui_.Click(ui_.WaitItem("category_0")));
    Import(f_.unstabilisable);
    // Not known as a camera's recording: the window asks whether the other lens is missing.
    if (QQuickItem* ok = ui_.WaitItem("missingEndOk", nullptr, 3000)) ASSERT_TRUE(ui_.Click(ok));
    UiDriver::Settle(400);
    const QString name = QFileInfo(f_.unstabilisable).fileName();
    QQuickItem* card = Card(name);
    ASSERT_TRUE(card);
    const auto unit = UnitNamed(name);
    ASSERT_TRUE(unit);
    QQuickItem* box = ui_.WaitItem("stabCheckBox", card);
    ASSERT_TRUE(box) << "the stabilisation box is not offered";
    EXPECT_TRUE(box->property("checked").toBool());
    ChooseReference(card, f_.unstabilisable_reference);
    ASSERT_TRUE(UiDriver::WaitFor(
        [&]() { return unit->GetRepairInfo()->GetReferFile() == f_.unstabilisable_reference; }, 5000));
    ui_.Shot("10a_unstabilisable_ticked");
    ASSERT_TRUE(ui_.Click(ui_.WaitItem("repairButton", card)));
    ASSERT_TRUE(UiDriver::WaitFor(
        [&]() { return unit->GetStatus() == Status::RepairSuccess || unit->GetStatus() == Status::RepairFailed; },
        120000));
    ASSERT_EQ(unit->GetStatus(), Status::RepairSuccess)
        << "repair failed with " << static_cast<int>(unit->GetRepairError());
    EXPECT_TRUE(unit->GetEnableStab());
    EXPECT_FALSE(unit->GetResultExported());
    EXPECT_EQ(unit->GetOutputFile(), unit->GetRepairInfo()->GetOutputFile());
    ASSERT_TRUE(ui_.Click(ui_.WaitItem("category_1")));
    QQuickItem* repaired = Card(name);
    ASSERT_TRUE(repaired);
    QQuickItem* note = ui_.WaitItem("leftOutText", repaired);
    ASSERT_TRUE(note) << "the card does not say the stabilisation was left out";
    EXPECT_EQ(note->property("text").toString(),
              Text("footageitem.stab_left_out") + ", " + Text("repair.stab_not_available"));
    ui_.Shot("10b_unstabilisable_repaired");
    ExpectCover(repaired, "simple_repair_cover.jpg", unit->GetOutputFile());
    QString errors;
    EXPECT_TRUE(salvora_test::DecodesCleanly(unit->GetOutputFile(), &errors)) << errors.toStdString();
  }

  // Both lens files dropped together become one card; the second lens's
  // reference comes along with the first; the repair gives back both lens
  // files, each saved under its own name, playing the pictures of its own lens.
  void DualLensRecording() {
    ASSERT_TRUE(ui_.Click(ui_.WaitItem("category_0")));
    const auto list = repair::ModelManager::Instance().GetUnitList();
    const size_t before = list->Size();
    ASSERT_TRUE(ui_.DropFiles({f_.lens00, f_.lens10}, DropPoint())) << "the window did not take the drop";
    ASSERT_TRUE(UiDriver::WaitFor([&]() { return list->Size() > before; }, 30000));
    UiDriver::Settle(800);
    EXPECT_EQ(list->Size(), before + 1) << "the two lens files were not paired";
    const QString name = QFileInfo(f_.lens00).fileName();
    QQuickItem* card = Card(name);
    ASSERT_TRUE(card);
    const auto unit = std::dynamic_pointer_cast<repair::DualFileVideoRepairUnit>(UnitNamed(name));
    ASSERT_TRUE(unit);
    ASSERT_TRUE(unit->GetDualRepairInfo());
    EXPECT_EQ(unit->GetDualRepairInfo()->GetFilePath(), f_.lens10);
    ui_.Shot("10_dual_dropped");

    ChooseReference(card, f_.lens00_reference);
    ASSERT_TRUE(UiDriver::WaitFor(
        [&]() {
          return unit->GetRepairInfo()->GetReferFile() == f_.lens00_reference && unit->GetDualRepairInfo() &&
                 unit->GetDualRepairInfo()->GetReferFile() == f_.lens10_reference;
        },
        5000))
        << "the second lens's reference did not come along";
    ui_.Shot("11_dual_references");

    ASSERT_TRUE(ui_.Click(ui_.WaitItem("repairButton", card)));
    ASSERT_TRUE(UiDriver::WaitFor(
        [&]() { return unit->GetStatus() == Status::RepairSuccess || unit->GetStatus() == Status::RepairFailed; },
        180000));
    ASSERT_EQ(unit->GetStatus(), Status::RepairSuccess)
        << "repair failed with " << static_cast<int>(unit->GetRepairError());
    ASSERT_TRUE(ui_.Click(ui_.WaitItem("category_1")));
    QQuickItem* repaired = Card(name);
    ASSERT_TRUE(repaired);
    ASSERT_TRUE(ui_.Click(ui_.WaitItem("saveButton", repaired)));
    QFileDialog* dialog = ui_.WaitFileDialog("Save file");
    ASSERT_TRUE(dialog) << "the save dialog did not open";
    EXPECT_TRUE(dialog->selectedFiles().value(0).endsWith(QFileInfo(f_.lens00_saved).fileName()))
        << dialog->selectedFiles().join(",").toStdString();
    UiDriver::Choose(dialog, f_.lens00_saved);
    ASSERT_TRUE(UiDriver::WaitFor([&]() { return unit->GetSaveStatus() == BaseRepairUnit::SaveStatus::SaveSuccess; },
                                  30000))
        << "save status " << static_cast<int>(unit->GetSaveStatus());
    ui_.Shot("12_dual_saved");

    const struct {
      const QString& saved;
      const QStringList& own;
      const QStringList& other;
    } lenses[] = {{f_.lens00_saved, f_.lens00_frames, f_.lens10_frames},
                  {f_.lens10_saved, f_.lens10_frames, f_.lens00_frames}};
    for (const auto& lens : lenses) {
      SCOPED_TRACE(lens.saved.toStdString());
      ASSERT_TRUE(QFileInfo(lens.saved).isFile());
      QString errors;
      EXPECT_TRUE(salvora_test::DecodesCleanly(lens.saved, &errors)) << errors.toStdString();
      const QStringList frames = salvora_test::FrameHashes(lens.saved);
      EXPECT_GE(frames.size(), lens.own.size() * 9 / 10);
      int own = 0, other = 0;
      for (const QString& frame : frames) {
        own += lens.own.contains(frame);
        other += lens.other.contains(frame);
      }
      EXPECT_EQ(own, frames.size()) << "pictures that the lens never recorded";
      EXPECT_EQ(other, 0) << "pictures of the other lens";
    }
  }

  // "Save all" into the folder that holds the pair already: the pair is saved
  // again in its place, not copied a second time; each lens file keeps its
  // own name and pictures.
  void SecondDualSaveIntoTheSameFolder() {
    const QString name = QFileInfo(f_.lens00).fileName();
    const auto unit = UnitNamed(name);
    ASSERT_TRUE(unit);
    ASSERT_TRUE(ui_.Click(ui_.WaitItem("category_1")));
    ASSERT_TRUE(ui_.Click(ui_.WaitItem("saveAll")));
    QFileDialog* dialog = ui_.WaitFileDialog("Save all");
    ASSERT_TRUE(dialog) << "the folder dialog did not open";
    UiDriver::Choose(dialog, QFileInfo(f_.lens00_saved).absolutePath());
    ASSERT_TRUE(UiDriver::WaitFor(
        [&]() { return repair::ModelManager::Instance().GetFootageViewModel()->GetSavingNum() == 0 &&
                       unit->GetSaveStatus() != BaseRepairUnit::SaveStatus::Saving; },
        60000));
    EXPECT_EQ(unit->GetSaveStatus(), BaseRepairUnit::SaveStatus::SaveSuccess);
    ui_.Shot("13_dual_saved_again");
    EXPECT_EQ(unit->GetSavedFiles(), (QStringList{f_.lens00_saved, f_.lens10_saved}));
    const QString folder = QFileInfo(f_.lens00_saved).absolutePath();
    EXPECT_EQ(QDir(folder).entryList({"VID_20230101_130000_*"}, QDir::Files, QDir::Name),
              (QStringList{QFileInfo(f_.lens00_saved).fileName(), QFileInfo(f_.lens10_saved).fileName()}));
    const struct {
      const QString& saved;
      const QStringList& own;
    } lenses[] = {{f_.lens00_saved, f_.lens00_frames}, {f_.lens10_saved, f_.lens10_frames}};
    for (const auto& lens : lenses) {
      SCOPED_TRACE(lens.saved.toStdString());
      ASSERT_TRUE(QFileInfo(lens.saved).isFile());
      const QStringList frames = salvora_test::FrameHashes(lens.saved);
      EXPECT_GE(frames.size(), lens.own.size() * 9 / 10);
      int own = 0;
      for (const QString& frame : frames) own += lens.own.contains(frame);
      EXPECT_EQ(own, frames.size()) << "pictures that the lens never recorded";
    }
  }

  FrameLessView& window_;
  const Fixtures& f_;
  UiDriver ui_;
};

TEST(Acceptance, RepairThroughTheWindow) {
  Fixtures fixtures;
  ASSERT_TRUE(MakeFixtures(fixtures)) << "the ffmpeg tool could not make the recordings";
  static char name[] = "Salvora";
  char* argv[] = {name, nullptr};
  std::unique_ptr<salvora_test::QmlWarningCatcher> catcher;
  repair::StartupHooks hooks;
  hooks.on_window_shown = [&](FrameLessView& window) {
    // Installed after the program's own handler, to which it passes everything on.
    catcher = std::make_unique<salvora_test::QmlWarningCatcher>();
    catcher->Clear();
    QTimer::singleShot(0, [&]() {
      MainRoad(window, fixtures).Run();
      QStringList qml_warnings;
      for (const QString& warning : catcher->Warnings())
        if (warning.contains("qrc:/qml/")) qml_warnings << warning;
      EXPECT_EQ(qml_warnings, QStringList());
      QCoreApplication::exit(0);
    });
  };
  EXPECT_EQ(repair::RunApplication(1, argv, hooks), 0);
  catcher.reset();
  // The recordings take some gigabytes; a failed run keeps them to look at.
  if (!HasFailure()) QDir(fixtures.dir).removeRecursively();
}

}  // namespace

int main(int argc, char** argv) {
  // The hardware probe's worker is this executable too.
  if (argc > 1 && std::strcmp(argv[1], "HwaccelProbe") == 0) return repair::RunApplication(argc, argv);
  if (!salvora_test::StartDisplayTest(&argc, argv)) return 1;
  return RUN_ALL_TESTS();
}
