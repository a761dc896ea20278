// The QML interface with the program's real context under a private X display:
// every bundled QML file loads without a warning, the main window and each
// popup show, the cards render in every state, and every text key has a text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLineEdit>
#include <QRawFont>
#include <QMessageBox>
#include <QTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <algorithm>
#include <memory>

#include "app_test_support.h"
#include "config_language/translation_file_manager.h"
#include "footage_view_model.h"
#include "frame_less_view.h"
#include "hot_reloader.h"
#include "app_constants.h"
#include "log_file.h"
#include "model/dual_file_video_repair_unit.h"
#include "model/repair_error.h"
#include "model/repair_unit_list.h"
#include "model/single_file_video_repair_unit.h"
#include "Source/camera_name.h"
#include "model_manager.h"
#include "setting_view_model.h"
#include "res/resource_bundle.h"
#include "support/qml_warning_catcher.h"
#include "support/ui_driver.h"
#include "support/display_test_main.h"
#include "util/path_util.h"
#include "util/testing/test_env.h"

namespace {

using repair::BaseRepairUnit;

// One window with the real application context for the whole test program.
class InterfaceEnvironment : public ::testing::Environment {
 public:
  // The steps depend on their order. The translations are loaded and their QML singleton
  // registered before any page can import it. The view must exist before the model manager starts,
  // since Init is given the view's root context. No page is loaded here; LoadMainWindow does that
  // later, when every context property is in place.
  void SetUp() override {
    repair::TranslationFileManager::Instance()->LoadLanguageFile();
    repair::RegisterTranslationSingleton();
    view = std::make_unique<FrameLessView>();
    // A log of an earlier day, which the cache row counts.
    salvora_test::WriteBytes(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                                 "/log/2020_01_01.log",
                             QByteArray(2048, 'l'));
    // TheCacheRowCountsTheRepairFiles builds this same path by hand to put files into the folder,
    // so a change here has to be made there too.
    const QString tmp = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/tmp";
    repair::ModelManager::Instance().Init(view->rootContext(), tmp, repair::PathUtil::GetProgramDataDir(),
                                          repair::OpenDailyLogFile());
    // Set before the first setSource: a binding that names FrameLessView while the property is
    // still absent would raise a reference error, which the warning catcher would report.
    view->rootContext()->setContextProperty("FrameLessView", view.get());
    // A fixed size keeps the shots comparable and the hard-coded points valid, such as the drop
    // point (636, 380) used further down.
    view->resize(1100, 700);
  }
  // The view goes between Shutdown and Release: its pages may still read the models while they are
  // torn down, so the models are let go only when no page is left.
  void TearDown() override {
    repair::ModelManager::Instance().Shutdown();
    view.reset();
    repair::ModelManager::Instance().Release();
  }
  // Static, so that the free function Find and each fixture can reach the one window. TearDown has
  // to empty it: it would otherwise be destroyed after main has returned, when the QApplication it
  // needs no longer exists.
  static std::unique_ptr<FrameLessView> view;
};
std::unique_ptr<FrameLessView> InterfaceEnvironment::view;

// Makes the folder on each call, because saving an image does not create missing folders and would
// just return false.
QString ArtefactPath(const QString& name) {
  const QString dir = QStringLiteral(SALVORA_ARTEFACT_DIR) + "/qml";
  QDir().mkpath(dir);
  return dir + "/" + name;
}

// The condition never holds, so the wait runs for its full length. It serves animations, timers
// and delayed bindings that have no single state to wait for; where there is such a state, the
// tests call WaitFor with a condition instead.
void Settle(int ms = 300) {
  repair::testing::WaitFor([]() { return false; }, ms);
}

// Searches by objectName through the whole QObject tree below the root object, so popups are found
// although they are not visual children. The result is null while no page is loaded, and also for
// an unknown name.
QObject* Find(const char* name) {
  QObject* root = InterfaceEnvironment::view->rootObject();
  return root ? root->findChild<QObject*>(name) : nullptr;
}

// GoogleTest builds a new fixture object for each test, but the window, the models and the unit
// list behind it are shared. A test therefore has to leave the tab, the settings and the list as
// the next one expects them.
class QmlInterfaceTest : public ::testing::Test {
 protected:
  FrameLessView& view() { return *InterfaceEnvironment::view; }

  // Each test that needs the window calls this, so a test can also be run alone. The first call
  // loads and shows the page; later calls find the status Ready and return at once, keeping
  // whatever state the page is in.
  void LoadMainWindow() {
    if (view().status() == QQuickView::Ready) return;
    view().setSource(QUrl("qrc:/qml/MainWindow.qml"));
    view().show();
    Settle(800);
  }

  // A new catcher for each test. It may already hold warnings from the page load, so tests call
  // Clear right before the step they judge.
  salvora_test::QmlWarningCatcher catcher_;
};

// Stands first so that the page is really loaded inside this test. Once the view is Ready,
// LoadMainWindow returns early and there would be no load left whose warnings could be seen.
TEST_F(QmlInterfaceTest, MainWindowLoadsWithoutWarnings) {
  catcher_.Clear();
  LoadMainWindow();
  ASSERT_EQ(view().status(), QQuickView::Ready);
  EXPECT_EQ(catcher_.Warnings(), QStringList());
  EXPECT_TRUE(view().grabWindow().save(ArtefactPath("main_window_empty.png")));
}

// Walks the files compiled into the program, creates an object from each and gives it a short time
// in the window's scene. The warnings are compared per file, so a failure names the file it
// belongs to.
TEST_F(QmlInterfaceTest, EveryBundledQmlFileLoadsWithoutWarnings) {
  LoadMainWindow();
  // The common visual parent for the objects under test. It lives on the stack and is a child of
  // the window's content item, which it leaves again when the test ends.
  QQuickItem holder(view().contentItem());
  QDirIterator files(":/qml", {"*.qml"}, QDir::Files, QDirIterator::Subdirectories);
  int loaded = 0;
  while (files.hasNext()) {
    const QString path = files.next();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A singleton is made by the engine when a document uses it, not from a component, so these
    // files are skipped and do not count towards the number loaded.
    if (file.readAll().contains("pragma Singleton")) continue;
    catcher_.Clear();
    // The iterator gives resource paths such as ":/qml/MainWindow.qml"; with "qrc" in front this
    // becomes the URL "qrc:/qml/MainWindow.qml", against which the file's relative imports
    // resolve.
    QQmlComponent component(view().engine(), QUrl("qrc" + path));
    QObject* object = component.create(view().rootContext());
    ASSERT_TRUE(object) << path.toStdString() << ": " << component.errorString().toStdString();
    // An item takes part in a window's scene only through a visual parent. This call passes on no
    // ownership, so the object still has to be deleted below. Objects that are not items, such as
    // popups, are just created.
    if (auto* item = qobject_cast<QQuickItem*>(object)) item->setParentItem(&holder);
    // Gives timers and delayed bindings the chance to warn while the object is still alive.
    Settle(50);
    EXPECT_EQ(catcher_.Warnings(), QStringList()) << path.toStdString();
    delete object;
    ++loaded;
  }
  // A lower bound, so that a moved or empty resource folder is noticed: the loop would then run
  // zero times and the test would pass without having loaded anything.
  EXPECT_GE(loaded, 40);
}

// Each row names a popup, the property that selects its variant and the value for it. A null
// property means the popup has one form, and the value then serves only the shot's name, as in
// "popup_aboutPopup_0.png".
TEST_F(QmlInterfaceTest, EveryPopupOpensWithoutWarnings) {
  LoadMainWindow();
  const struct {
    const char* name;
    const char* property;
    int value;
  } popups[] = {
      {"confirmPopup", "popupType", 0}, {"confirmPopup", "popupType", 3}, {"warnPopup", "popupType", 0},
      {"warnPopup", "popupType", 2},    {"fileTipPopup", nullptr, 0},     {"anotherFileTipPopup", "popupType", 0},
      {"anotherFileTipPopup", "popupType", 1}, {"missingEndPopup", nullptr, 0}, {"loadingPopup", nullptr, 0},
      {"aboutPopup", nullptr, 0},       {"restartPopup", nullptr, 0},     {"saveExitWarn", nullptr, 0},
      {"repairExitWarn", nullptr, 0},   {"settingsPopup", nullptr, 0},    {"unsavedWarn", "restart", 0},
      {"unsavedWarn", "restart", 1},
  };
  for (const auto& popup : popups) {
    QObject* object = Find(popup.name);
    ASSERT_TRUE(object) << popup.name;
    catcher_.Clear();
    // The variant is set before the popup opens, so the content is laid out for it from the start
    // and warnings of that variant fall into this round.
    if (popup.property) object->setProperty(popup.property, popup.value);
    QMetaObject::invokeMethod(object, "open");
    Settle(400);
    EXPECT_TRUE(object->property("visible").toBool()) << popup.name;
    EXPECT_EQ(catcher_.Warnings(), QStringList()) << popup.name;
    view().grabWindow().save(
        ArtefactPath(QString("popup_%1_%2.png").arg(popup.name).arg(popup.value)));
    QMetaObject::invokeMethod(object, "close");
    // Lets the popup finish closing; the next one would otherwise share its shot, and late
    // warnings would be counted against the wrong popup.
    Settle(300);
  }
}

// Fills the real unit list by hand and sets the states directly, so no repair runs and none of the
// named files has to exist. It takes one shot of the pending tab and one of the finished tab, then
// empties the list for the tests that follow.
TEST_F(QmlInterfaceTest, CardsRenderInEveryState) {
  LoadMainWindow();
  auto list = repair::ModelManager::Instance().GetUnitList();
  auto make = [](const QString& name, const QString& refer) {
    auto info = std::make_shared<repair::RepairFileInfo>();
    info->SetDir("/media/card/DCIM");
    info->SetFileName(name);
    info->SetReferFile(refer);
    info->SetWidth(3840);
    info->SetHeight(1920);
    info->SetDuration(95);
    info->SetFileSize(123456789);
    return info;
  };
  catcher_.Clear();
  auto waiting = std::make_shared<repair::SingleFileVideoRepairUnit>(make("VID_20230101_120000_00_001.mp4", ""));
  auto repairing = std::make_shared<repair::SingleFileVideoRepairUnit>(
      make("VID_20230101_120000_00_002.mp4", "/media/ref/VID_20230101_090000_00_010.mp4"));
  auto failed = std::make_shared<repair::DualFileVideoRepairUnit>(
      make("VID_20230101_120000_00_003.cvnv", "/media/ref/VID_20230101_090000_00_011.cvnv"),
      make("VID_20230101_120000_10_003.cvnv", "/media/ref/VID_20230101_090000_10_011.cvnv"));
  // A dual unit may have no second file: the second record is null here, and the unit keeps the
  // status it was built with.
  auto unknown = std::make_shared<repair::DualFileVideoRepairUnit>(make("clip.mp4", ""), nullptr);
  for (const auto& unit : std::vector<std::shared_ptr<BaseRepairUnit>>{waiting, repairing, failed, unknown})
    list->AddUnit(unit);
  waiting->SetStatus(BaseRepairUnit::Status::WaitRepair);
  repairing->SetStatus(BaseRepairUnit::Status::Repairing);
  repairing->SetRepairProgress(42);
  // The error is set before the status, so the card already has its reason when it turns to
  // failed.
  failed->SetRepairError(repair::RepairError::RealRepairFail);
  failed->SetStatus(BaseRepairUnit::Status::RepairFailed);
  Settle(800);
  EXPECT_EQ(catcher_.Warnings(), QStringList());
  EXPECT_TRUE(view().grabWindow().save(ArtefactPath("cards_pending.png")));

  auto saving = std::make_shared<repair::SingleFileVideoRepairUnit>(make("VID_20230101_120000_00_005.mp4", "/r.mp4"));
  auto saved = std::make_shared<repair::SingleFileVideoRepairUnit>(make("VID_20230101_120000_00_006.mp4", "/r.mp4"));
  list->AddUnit(saving);
  list->AddUnit(saved);
  // The output's figures and the completion time are filled in first. The status comes last
  // because RepairSuccess is what makes the row a finished one, whose card shows those figures.
  for (const auto& unit : {saving, saved}) {
    unit->SetOutputFileSize(120000000);
    unit->SetOutputFileWidth(3840);
    unit->SetOutputFileHeight(1920);
    unit->SetOutputFileDuration(95);
    unit->SetRepairCompleteTime(unit == saving ? "2023-01-01 10:00:00" : "2023-01-01 11:00:00");
    unit->SetStatus(BaseRepairUnit::Status::RepairSuccess);
  }
  saving->SetSaveStatus(BaseRepairUnit::SaveStatus::Saving);
  saving->SetSaveProgress(63);
  saved->SetSaveStatus(BaseRepairUnit::SaveStatus::SaveSuccess);
  // The result of this expression is not used; the && only keeps updateCounts from being called
  // when there is no category_1 item.
  Find("category_1") && QMetaObject::invokeMethod(view().rootObject(), "updateCounts");
  view().rootObject()->setProperty("currentTab", 1);
  Settle(800);
  EXPECT_EQ(catcher_.Warnings(), QStringList());
  EXPECT_TRUE(view().grabWindow().save(ArtefactPath("cards_repaired.png")));
  saving->SetSaveStatus(BaseRepairUnit::SaveStatus::SaveFailed);
  while (list->Size() > 0) list->RemoveUnit(0);
  // Back to the pending tab, because the window is reused and later tests expect to start there.
  view().rootObject()->setProperty("currentTab", 0);
  Settle(300);
}

// The 2048 bytes are the old log file written by the environment. The comparison is "at least",
// since today's log lies in the same folder and grows, and it waits because the size may arrive
// some time after the start.
TEST_F(QmlInterfaceTest, TheCacheRowCountsTheLogFolder) {
  const auto setting = repair::ModelManager::Instance().GetSettingViewModel();
  ASSERT_TRUE(setting);
  EXPECT_TRUE(repair::testing::WaitFor([&]() { return setting->GetCacheSize() >= 2048; }, 3000));
}

// Behaviour of the window's QML, driven as a user drives it.

class QmlBehaviourTest : public QmlInterfaceTest {
 protected:
  // Replaces the empty SetUp of the base fixture. The driver gets the view and a path prefix under
  // which its shots are stored.
  void SetUp() override {
    LoadMainWindow();
    ui_ = std::make_unique<salvora_test::UiDriver>(&view(), ArtefactPath("behaviour"));
  }
  // Closes popups that a test may have left open, above all when a failed ASSERT made it return
  // early: a modal popup would take the clicks of the next test. Rows in the unit list are not
  // touched here, so tests that add some remove them themselves.
  void TearDown() override {
    for (const char* popup : {"warnPopup", "settingsPopup", "restartPopup", "confirmPopup"})
      QMetaObject::invokeMethod(Find(popup), "close");
    Settle(300);
  }
  repair::FootageViewModel& footage() { return *repair::ModelManager::Instance().GetFootageViewModel(); }
  // Opens the settings and clicks the thumbnail switch, which asks to restart.
  bool AskToSwitchThumbnails() {
    QMetaObject::invokeMethod(Find("settingsPopup"), "open");
    Settle(400);
    // The outcome is returned rather than asserted, because ASSERT macros contain a plain return
    // and can be used only in functions returning void. The callers assert on it.
    const bool clicked = ui_->Click(ui_->WaitItem("enableThumbnail"));
    Settle(400);
    return clicked;
  }
  std::unique_ptr<salvora_test::UiDriver> ui_;
};

// An unsupported file alone gives the warning of type 1, as the tests of typed and dropped files
// show. When the count of repeated files comes in while that warning is up, the popup has to turn
// to type 2, which covers both and contains the count.
TEST_F(QmlBehaviourTest, RepeatedFilesAfterUnsupportedOnesMakeOneCombinedWarning) {
  footage().openUnSuppourTypeEndPopup();
  // Signals are public members in Qt 5 and later, so a test can emit one in place of the model and
  // see how the page reacts, without importing the same files twice.
  emit footage().repeatUnitCount(2);
  Settle(400);
  QObject* warn = Find("warnPopup");
  ASSERT_TRUE(warn->property("visible").toBool());
  EXPECT_EQ(warn->property("popupType").toInt(), 2);
  QQuickItem* text = ui_->Item("warnText");
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->property("text").toString().contains("2"));
  ui_->Shot("warning_combined");
  ASSERT_TRUE(ui_->Click(ui_->Item("warnOk")));
  Settle(400);
  EXPECT_FALSE(warn->property("visible").toBool());
}

// Follows the stored setting through the answers. If it starts as true, the click on the box
// leaves it true, "Later" makes it false, and a second question closed with Escape leaves it
// false. The last line then restores true.
TEST_F(QmlBehaviourTest, TheThumbnailSwitchChangesOnlyThroughTheRestartQuestion) {
  auto setting = repair::ModelManager::Instance().GetSettingViewModel();
  const bool before = setting->GetEnableThumbnail();
  ASSERT_TRUE(AskToSwitchThumbnails());
  QObject* restart = Find("restartPopup");
  ASSERT_TRUE(restart->property("visible").toBool());
  EXPECT_EQ(setting->GetEnableThumbnail(), before);  // the box itself changes nothing
  ui_->Shot("thumbnail_restart_question");
  // "Later" flips the switch for the next start and does not restart.
  ASSERT_TRUE(ui_->Click(ui_->Item("popupCancel")));
  Settle(400);
  EXPECT_FALSE(restart->property("visible").toBool());
  EXPECT_EQ(setting->GetEnableThumbnail(), !before);
  // Escape closes the question without a change.
  ASSERT_TRUE(ui_->Click(ui_->WaitItem("enableThumbnail")));
  Settle(400);
  ASSERT_TRUE(restart->property("visible").toBool());
  // A key press reaches the popup only if its window is active and has the focus, and the settings
  // popup or an earlier dialog may have changed that.
  view().requestActivate();
  QTest::qWaitForWindowActive(&view(), 2000);
  QTest::keyClick(&view(), Qt::Key_Escape);
  Settle(400);
  EXPECT_FALSE(restart->property("visible").toBool());
  // Still the value that "Later" stored, not the one from before the test: Escape neither flips it
  // again nor takes the earlier answer back.
  EXPECT_EQ(setting->GetEnableThumbnail(), !before);
  // The setting belongs to the shared model, so the old value is put back for the tests that
  // follow.
  setting->SetEnableThumbnail(before);
}

// One click is one step. From 1, four clicks reach 5 and the fifth and sixth must change nothing;
// on the way down four clicks reach 1 and the other two must stop there. Six clicks thus cover the
// whole range and the limit at each end.
TEST_F(QmlBehaviourTest, TheConcurrencyArrowsStayBetweenOneAndFive) {
  auto setting = repair::ModelManager::Instance().GetSettingViewModel();
  // The start is set by hand, since the stored value could be any number; from a higher start the
  // upward clicks would not show the whole range.
  setting->SetConcurrencyCount(1);
  QMetaObject::invokeMethod(Find("settingsPopup"), "open");
  Settle(400);
  for (int i = 0; i < 6; ++i) ui_->Click(ui_->WaitItem("concurrencyUp"));
  EXPECT_EQ(setting->GetConcurrencyCount(), 5);
  for (int i = 0; i < 6; ++i) ui_->Click(ui_->WaitItem("concurrencyDown"));
  EXPECT_EQ(setting->GetConcurrencyCount(), 1);
}

// The second click is the delicate one. A menu that closes by itself on a press outside it may be
// gone before the button sees the click, and the button would then open it again; the test demands
// that it ends closed.
TEST_F(QmlBehaviourTest, TheMenuButtonOpensAndClosesTheMenu) {
  QObject* menu = Find("appMenu");
  ASSERT_TRUE(menu);
  ASSERT_TRUE(ui_->Click(ui_->Item("menuButton")));
  Settle(400);
  EXPECT_TRUE(menu->property("visible").toBool());
  ui_->Shot("menu_open");
  ASSERT_TRUE(ui_->Click(ui_->Item("menuButton")));
  Settle(400);
  EXPECT_FALSE(menu->property("visible").toBool());
}

// Goes the user's way, from the menu to the update entry to the About popup, and waits for each
// stage, since the check is a network request whose end cannot be timed.
TEST_F(QmlBehaviourTest, CheckForUpdateShowsItsOutcomeInTheAboutPopup) {
  ASSERT_TRUE(ui_->Click(ui_->Item("menuButton")));
  Settle(400);
  ASSERT_TRUE(ui_->Click(ui_->WaitItem("menuCheckUpdate")));
  QObject* about = Find("aboutPopup");
  ASSERT_TRUE(repair::testing::WaitFor([&] { return about->property("visible").toBool(); }, 3000));
  // The update service of the tests is a closed port: the check fails, and says so.
  QQuickItem* state = ui_->WaitItem("aboutUpdateState");
  ASSERT_TRUE(state);
  ASSERT_TRUE(repair::testing::WaitFor(
      [&] { return state->property("text").toString() == "Could not check for updates."; }, 10000))
      << state->property("text").toString().toStdString();
  EXPECT_TRUE(state->isVisible());
  QQuickItem* detail = ui_->Item("aboutUpdateError");
  ASSERT_TRUE(detail);
  // The detail text comes from the failed request and differs between systems, so it is only
  // required not to be empty.
  EXPECT_FALSE(detail->property("text").toString().isEmpty());
  ui_->Shot("about_update_failed");
  QMetaObject::invokeMethod(about, "close");
  Settle(300);
}

// Two rows whose files do not exist, one with all its references and one pair without its second
// reference. The test answers the question twice: first "Add files", cancelled in the file dialog,
// then the button that repairs regardless.
TEST_F(QmlBehaviourTest, RepairAllAsksFirstWhenFilesAreMissing) {
  auto list = repair::ModelManager::Instance().GetUnitList();
  auto record = [](const QString& name, const QString& refer) {
    auto info = std::make_shared<repair::RepairFileInfo>();
    info->SetDir("/media/missing");
    info->SetFileName(name);
    info->SetReferFile(refer);
    return info;
  };
  list->AddUnit(std::make_shared<repair::SingleFileVideoRepairUnit>(record("VID_1.mp4", "/r.mp4")));
  // The first file of the pair has a reference and the second has none. This is the only gap in
  // the two rows, hence the expected missing count of 1.
  list->AddUnit(std::make_shared<repair::DualFileVideoRepairUnit>(
      record("VID_20230101_120000_00_001.cvnv", "/r0.cvnv"), record("VID_20230101_120000_10_001.cvnv", "")));
  Settle(500);
  ASSERT_TRUE(ui_->Click(ui_->WaitItem("repairAll")));
  Settle(400);
  QObject* confirm = Find("confirmPopup");
  ASSERT_TRUE(confirm->property("visible").toBool());
  // Type 3 is the question for all rows together; the repair button of a single card asks with
  // type 4, as AddFilesOpensTheDialogOfTheFileTheCardLacks shows.
  EXPECT_EQ(confirm->property("popupType").toInt(), 3);
  EXPECT_EQ(confirm->property("missNecessaryFileCount").toInt(), 1);
  ui_->Shot("missing_files_question");
  // The accent button ("Add files") opens the dialog of what the first row
  // lacking a file lacks, here the pair's second reference; the other one
  // repairs all the same.
  ASSERT_TRUE(ui_->Click(ui_->Item("confirmAccent")));
  QFileDialog* dialog = ui_->WaitFileDialog("Please choose a file");
  ASSERT_TRUE(dialog) << "Add files opened no dialog";
  QObject* chooser = view().rootObject()->findChild<QObject*>("missingFileDialog");
  ASSERT_TRUE(chooser);
  // Row 1 is the pair, the second row of the list. Row type 2 stands for the second file's
  // reference, while 0 would be the first one's.
  EXPECT_EQ(chooser->property("rowIndex").toInt(), 1);
  EXPECT_EQ(chooser->property("rowType").toInt(), 2);
  ui_->Shot("missing_files_add_opens_the_dialog");
  // Cancelling must not fall through to the repair: the question is gone and the first row is
  // still UnRepair, which the next lines check before the question is raised again.
  dialog->reject();
  Settle(400);
  EXPECT_FALSE(confirm->property("visible").toBool());
  EXPECT_EQ(list->GetUnit(0)->GetStatus(), BaseRepairUnit::Status::UnRepair);
  ASSERT_TRUE(ui_->Click(ui_->WaitItem("repairAll")));
  Settle(400);
  ASSERT_TRUE(ui_->Click(ui_->Item("confirmRight")));
  // The pair without its second reference cannot start: its files are not
  // there, which it says before the missing reference, and its repair failed.
  ASSERT_TRUE(repair::testing::WaitFor(
      [&]() { return list->GetUnit(1)->GetRepairError() == repair::RepairError::FileUnreadable; }, 20000));
  EXPECT_EQ(list->GetUnit(1)->GetStatus(), BaseRepairUnit::Status::RepairFailed);
  // The single file was repaired all the same; its job found the file missing.
  EXPECT_TRUE(repair::testing::WaitFor(
      [&]() { return list->GetUnit(0)->GetRepairError() == repair::RepairError::FileUnreadable; }, 20000));
  // Waits until no repair is running before the rows are removed. A job ending later would still
  // change the running count, on which the finished-tab test depends.
  repair::testing::WaitFor([]() { return repair::ModelManager::Instance().GetFootageViewModel()->GetRepairingNum() == 0; },
                           20000);
  while (list->Size() > 0) list->RemoveUnit(0);
}

// A repaired single-file unit of the real model whose rebuilt file holds `content`.
std::shared_ptr<BaseRepairUnit> AddRepairedUnit(const QString& dir, const QString& name, const QByteArray& content) {
  // The footage and the reference are only named, not created. The output file is really written,
  // because saving copies it and the cache count has to tell it from leftovers.
  auto info = std::make_shared<repair::RepairFileInfo>();
  info->SetDir(dir + "/card");
  info->SetFileName(name);
  info->SetReferFile(dir + "/ref.mp4");
  info->SetOutputFile(dir + "/work-" + name);
  salvora_test::WriteBytes(info->GetOutputFile(), content);
  auto unit = std::make_shared<repair::SingleFileVideoRepairUnit>(info);
  unit->SetEnableStab(false);
  unit->SetOutputFile(info->GetOutputFile());
  // The row joins the list while it is still pending and becomes finished through the status
  // change below, the way a real repair would move it.
  repair::ModelManager::Instance().GetUnitList()->AddUnit(unit);
  // The completion time is set before the status, so it is there when the row appears among the
  // finished ones.
  unit->SetRepairCompleteTime("2023-01-01 10:00:00");
  unit->SetStatus(BaseRepairUnit::Status::RepairSuccess);
  return unit;
}

void RemoveAllUnits() {
  // Works on the shared list of the model manager. Removing index 0 until the size is zero avoids
  // stepping over rows, since the others move up after each removal; with an empty list it does
  // nothing.
  auto list = repair::ModelManager::Instance().GetUnitList();
  while (list->Size() > 0) list->RemoveUnit(0);
}

// The dialog's current folder and the typed path are made to differ on purpose, so the test can
// tell which of the two the saving uses. The file has to appear in the typed folder and the shown
// one has to stay empty.
TEST_F(QmlBehaviourTest, SaveAllUsesTheFolderTypedIntoItsDialog) {
  const QString dir = salvora_test::FreshDir("save_all_typed");
  ASSERT_TRUE(QDir().mkpath(dir + "/shown"));
  ASSERT_TRUE(QDir().mkpath(dir + "/typed"));
  auto unit = AddRepairedUnit(dir, "VID_20230101_120000_00_001.mp4", "repaired");
  ASSERT_TRUE(ui_->Click(ui_->WaitItem("category_1")));
  ASSERT_TRUE(ui_->Click(ui_->WaitItem("saveAll")));
  QFileDialog* dialog = ui_->WaitFileDialog("Save all");
  ASSERT_TRUE(dialog) << "the folder dialog did not open";
  // The dialog shows one folder while the user types another into its path box.
  dialog->setDirectory(dir + "/shown");
  Settle(300);
  // "fileNameEdit" is the object name of the path box inside Qt's own file dialog widget. A native
  // dialog of the platform has no such child, and the assertion below would fail.
  auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_TRUE(edit);
  edit->setText(dir + "/typed");
  Settle(200);
  // QFileDialog declares accept as protected, so it cannot be called directly from here. Calling
  // it by name through the meta-object system runs the same slot.
  QMetaObject::invokeMethod(dialog, "accept");
  ASSERT_TRUE(repair::testing::WaitFor(
      [&]() { return unit->GetSaveStatus() == BaseRepairUnit::SaveStatus::SaveSuccess; }, 10000))
      << static_cast<int>(unit->GetSaveStatus());
  // The saved name is the footage's name with "-repaired" before the extension, not the name of
  // the working file, which starts with "work-".
  EXPECT_TRUE(QFile::exists(dir + "/typed/VID_20230101_120000_00_001-repaired.mp4"));
  EXPECT_EQ(QDir(dir + "/shown").entryList(QDir::Files), QStringList());
  // Leaves the pending tab in front for the next test.
  ui_->Click(ui_->WaitItem("category_0"));
  RemoveAllUnits();
}

// Takes the text from the translation manager that SetUp loaded, so comparisons made with it do
// not depend on which language is active.
QString Text(const char* key) { return repair::TranslationFileManager::Instance()->Str(key); }

// The text an item shows, without the invisible break chances paths carry.
QString Shown(QQuickItem* item) { return item->property("text").toString().remove(QChar(0x200B)); }

// A folder typed into the save-all dialog that does not exist: the dialog
// says so and keeps the typed path as it was; a garbled answer afterwards
// saves nowhere and asks again; a folder that cannot be written fails every
// card, each naming that folder.
TEST_F(QmlBehaviourTest, SaveAllIntoAFolderThatIsNotThereOrCannotBeWritten) {
  // One row goes through three answers: a folder that does not exist, an answer that names no
  // single folder, and a folder that exists but takes no files. The save status must stay UnSave
  // through the first two and become SaveFailed with the third.
  const QString dir = salvora_test::FreshDir("save_all_missing");
  auto unit = AddRepairedUnit(dir, "VID_20230101_120000_00_001.mp4", "repaired");
  ASSERT_TRUE(ui_->Click(ui_->WaitItem("category_1")));
  ASSERT_TRUE(ui_->Click(ui_->WaitItem("saveAll")));
  QFileDialog* dialog = ui_->WaitFileDialog("Save all");
  ASSERT_TRUE(dialog);
  auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_TRUE(edit);
  // Key events go to the widget with the focus, so the dialog is activated and its box focused
  // before the path is typed character by character.
  dialog->activateWindow();
  edit->setFocus();
  edit->clear();
  const QString missing = dir + "/not there/new folder";
  QTest::keyClicks(edit, missing);
  QString told;
  // Set up before Return is pressed: the dialog's message box runs its own event loop inside that
  // key press, so nothing after the key press would run until the box is closed. The timer fires
  // in that inner loop, keeps the text and closes the box. Without a box, the text stays empty and
  // the check below fails.
  QTimer::singleShot(500, [&]() {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      told = box->text();
      box->accept();
    }
  });
  QTest::keyClick(edit, Qt::Key_Return);
  Settle(800);
  EXPECT_TRUE(told.contains("new folder")) << told.toStdString();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(edit->text(), missing);
  EXPECT_EQ(unit->GetSaveStatus(), BaseRepairUnit::SaveStatus::UnSave);

  // After the message, clearing the box and typing another folder turns it
  // into quoted names ("main" "proc"): the dialog now gives back two folders,
  // which names no one folder.
  edit->clear();
  edit->setText("/proc");
  QMetaObject::invokeMethod(dialog, "accept");
  Settle(800);
  EXPECT_EQ(unit->GetSaveStatus(), BaseRepairUnit::SaveStatus::UnSave) << "saved into a folder nobody chose";
  QQuickItem* toast = ui_->Item("mainToast");
  ASSERT_TRUE(toast);
  // Half opacity is enough to show that the notice was raised, whether it is still fading in or
  // already fading out.
  EXPECT_GT(toast->opacity(), 0.5);
  // The question comes again, in a fresh dialog.
  dialog = ui_->WaitFileDialog("Save all");
  ASSERT_TRUE(dialog);
  // This is another dialog object, so its path box is looked up anew; the earlier pointer belongs
  // to the dialog that was closed.
  edit = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_TRUE(edit);
  // /proc exists, but no ordinary file can be created in it, not even by root. A folder with its
  // write permission removed would not stop a test program that runs as root.
  edit->setText("/proc");
  QMetaObject::invokeMethod(dialog, "accept");
  ASSERT_TRUE(repair::testing::WaitFor(
      [&]() { return unit->GetSaveStatus() == BaseRepairUnit::SaveStatus::SaveFailed; }, 5000));
  EXPECT_EQ(unit->GetSaveError(), repair::SaveError::DirectoryIsReadOnly);
  EXPECT_EQ(unit->GetSaveFailureReason(), "/proc");
  // The search is limited to the first finished card, because each finished card may have an item
  // of this name.
  QQuickItem* state = ui_->WaitItem("saveStateText", ui_->WaitItem("finishedCard_0"));
  ASSERT_TRUE(state);
  EXPECT_TRUE(Shown(state).endsWith("(/proc)")) << Shown(state).toStdString();
  ui_->Shot("save_all_folder_cannot_be_written");
  ui_->Click(ui_->WaitItem("category_0"));
  RemoveAllUnits();
}

// The temporary folder, made by the first repair, is counted with what the
// repairs leave in it; clearing spares a repaired result still in the list.
// Names typed into the Add dialog: a .mov among them is taken, and a file
// of a type the window does not take is not taken in silence: the window
// warns as for a dropped one.
TEST_F(QmlBehaviourTest, AnUnsupportedFileTypedIntoTheAddDialogIsWarnedAbout) {
  // Mixes one file the window takes with one it refuses in a single answer, so neither may decide
  // the fate of the other: the .mov has to become a row and the .jpg has to raise the warning.
  const QString dir = salvora_test::FreshDir("typed_unsupported");
  ASSERT_TRUE(salvora_test::MakeVideo(dir + "/clip.mov"));
  ASSERT_TRUE(salvora_test::WriteBytes(dir + "/photo.jpg", "no video"));
  auto list = repair::ModelManager::Instance().GetUnitList();
  RemoveAllUnits();
  QMetaObject::invokeMethod(view().rootObject(), "openImportDialog");
  QFileDialog* dialog = ui_->WaitFileDialog(Text("main.add"));
  ASSERT_TRUE(dialog) << "the import dialog did not open";
  dialog->setDirectory(dir);
  Settle(300);
  auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_TRUE(edit);
  // Qt's file dialog reads several quoted names in its box as several files, each relative to the
  // folder shown. That is why the directory is set first.
  edit->setText("\"photo.jpg\" \"clip.mov\"");
  Settle(200);
  QMetaObject::invokeMethod(dialog, "accept");
  // The import may go on after the dialog has closed, so the row is waited for rather than
  // expected at once.
  ASSERT_TRUE(repair::testing::WaitFor([&]() { return list->Size() == 1; }, 20000)) << "the .mov was not taken";
  EXPECT_EQ(list->GetUnit(0)->GetRepairInfo()->GetFilePath(), dir + "/clip.mov");
  QObject* warn = Find("warnPopup");
  ASSERT_TRUE(warn);
  EXPECT_TRUE(warn->property("visible").toBool());
  EXPECT_EQ(warn->property("popupType").toInt(), 1);
  ui_->Shot("typed_unsupported_file");
  // A video not recognised as a camera's recording may raise its own question, and TearDown does
  // not close that popup.
  QMetaObject::invokeMethod(Find("missingEndPopup"), "close");
  footage().removeAllUnRepairSuccessUnits();
}

// Every file dropped on the window, alone or with others, becomes a card or
// is answered with the unsupported-type warning: none goes in silence.
TEST_F(QmlBehaviourTest, EveryDroppedFileBecomesACardOrGetsTheWarning) {
  const QString dir = salvora_test::FreshDir("drop_table");
  // Covers each accepted type, with .mp4 and .mov also in capitals, and two refused ones. Six of
  // the eight rows are expected to be taken.
  const struct {
    const char* name;
    bool taken;
  } cases[] = {{"VID_20230101_120000_00_001.mp4", true}, {"VID_20230101_120100_00_002.MP4", true},
               {"clip.mov", true},
               {"CLIP2.MOV", true},
               {"VID_20230101_120200_00_003.cvnv", true},
               {"LRV_20230101_120300_01_004.lrv", true},
               {"photo.jpg", false},
               {"notes.txt", false}};
  auto list = repair::ModelManager::Instance().GetUnitList();
  RemoveAllUnits();
  QStringList all;
  size_t taken = 0;
  for (const auto& c : cases) {
    const QString path = dir + "/" + c.name;
    // An accepted name gets a real video and a refused one gets plain bytes, so that the taken
    // files cannot fail for their content.
    ASSERT_TRUE(c.taken ? salvora_test::MakeVideo(path) : salvora_test::WriteBytes(path, "no video"));
    all << path;
    // Adds 1 for true and 0 for false, which gives 6 after the loop. The single drop of all files
    // is measured against this number.
    taken += c.taken;
  }
  // Looks for the full path, so a row that stems from some other file does not count as this one's
  // card. Units without a record are passed over.
  const auto has_card = [&](const QString& path) {
    for (const auto& unit : list->Units())
      if (unit->GetRepairInfo() && unit->GetRepairInfo()->GetFilePath() == path) return true;
    return false;
  };
  QObject* warn = Find("warnPopup");
  ASSERT_TRUE(warn);
  // A drop may leave any of these three open, and an open modal popup could keep the next drop
  // from reaching the window.
  const auto close_popups = [&]() {
    for (const char* popup : {"warnPopup", "missingEndPopup", "loadingPopup"})
      QMetaObject::invokeMethod(Find(popup), "close");
    Settle(300);
  };
  // In window coordinates, near the middle of the 1100 by 700 view that the environment sets up.
  const QPoint drop_point(636, 380);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir + "/" + c.name;
    ASSERT_TRUE(ui_->DropFiles({path}, drop_point));
    // Only an accepted file has an event to wait for. For a refused one the absence of a card is
    // what counts, and the pause below gives a wrongly made card time to appear.
    if (c.taken) ASSERT_TRUE(repair::testing::WaitFor([&]() { return list->Size() == 1; }, 20000));
    Settle(500);
    EXPECT_EQ(has_card(path), c.taken);
    // The warning must show exactly when the file was refused; one raised for an accepted file
    // would fail here as well.
    EXPECT_EQ(warn->property("visible").toBool(), !c.taken);
    if (!c.taken) EXPECT_EQ(warn->property("popupType").toInt(), 1);
    close_popups();
    // Through the model, which frees the files for the next drop.
    footage().removeAllUnRepairSuccessUnits();
    Settle(300);
  }
  SCOPED_TRACE("all in one drop");
  ASSERT_TRUE(ui_->DropFiles(all, drop_point));
  // The accepted files all become rows although refused ones came in the same drop, and one
  // warning answers for the others. The wait asks for exactly 6 rows, and the loop below then
  // checks which ones they are.
  ASSERT_TRUE(repair::testing::WaitFor([&]() { return list->Size() == taken; }, 30000)) << list->Size();
  Settle(500);
  for (const auto& c : cases) EXPECT_EQ(has_card(dir + "/" + c.name), c.taken) << c.name;
  EXPECT_TRUE(warn->property("visible").toBool());
  ui_->Shot("drop_table_all");
  close_popups();
  footage().removeAllUnRepairSuccessUnits();
}

// The question after an import fits what came in: a video not recognised as
// a camera's recording, or one lens of a camera's pair alone.
TEST_F(QmlBehaviourTest, TheQuestionAfterAnImportNamesWhatMayBeMissing) {
  // Each row holds a pointer to a signal of the view model together with the keys of the title and
  // text that the popup has to show for it.
  const struct {
    void (repair::FootageViewModel::*signal)();
    const char* title;
    const char* text;
  } cases[] = {
      {&repair::FootageViewModel::openUnknownFileSignal, "popup.miss_file_end", "popup.miss_file_end.file_type_user_judge"},
      {&repair::FootageViewModel::openLoneLensPopupSignal, "popup.lone_lens", "popup.lone_lens.add_other_lens"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // The word emit expands to nothing, so this is a plain call through a member pointer; the
    // parentheses are needed because .* binds less tightly than the call.
    emit(footage().*c.signal)();
    Settle(400);
    QObject* popup = Find("missingEndPopup");
    ASSERT_TRUE(popup && popup->property("visible").toBool());
    QQuickItem* title = ui_->WaitItem("missingEndTitle");
    QQuickItem* text = ui_->WaitItem("missingEndText");
    ASSERT_TRUE(title && text);
    EXPECT_EQ(title->property("text").toString(), Text(c.title));
    EXPECT_EQ(text->property("text").toString(), Text(c.text));
    // If a key had no text and both sides fell back to the key itself, the comparison above would
    // still hold. This line rules that out for the title.
    EXPECT_NE(Text(c.title), c.title);
    ui_->Shot(QString("question_") + c.title);
    ASSERT_TRUE(ui_->Click(ui_->Item("missingEndOk")));
    Settle(300);
    EXPECT_FALSE(popup->property("visible").toBool());
  }
}

TEST_F(QmlBehaviourTest, TheCacheRowCountsTheRepairFiles) {
  const auto setting = repair::ModelManager::Instance().GetSettingViewModel();
  const QString tmp = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/tmp";
  // Waits until the log is counted before the starting figure is taken. Otherwise the log's size
  // could arrive later and be mistaken for repair files.
  ASSERT_TRUE(repair::testing::WaitFor([&]() { return setting->GetCacheSize() >= 2048; }, 3000));
  const qint64 before = setting->GetCacheSize();
  // A leftover of 3 << 20 = 3,145,728 bytes that belongs to no row. It has to be counted and to be
  // removed by the clearing.
  ASSERT_TRUE(salvora_test::WriteBytes(tmp + "/231227-100000000-VID.mp40.mp4", QByteArray(3 << 20, 'w')));
  // A result of 1 << 20 = 1,048,576 bytes in the same temporary folder, but owned by a listed row.
  // It has to be left out of the count and to survive the clearing.
  auto unit = AddRepairedUnit(tmp + "/listed", "VID_20230101_120000_00_001.mp4", QByteArray(1 << 20, 'r'));
  // The repaired result of a listed card stays when the cache is cleared: it is not counted.
  ASSERT_TRUE(repair::testing::WaitFor([&]() { return setting->GetCacheSize() >= before + (3 << 20); }, 5000))
      << setting->GetCacheSize();
  // A pause in which a later count could still add the listed result. The figure has to stay below
  // the start plus 4 MiB, which 3 MiB of leftovers plus the 1 MiB result would reach. Limits are
  // used instead of equality because the log in the cache can grow meanwhile.
  repair::testing::WaitFor([]() { return false; }, 700);
  EXPECT_LT(setting->GetCacheSize(), before + (4 << 20));
  QMetaObject::invokeMethod(Find("settingsPopup"), "open");
  Settle(400);
  QQuickItem* figure = ui_->WaitItem("cacheSize");
  ASSERT_TRUE(figure);
  EXPECT_TRUE(figure->property("text").toString().endsWith(" MB")) << figure->property("text").toString().toStdString();
  ui_->Shot("settings_cache_with_repair_files");
  ASSERT_TRUE(ui_->Click(ui_->WaitItem("clearCache")));
  Settle(300);
  EXPECT_FALSE(QFile::exists(tmp + "/231227-100000000-VID.mp40.mp4"));
  // The unsaved result is the only copy of the repaired video, so this check matters more than the
  // freed space.
  EXPECT_TRUE(QFile::exists(unit->GetOutputFile()));
  // What is left to clear is nothing of the repairs.
  EXPECT_LT(setting->GetCacheSize(), 1 << 20);
  ui_->Shot("settings_cache_cleared");
  QMetaObject::invokeMethod(Find("settingsPopup"), "close");
  RemoveAllUnits();
}

// The image acceleration is one choice of two, drawn as such; the one
// clicked is the one that holds.
TEST_F(QmlBehaviourTest, TheAccelerationChoiceIsOneOfTwo) {
  auto setting = repair::ModelManager::Instance().GetSettingViewModel();
  // Sets a known start, so that the first click on the other choice is a real change.
  setting->SetImageAcceleration(repair::ImageAcceleration::Auto);
  QMetaObject::invokeMethod(Find("settingsPopup"), "open");
  Settle(400);
  // A notice of an earlier case would lie over the choices in the shot.
  QObject* toast = Find("settingsToast");
  ASSERT_TRUE(toast);
  repair::testing::WaitFor([&]() { return toast->property("opacity").toDouble() == 0; }, 5000);
  QQuickItem* cpu = ui_->WaitItem("accelCpu");
  QQuickItem* automatic = ui_->WaitItem("accelAuto");
  ASSERT_TRUE(cpu && automatic);
  // The class name of a QML type carries a generated suffix after the file's name, so only its
  // beginning is compared.
  EXPECT_TRUE(QString(automatic->metaObject()->className()).startsWith("CommonRadioButton"));
  ASSERT_TRUE(ui_->Click(cpu));
  EXPECT_EQ(setting->GetImageAcceleration(), repair::ImageAcceleration::Cpu);
  // The second click on the same choice tells a radio button from a check box: a check box would
  // switch off and leave the setting at something other than Cpu.
  ASSERT_TRUE(ui_->Click(cpu));
  EXPECT_EQ(setting->GetImageAcceleration(), repair::ImageAcceleration::Cpu);
  ui_->Shot("settings_acceleration_cpu");
  ASSERT_TRUE(ui_->Click(automatic));
  EXPECT_EQ(setting->GetImageAcceleration(), repair::ImageAcceleration::Auto);
  QMetaObject::invokeMethod(Find("settingsPopup"), "close");
}

// The theme's drop-down list shows at most eight 32-pixel items; its focus
// area takes the focus from an edited field when clicked.
TEST_F(QmlBehaviourTest, TheDropDownListAndTheFocusArea) {
  // Builds a small page from text, since the test needs lists of known length beside a focus area,
  // which no page of the program has to offer.
  QQmlComponent component(view().engine());
  component.setData(
      "import QtQuick 2.15\n"
      "import \"qrc:/qml/control\"\n"
      "Item {\n"
      "  width: 400; height: 600\n"
      "  CommonFocusArea { objectName: 'focusArea'; anchors.fill: parent }\n"
      "  TextInput { objectName: 'field'; width: 100; height: 20; text: 'x' }\n"
      "  CommonComboBox { objectName: 'shortList'; y: 40; model: 3 }\n"
      "  CommonComboBox { objectName: 'longList'; y: 80; model: 12 }\n"
      "}\n",
      QUrl("qrc:/qml/control/FocusAndListCase.qml"));
  // Cleared before the page is created and compared at the very end, so warnings from creation,
  // from the lists and from the focus change are all covered.
  catcher_.Clear();
  std::unique_ptr<QObject> object(component.create(view().rootContext()));
  ASSERT_TRUE(object) << component.errorString().toStdString();
  auto* root = qobject_cast<QQuickItem*>(object.get());
  root->setParentItem(view().contentItem());
  // Lifts the page above the main window's items, which would otherwise lie over it and could take
  // the click.
  root->setZ(1000);
  Settle(100);
  // The second number is how many items must be visible. Three entries give 3 * 32 + 8 = 104
  // pixels; twelve entries are cut to eight and give 8 * 32 + 8 = 264.
  for (const auto& [name, shown] : {std::pair<const char*, int>{"shortList", 3}, {"longList", 8}}) {
    QObject* list = root->findChild<QObject*>(name);
    ASSERT_TRUE(list) << name;
    auto* popup = list->property("popup").value<QObject*>();
    ASSERT_TRUE(popup) << name;
    QMetaObject::invokeMethod(popup, "open");
    Settle(300);
    EXPECT_DOUBLE_EQ(popup->property("height").toDouble(), shown * 32 + 8) << name;
    QMetaObject::invokeMethod(popup, "close");
    Settle(300);
  }
  auto* field = root->findChild<QQuickItem*>("field");
  auto* area = root->findChild<QQuickItem*>("focusArea");
  ASSERT_TRUE(field && area);
  // An item can hold the active focus only in an active window, so without this the check after
  // forceActiveFocus would fail for a reason that has nothing to do with the focus area.
  view().requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view(), 2000));
  field->forceActiveFocus();
  ASSERT_TRUE(field->hasActiveFocus());
  // The point (300, 500) lies beyond the 100 by 20 field and below both lists, so only the focus
  // area is under it. It is mapped to the scene because mouseClick expects window coordinates.
  QTest::mouseClick(&view(), Qt::LeftButton, Qt::NoModifier, area->mapToScene(QPointF(300, 500)).toPoint());
  Settle(100);
  EXPECT_FALSE(field->hasActiveFocus());
  // The field losing the focus is not enough; it has to have moved to the area rather than to
  // nothing.
  EXPECT_TRUE(area->hasActiveFocus());
  EXPECT_EQ(catcher_.Warnings(), QStringList());
}

// This machine has no browser: the links say so, with the address, instead
// of doing nothing; the About links show whole.
TEST_F(QmlBehaviourTest, LinksWithoutABrowserSayWhereThePageIs) {
  ASSERT_TRUE(ui_->Click(ui_->WaitItem("helpButton")));
  QQuickItem* toast = ui_->Item("mainToast");
  ASSERT_TRUE(toast);
  // Waits until the notice has nearly finished fading in, so the shot below shows it readable.
  ASSERT_TRUE(repair::testing::WaitFor([&]() { return toast->opacity() > 0.9; }, 3000));
  ui_->Shot("help_without_browser");
  // The label is taken by its position as the toast's second child, so the order of children in
  // the toast's QML matters here. With fewer children, value gives null and the assertion stops
  // the test.
  QQuickItem* label = toast->childItems().value(1);
  ASSERT_TRUE(label);
  EXPECT_TRUE(label->property("text").toString().contains("/support/supportcourse?post_id=20753"))
      << label->property("text").toString().toStdString();

  QObject* about = Find("aboutPopup");
  QMetaObject::invokeMethod(about, "open");
  Settle(400);
  for (int link = 0; link < 3; ++link) {
    QQuickItem* item = ui_->WaitItem("aboutLink_" + QString::number(link));
    ASSERT_TRUE(item);
    // A link must neither be shortened nor be wrapped; the two checks together say that it shows
    // whole on one line.
    EXPECT_FALSE(item->property("truncated").toBool()) << link;
    EXPECT_EQ(item->property("lineCount").toInt(), 1) << link;
  }
  ui_->Shot("about_links");
  ASSERT_TRUE(ui_->Click(ui_->Item("aboutLink_0")));
  QQuickItem* about_toast = ui_->Item("aboutToast");
  ASSERT_TRUE(about_toast);
  EXPECT_TRUE(repair::testing::WaitFor([&]() { return about_toast->opacity() > 0.9; }, 3000));
  ui_->Shot("about_link_without_browser");
  QMetaObject::invokeMethod(about, "close");
  Settle(300);
}

// A finished repair shows the finished tab once no repair runs any more; while
// others run the pending tab stays. Many rows added at once scroll to where the first new one lies.
TEST_F(QmlBehaviourTest, TheFinishedTabShowsWhenTheLastRepairEnds) {
  // No repair runs in this test. Statuses and the running count are set by hand in the order a
  // real repair uses, which makes each stage between two steps observable.
  auto list = repair::ModelManager::Instance().GetUnitList();
  auto add = [&](const QString& name) {
    auto info = std::make_shared<repair::RepairFileInfo>();
    info->SetDir("/media/card");
    info->SetFileName(name);
    auto unit = std::make_shared<repair::SingleFileVideoRepairUnit>(info);
    list->AddUnit(unit);
    return unit;
  };
  QObject* root = view().rootObject();
  auto tab = [&]() { return root->property("currentTab").toInt(); };
  auto first = add("VID_20230101_120000_00_001.mp4");
  auto second = add("VID_20230101_120000_00_002.mp4");
  Settle(300);
  ASSERT_EQ(tab(), 0);
  // As the repair control does it: the row moves, then the count of running repairs drops.
  first->SetStatus(BaseRepairUnit::Status::Repairing);
  second->SetStatus(BaseRepairUnit::Status::Repairing);
  // The tab follows this count. It goes from 2 to 1 after the first row finishes and the pending
  // tab stays; when it reaches 0 after the second, the finished tab has to come up.
  footage().SetRepairingNum(2);
  first->SetRepairCompleteTime("2023-01-01 10:00:00");
  first->SetStatus(BaseRepairUnit::Status::RepairSuccess);
  footage().SetRepairingNum(1);
  Settle(300);
  EXPECT_EQ(tab(), 0);  // another repair runs
  second->SetRepairCompleteTime("2023-01-01 10:00:01");
  second->SetStatus(BaseRepairUnit::Status::RepairSuccess);
  footage().SetRepairingNum(0);
  Settle(300);
  EXPECT_EQ(tab(), 1);
  // Index 1 is the second finished card, so its presence shows that both rows have moved over.
  EXPECT_TRUE(ui_->Item("finishedCard_1"));
  ui_->Shot("finished_tab_after_last_repair");
  RemoveAllUnits();

  // Ten rows, then ten more in one import.
  for (int i = 0; i < 10; ++i) add(QString("VID_20230101_1300%1_00_0%1.mp4").arg(i, 2, 10, QChar('0')));
  // Lets the page take the first ten rows as a batch of their own, so the ten that follow count as
  // new ones.
  Settle(500);
  // The number is padded to two digits and fills both places of the pattern: for 10 the name is
  // "VID_20230101_130010_00_010.mp4".
  for (int i = 10; i < 20; ++i) add(QString("VID_20230101_1300%1_00_0%1.mp4").arg(i, 2, 10, QChar('0')));
  // Kept short, because the scroll bar has to be still active below; after a further 1200 ms it
  // must have gone inactive.
  Settle(300);
  EXPECT_EQ(tab(), 0);
  QObject* scroll = Find("pendingScroll");
  ASSERT_TRUE(scroll);
  EXPECT_TRUE(scroll->property("active").toBool());
  const double size = scroll->property("size").toDouble();
  // Position and size are fractions of the whole content. The wanted position is 11 / 20 = 0.55,
  // but a list cannot scroll beyond 1 - size: if half the content is visible, the furthest
  // position is 0.5 and that is expected instead. The tolerance of 0.02 is less than half of one
  // row's share of 0.05.
  EXPECT_NEAR(scroll->property("position").toDouble(), std::min(1 - size, 11.0 / 20), 0.02);
  ui_->Shot("pending_scrolled_to_new_rows");
  Settle(1200);
  EXPECT_FALSE(scroll->property("active").toBool());
  RemoveAllUnits();
}

// Closing the window, or a restart the settings ask for, with a repaired row
// that is not saved: the user is asked before its file goes.
TEST_F(QmlBehaviourTest, UnsavedResultsAreAskedAboutBeforeExitAndRestart) {
  const QString dir = salvora_test::FreshDir("unsaved");
  AddRepairedUnit(dir, "VID_20230101_120000_00_001.mp4", "repaired");
  Settle(300);
  QObject* warn = Find("unsavedWarn");
  ASSERT_TRUE(warn);
  // The window draws its own title bar, so its close button is a QML item that can be clicked like
  // any other.
  ASSERT_TRUE(ui_->Click(ui_->WaitItem("titleButton_close")));
  Settle(400);
  ASSERT_TRUE(warn->property("visible").toBool());
  QQuickItem* text = ui_->WaitItem("exitWarnText");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->property("text").toString(), Text("popup.exit.unsaved_warn"));
  // Exit and restart share one popup, which differs in its question and in the text of its button.
  // Both are checked for each of the two cases.
  EXPECT_EQ(ui_->Item("exitOk")->property("text").toString(), Text("popup.exit.ok"));
  ui_->Shot("unsaved_exit_question");
  ASSERT_TRUE(ui_->Click(ui_->Item("exitCancel")));
  Settle(400);
  EXPECT_FALSE(warn->property("visible").toBool());
  EXPECT_TRUE(view().isVisible());

  // The thumbnail switch restarts; with an unsaved row it asks once more.
  auto setting = repair::ModelManager::Instance().GetSettingViewModel();
  const bool before = setting->GetEnableThumbnail();
  // Two questions follow each other here: the first asks whether to restart, and confirming it
  // leads to the question about the unsaved row instead of to the restart.
  ASSERT_TRUE(AskToSwitchThumbnails());
  ASSERT_TRUE(ui_->Click(ui_->WaitItem("popupOk")));
  Settle(400);
  ASSERT_TRUE(warn->property("visible").toBool());
  text = ui_->WaitItem("exitWarnText");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->property("text").toString(), Text("popup.restart.unsaved_warn"));
  EXPECT_EQ(ui_->Item("exitOk")->property("text").toString(), Text("popup.restart.restart"));
  // Has to be answered with cancel, since going on would restart the program and end the test run.
  ASSERT_TRUE(ui_->Click(ui_->Item("exitCancel")));
  Settle(400);
  EXPECT_FALSE(warn->property("visible").toBool());
  // Puts back the value from before the test, whatever the two answers have left in the shared
  // setting.
  setting->SetEnableThumbnail(before);
  QMetaObject::invokeMethod(Find("settingsPopup"), "close");
  RemoveAllUnits();
}

// One card is taken through the messages it can show and another through the outcomes of a save.
// The units' errors, reasons and statuses are set directly, so each text is checked without having
// to provoke the real fault.
TEST_F(QmlBehaviourTest, MessagesShowWholeAndGoWithTheirCause) {
  const QString dir = salvora_test::FreshDir("messages");
  auto list = repair::ModelManager::Instance().GetUnitList();
  auto record = std::make_shared<repair::RepairFileInfo>();
  record->SetDir(dir);
  record->SetFileName("VID_20230101_120000_00_001.mp4");
  record->SetReferFile(dir + "/ref.mp4");
  auto failed = std::make_shared<repair::SingleFileVideoRepairUnit>(record);
  failed->SetEnableStab(false);
  list->AddUnit(failed);
  failed->SetRepairError(repair::RepairError::RealRepairFail);
  failed->SetStatus(BaseRepairUnit::Status::RepairFailed);
  Settle(500);
  QQuickItem* card = ui_->WaitItem("pendingCard_0");
  ASSERT_TRUE(card);
  // Searched inside the card, so that a text of the same name in another card cannot be picked up.
  QQuickItem* text = ui_->WaitItem("failText", card);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->property("text").toString(), Text("footageitem.repair_fail") + ", " + Text("repair.real_repair_fail"));
  EXPECT_FALSE(text->property("truncated").toBool());
  // Another reference: the message was about the old one (and both files can serve).
  ASSERT_TRUE(repair::testing::WriteFile(record->GetFilePath(), QByteArray("\0\0\0\x08" "mdat", 8)));
  ASSERT_TRUE(salvora_test::MakeVideo(dir + "/other.mp4"));
  // The first argument is the row. The new reference is a real video, and the footage file was
  // given some content just above, so neither can cause a message of its own.
  footage().changeReferFile(0, dir + "/other.mp4");
  Settle(300);
  // Nothing may take the old message's place either: the item itself has to be gone, not just its
  // text.
  EXPECT_EQ(ui_->Item("failText", card), nullptr);

  // A repair that could not start says what is missing, not that it failed.
  failed->SetRepairError(repair::RepairError::ReferFileEmpty);
  // From here on the same card shows one error after another, and the pauses let its bindings
  // follow each change.
  Settle(300);
  text = ui_->WaitItem("failText", card);
  ASSERT_TRUE(text);
  // The whole text is compared, so a leading "repair failed" as in the first message would be
  // noticed.
  EXPECT_EQ(text->property("text").toString(), Text("repair.refer_file_empty"));
  ui_->Shot("message_not_started");
  // So does a repair that failed for it, and it is offered to repair, not to repair again.
  failed->SetStatus(BaseRepairUnit::Status::RepairFailed);
  Settle(300);
  EXPECT_EQ(ui_->WaitItem("failText", card)->property("text").toString(), Text("repair.refer_file_empty"));
  // A missing reference means nothing was tried yet, which is why the button must not offer to
  // repeat the repair even though the status is RepairFailed.
  EXPECT_EQ(ui_->WaitItem("repairButton", card)->property("text").toString(), Text("footageitem.repair"));
  failed->SetStatus(BaseRepairUnit::Status::UnRepair);
  // An input that cannot serve is named with the system's reason.
  failed->SetRepairError(repair::RepairError::FileUnreadable);
  failed->SetRepairFailureReason(record->GetFilePath() + ": Permission denied");
  Settle(300);
  EXPECT_EQ(ui_->WaitItem("failText", card)->property("text").toString(),
            Text("repair.file_unreadable") + " (" + record->GetFilePath() + ": Permission denied)");
  // The red of a failure. The message that the file is not damaged has to use the green of (27,
  // 200, 100) instead, checked a few lines below.
  EXPECT_EQ(ui_->WaitItem("failText", card)->property("normalColor").value<QColor>(), QColor(250, 104, 100));
  // A video that plays as it is: good news, not drawn as a failure.
  failed->SetRepairError(repair::RepairError::FileNotDamaged);
  // Error and reason are set separately, so the reason of the previous message is emptied here;
  // the expected text has no bracket after it.
  failed->SetRepairFailureReason(QString());
  Settle(300);
  text = ui_->WaitItem("failText", card);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->property("text").toString(), Text("repair.file_not_damaged"));
  EXPECT_EQ(text->property("normalColor").value<QColor>(), QColor(27, 200, 100));
  ui_->Shot("message_not_damaged");
  RemoveAllUnits();

  // A failed save names the file and the reason in full, over as many lines as it needs.
  auto unit = AddRepairedUnit(dir, "VID_20230101_120000_00_002.mp4", "x");
  // The folder name has 26 characters and is repeated eight times, which alone makes 208. That is
  // too long for one line of a card and forces the text to wrap. The path is only text; nothing is
  // created there.
  const QString deep = dir + "/" + QString("a-rather-long-folder-name/").repeated(8) + "VID-repaired.mp4";
  unit->SetSaveError(repair::SaveError::TargetFileOpenError);
  unit->SetSaveFailureReason(deep + ": Permission denied");
  unit->SetSaveStatus(BaseRepairUnit::SaveStatus::SaveFailed);
  ASSERT_TRUE(ui_->Click(ui_->WaitItem("category_1")));
  Settle(500);
  QQuickItem* finished = ui_->WaitItem("finishedCard_0");
  ASSERT_TRUE(finished);
  QQuickItem* state = ui_->WaitItem("saveStateText", finished);
  ASSERT_TRUE(state);
  // Compared through Shown, because the item's text carries invisible break chances inside the
  // path and would not equal the plain string.
  EXPECT_EQ(Shown(state), Text("footageitem.save_fail") + ", " +
                                                    Text("save.target_file_open_error") + " (" + deep +
                                                    ": Permission denied)");
  EXPECT_FALSE(state->property("truncated").toBool());
  EXPECT_GT(state->property("lineCount").toInt(), 1);
  // The card grows with the text.
  const QPointF bottom = state->mapToItem(finished, QPointF(0, state->height()));
  // The lower edge of the text, in the card's own coordinates, must not lie below the card's
  // height; otherwise the last lines would run out of the card.
  EXPECT_LE(bottom.y(), finished->height());
  ui_->Shot("message_save_failed");
  // A saved card tells where the file went.
  unit->SetSavedFiles({dir + "/out/VID_20230101_120000_00_002-repaired.mp4"});
  unit->SetSaveStatus(BaseRepairUnit::SaveStatus::SaveSuccess);
  Settle(300);
  // The same item as before the save succeeded: it is not looked up again and has to follow the
  // change of status.
  EXPECT_EQ(Shown(state), Text("footageitem.save_success") + ": " + dir + "/out/VID_20230101_120000_00_002-repaired.mp4");
  ui_->Shot("message_saved");
  // A later attempt that failed keeps telling where the good save put the file.
  unit->SetSaveError(repair::SaveError::TargetFileOpenError);
  unit->SetSaveFailureReason(dir + "/blocked: Permission denied");
  unit->SetSaveStatus(BaseRepairUnit::SaveStatus::SaveFailed);
  Settle(300);
  QQuickItem* earlier = ui_->WaitItem("savedEarlierText", finished);
  ASSERT_TRUE(earlier);
  // The list of saved files outlives the failed attempt, so the card can show the new error and,
  // in a text of its own, the place of the earlier file.
  EXPECT_EQ(Shown(earlier), Text("footageitem.save_success") + ": " + dir + "/out/VID_20230101_120000_00_002-repaired.mp4");
  EXPECT_LE(earlier->mapToItem(finished, QPointF(0, earlier->height())).y(), finished->height());
  ui_->Shot("message_failed_after_saved");
  // A cancelled attempt shows the card as saved.
  unit->SetSaveError(repair::SaveError::Cancel);
  Settle(300);
  // The status is still SaveFailed at this point. The error Cancel together with the files saved
  // earlier is what makes the card read as saved.
  EXPECT_EQ(Shown(state), Text("footageitem.save_success") + ": " + dir + "/out/VID_20230101_120000_00_002-repaired.mp4");
  ui_->Click(ui_->WaitItem("category_0"));
  RemoveAllUnits();
}

// Camera data as a file's trailer gives it, of the given image layout
// (2 a two-lens panorama, 5 flat footage).
class LayoutMeta : public repair::BaseMetaData {
 public:
  // Fills in the fields directly, as if camera data had been read from the path. The file is not
  // opened and does not have to exist.
  LayoutMeta(const QString& path, int layout) : BaseMetaData(path) {
    valid_ = true;
    image_layout_ = layout;
    camera_model_ = olmrender::FindCameraName("Corvana SOLO X2");
  }
  // Left empty so that a call to it cannot read the file and replace the values set in the
  // constructor.
  void Init() override {}
};

// Makes a record for a pending row with no reference. A layout of 0 means no camera data at all:
// the record then gets no metadata object, which is a different case from metadata with some
// unknown layout.
std::shared_ptr<repair::RepairFileInfo> PendingRecord(const QString& dir, const QString& name, int layout) {
  auto info = std::make_shared<repair::RepairFileInfo>();
  info->SetDir(dir);
  info->SetFileName(name);
  if (layout != 0) info->SetRepairMeta(std::make_shared<LayoutMeta>(dir + "/" + name, layout));
  return info;
}

// The stabilisation switch is offered only where the footage's own camera
// data does not rule it out; a repaired card whose stabilisation was left
// out says so and why.
TEST_F(QmlBehaviourTest, TheStabilisationSwitchAndWhatBecameOfIt) {
  // The first part adds one row per case and looks for the switch. Without camera data it is
  // offered, since nothing speaks against it; with layout 2 it is offered too; with layout 5 it is
  // not.
  const QString dir = salvora_test::FreshDir("stab_switch");
  auto list = repair::ModelManager::Instance().GetUnitList();
  const struct {
    const char* name;
    int layout;
    bool offered;
  } cases[] = {{"clip.mp4", 0, true}, {"VID_20230101_120000_00_001.cvnv", 2, true}, {"flat.mp4", 5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    list->AddUnit(std::make_shared<repair::DualFileVideoRepairUnit>(PendingRecord(dir, c.name, c.layout), nullptr));
    Settle(300);
    QQuickItem* card = ui_->WaitItem("pendingCard_0");
    ASSERT_TRUE(card);
    // The card was waited for, so the switch can be looked up at once. Waiting for it would only
    // cost time in the case where it must be absent.
    EXPECT_EQ(ui_->Item("stabCheckBox", card) != nullptr, c.offered);
    RemoveAllUnits();
  }

  auto unit = AddRepairedUnit(dir, "VID_20230101_120000_00_002.mp4", "rebuilt");
  // The repair counts as a success although stabilisation was left out, so this reason is kept
  // apart from the repair error.
  unit->SetStabLeftOutReason(repair::RepairError::StabNotAvailable);
  ASSERT_TRUE(ui_->Click(ui_->WaitItem("category_1")));
  Settle(500);
  QQuickItem* finished = ui_->WaitItem("finishedCard_0");
  ASSERT_TRUE(finished);
  QQuickItem* text = ui_->WaitItem("leftOutText", finished);
  ASSERT_TRUE(text);
  EXPECT_EQ(Shown(text), Text("footageitem.stab_left_out") + ", " + Text("repair.stab_not_available"));
  // Makes sure that the reason has a real text; the comparison above would also hold if both sides
  // gave back the bare key.
  EXPECT_NE(Text("repair.stab_not_available"), "repair.stab_not_available");
  EXPECT_LE(text->mapToItem(finished, QPointF(0, text->height())).y(), finished->height());
  // The card still tells whether the result was saved.
  EXPECT_EQ(Shown(ui_->WaitItem("saveStateText", finished)), Text("footageitem.repair_success"));
  ui_->Shot("stabilisation_left_out");
  unit->SetStabLeftOutReason(repair::RepairError::StabDataMissing);
  Settle(200);
  EXPECT_EQ(Shown(text), Text("footageitem.stab_left_out") + ", " + Text("repair.stab_data_missing"));
  // NoError is the value for "nothing was left out", and the line has to vanish from the card with
  // it.
  unit->SetStabLeftOutReason(repair::RepairError::NoError);
  Settle(200);
  EXPECT_EQ(ui_->Item("leftOutText", finished), nullptr);
  ui_->Click(ui_->WaitItem("category_0"));
  RemoveAllUnits();
}

// "Add files" of a card's question opens the dialog of the file that card
// lacks, one after the other; what is chosen there is the card's.
TEST_F(QmlBehaviourTest, AddFilesOpensTheDialogOfTheFileTheCardLacks) {
  // The same click on the card's repair button is made twice. The first question leads to the
  // dialog for the first reference; once that is chosen, the second leads to the one for the
  // second reference.
  const QString dir = salvora_test::FreshDir("add_missing_files");
  const QString first_reference = dir + "/ref/first.mp4";
  const QString second_reference = dir + "/ref/second.mp4";
  ASSERT_TRUE(salvora_test::MakeVideo(first_reference));
  ASSERT_TRUE(salvora_test::MakeVideo(second_reference));
  // A video not known as a camera's, with a second file: both need a reference.
  auto record = [&](const QString& name) {
    // A 20-byte file type box, whose first four bytes give its size as 0x14, followed by filler.
    // The length is passed because the literal contains zero bytes. The literal is split after
    // \x14 because the following "f" is a hex digit and would be read as part of the escape.
    // EXPECT is used since the lambda returns a value.
    EXPECT_TRUE(salvora_test::WriteBytes(dir + "/" + name, QByteArray("\0\0\0\x14" "ftypisom\0\0\x02\0isom", 20) +
                                                               QByteArray(4096, 'm')));
    return PendingRecord(dir, name, 0);
  };
  auto unit = std::make_shared<repair::DualFileVideoRepairUnit>(record("clip.mp4"), record("clip-2.mp4"));
  auto list = repair::ModelManager::Instance().GetUnitList();
  RemoveAllUnits();
  list->AddUnit(unit);
  Settle(300);
  QObject* confirm = Find("confirmPopup");
  // Row type 0 is the reference of the first file and 2 that of the second. The order of the steps
  // is part of the test: the card asks for the first gap it has.
  const struct {
    int row_type;
    const QString& chosen;
  } steps[] = {{0, first_reference}, {2, second_reference}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.row_type);
    ASSERT_TRUE(ui_->Click(ui_->WaitItem("repairButton", ui_->WaitItem("pendingCard_0"))));
    Settle(400);
    ASSERT_TRUE(confirm->property("visible").toBool());
    EXPECT_EQ(confirm->property("popupType").toInt(), 4);
    ASSERT_TRUE(ui_->Click(ui_->Item("confirmAccent")));
    QFileDialog* dialog = ui_->WaitFileDialog("Please choose a file");
    ASSERT_TRUE(dialog) << "Add files opened no dialog";
    // The dialog of this question is the last one made.
    const auto made = view().rootObject()->findChildren<QObject*>("missingFileDialog");
    // Each question makes a dialog object of its own and the one before may still exist, so
    // findChild could return the wrong one. The list is checked before last is called, which needs
    // at least one element.
    ASSERT_FALSE(made.isEmpty());
    EXPECT_EQ(made.last()->property("rowType").toInt(), step.row_type);
    salvora_test::UiDriver::Choose(dialog, step.chosen);
  }
  // The references go into separate records, so a choice stored with the wrong file of the pair
  // would show up here.
  EXPECT_EQ(unit->GetRepairInfo()->GetReferFile(), first_reference);
  EXPECT_EQ(unit->GetDualRepairInfo()->GetReferFile(), second_reference);
  ui_->Shot("add_missing_files_done");
  RemoveAllUnits();
}

// A card whose footage file cannot serve a repair (empty, no recording in
// it, unreadable) says why and offers neither stabilisation nor Repair; a
// card whose chosen reference was refused can still be repaired.
TEST_F(QmlBehaviourTest, AnUnusableFileOffersNoStabilisationAndNoRepair) {
  // Tells errors of the footage itself from an error of the reference. The first cannot be helped
  // by another try, while a refused reference can be replaced, so its card keeps the switch and
  // the button.
  const QString dir = salvora_test::FreshDir("unusable_card");
  auto list = repair::ModelManager::Instance().GetUnitList();
  const struct {
    repair::RepairError error;
    bool repairable;
  } cases[] = {{repair::RepairError::FileNotVideo, false},
               {repair::RepairError::FileUnreadable, false},
               {repair::RepairError::ReferFileNotVideo, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.error));
    RemoveAllUnits();
    auto unit = std::make_shared<repair::DualFileVideoRepairUnit>(PendingRecord(dir, "clip.mp4", 0), nullptr);
    // Stabilisation is switched on in the unit, so a missing switch is due to the error and not to
    // the setting.
    unit->SetEnableStab(true);
    unit->SetRepairError(c.error);
    unit->SetRepairFailureReason(dir + "/clip.mp4");
    list->AddUnit(unit);
    Settle(300);
    QQuickItem* card = ui_->WaitItem("pendingCard_0");
    ASSERT_TRUE(card);
    EXPECT_EQ(ui_->Item("stabCheckBox", card) != nullptr, c.repairable);
    QQuickItem* button = ui_->Item("repairButton", card);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->property("enabled").toBool(), c.repairable);
    QQuickItem* text = ui_->Item("failText", card);
    ASSERT_TRUE(text);
    // Only the beginning is compared, since the failure reason may follow. The error number is
    // turned into its text key first; the temporary UTF-8 copy of that key lives until the end of
    // the statement.
    EXPECT_TRUE(Shown(text).startsWith(Text(repair::GetRepairErrorType(static_cast<int>(c.error)).toUtf8())));
    if (!c.repairable) ui_->Shot("unusable_card");
  }
  RemoveAllUnits();
}

// A dual card names each reference row by its lens, and shows the second
// lens's reference only where a second lens file is there to use it.
TEST_F(QmlBehaviourTest, ReferenceRowsAreNamedByLens) {
  const QString dir = salvora_test::FreshDir("lens_rows");
  auto list = repair::ModelManager::Instance().GetUnitList();
  auto main = PendingRecord(dir, "VID_20230101_120000_00_001.cvnv", 0);
  main->SetReferFile(dir + "/ref/VID_20230101_110000_00_001.cvnv");
  // The other lens's reference came along with the first, but no second lens file is there.
  auto reference_only = std::make_shared<repair::RepairFileInfo>();
  reference_only->SetReferFile(dir + "/ref/VID_20230101_110000_10_001.cvnv");
  // The second record is not null but has no file name, just a reference. Checking for a record
  // alone would therefore show the second row too early.
  auto unit = std::make_shared<repair::DualFileVideoRepairUnit>(main, reference_only);
  list->AddUnit(unit);
  Settle(300);
  QQuickItem* card = ui_->WaitItem("pendingCard_0");
  ASSERT_TRUE(card);
  // Gives a marker instead of failing when the row is not found, so "not shown" can be compared
  // like any other title.
  auto title = [&](const char* row) {
    QQuickItem* item = ui_->Item(row, card);
    return item ? item->property("title").toString() : QString("<hidden>");
  };
  EXPECT_EQ(title("referRow"), Text("footageitem.pano.refer_file"));
  EXPECT_EQ(title("dualReferRow"), "<hidden>");
  ui_->Shot("lens_rows_one_lens");
  // The lambda is called on the spot to build the new second record. It has a file name now and
  // keeps the reference that was known before, so only the presence of the second lens's file
  // changes, and with it the title of the first row.
  unit->SetDualRepairInfo([&] {
    auto second = PendingRecord(dir, "VID_20230101_120000_10_001.cvnv", 0);
    second->SetReferFile(reference_only->GetReferFile());
    return second;
  }());
  Settle(300);
  EXPECT_EQ(title("referRow"), Text("footageitem.pano.refer_file_first_lens"));
  EXPECT_EQ(title("dualReferRow"), Text("footageitem.pano.refer_file_second_lens"));
  // Two keys with the same text would pass the comparisons above and still leave the user unable
  // to tell the rows apart.
  EXPECT_NE(title("referRow"), title("dualReferRow"));
  QQuickItem* second_path = ui_->Item("rowPath", ui_->Item("dualReferRow", card));
  ASSERT_TRUE(second_path);
  EXPECT_EQ(second_path->property("text").toString(), reference_only->GetReferFile());
  ui_->Shot("lens_rows_two_lenses");
  RemoveAllUnits();
}

// A running repair names the step it is in beside its percent.
TEST_F(QmlBehaviourTest, TheRunningStepIsNamed) {
  // The progress is set once and only the step changes, so each text must end in the same " 60%"
  // while its beginning follows the step.
  auto list = repair::ModelManager::Instance().GetUnitList();
  auto unit = std::make_shared<repair::SingleFileVideoRepairUnit>(
      PendingRecord(salvora_test::FreshDir("running_step"), "VID_20230101_120000_00_001.mp4", 0));
  list->AddUnit(unit);
  unit->SetStatus(BaseRepairUnit::Status::Repairing);
  unit->SetRepairProgress(60);
  const struct {
    BaseRepairUnit::RepairStep step;
    const char* key;
  } steps[] = {{BaseRepairUnit::RepairStep::Rebuild, "footageitem.step.rebuild"},
               {BaseRepairUnit::RepairStep::Export, "footageitem.step.export"},
               {BaseRepairUnit::RepairStep::Stabilise, "footageitem.step.stabilise"}};
  for (const auto& s : steps) {
    unit->SetRepairStep(s.step);
    Settle(200);
    QQuickItem* text = ui_->WaitItem("repairProgressText", ui_->WaitItem("pendingCard_0"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->property("text").toString(), Text(s.key) + " 60%");
  }
  ui_->Shot("running_step");
  // The row leaves the Repairing state before it is removed, so it does not go as a running one.
  unit->SetStatus(BaseRepairUnit::Status::UnRepair);
  RemoveAllUnits();
}

// "Show log files" without a file manager says where the log files are.
TEST_F(QmlBehaviourTest, ShowLogFilesWithoutAFileManagerSaysWhereTheyAre) {
  // Reaches the entry through the menu as a user does, and expects the notice in the main window
  // because the menu has closed by then.
  ASSERT_TRUE(ui_->Click(ui_->WaitItem("menuButton")));
  ASSERT_TRUE(ui_->Click(ui_->WaitItem("menuLog")));
  QQuickItem* toast = ui_->Item("mainToast");
  ASSERT_TRUE(toast);
  ASSERT_TRUE(repair::testing::WaitFor([&]() { return toast->opacity() > 0.9; }, 3000));
  QQuickItem* label = toast->childItems().value(1);
  ASSERT_TRUE(label);
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/log";
  // The text has a place holder for the folder, which must be the full path under the
  // application's data location, the same folder the environment wrote its old log into.
  EXPECT_EQ(label->property("text").toString(), Text("toast.open_folder_failed").arg(folder));
  ui_->Shot("log_folder_without_file_manager");
}

// Uses a view and a page file of its own, so the shared window is not touched. The page is loaded,
// broken and mended on disk, with a reload after each change.
TEST(HotReloader, ReloadsFromDiskAndFallsBackOnErrors) {
  // The prefix is global. It is pointed at the source tree for this test, from where the fallback
  // page is then loaded, and is put back at the end for whatever runs later.
  const QString previous = repair::QmlRootPrefix();
  repair::SetQmlRootPrefix(QUrl::fromLocalFile(QStringLiteral(SALVORA_SOURCE_DIR) + "/res").toString() + "/");
  const QString page = salvora_test::FreshDir("hot_reload") + "/Page.qml";
  ASSERT_TRUE(salvora_test::WriteBytes(page, "import QtQuick 2.15\nRectangle { objectName: \"good\" }\n"));
  QQuickView window;
  int first_loads = 0;
  HotReloader reloader(&window, [&]() { ++first_loads; });
  // The page shown for errors can reach the reloader under this name, so it is set before the
  // first load.
  window.rootContext()->setContextProperty("HotReloader", &reloader);
  reloader.SetTargetUrl(QUrl::fromLocalFile(page));
  emit reloader.reload();
  // Checked without waiting: a QML file on the local disk is loaded before setSource returns.
  ASSERT_EQ(window.status(), QQuickView::Ready);
  EXPECT_EQ(window.rootObject()->objectName(), "good");
  emit reloader.reload();
  EXPECT_EQ(first_loads, 1);  // the update check runs after the first load only

  {
    salvora_test::QmlWarningCatcher quiet;  // the broken page's errors are expected here
    ASSERT_TRUE(salvora_test::WriteBytes(page, "import QtQuick 2.15\nRectangle { objectName: \n"));
    emit reloader.reload();
    Settle(200);
  }
  // The view is Ready although the page has an error, because the reloader has put another page in
  // its place. A view that kept the broken page would have the status Error.
  ASSERT_EQ(window.status(), QQuickView::Ready);
  EXPECT_TRUE(window.source().toString().endsWith("qml/debug/HotReloadDef.qml"));
  ASSERT_TRUE(salvora_test::WriteBytes(page, "import QtQuick 2.15\nRectangle { objectName: \"fixed\" }\n"));
  // The reloader still aims at the test's page and not at the fallback, so a plain reload is
  // enough to get the mended one.
  emit reloader.reload();
  ASSERT_EQ(window.status(), QQuickView::Ready);
  EXPECT_EQ(window.rootObject()->objectName(), "fixed");
  // Neither the fallback nor the return from it counts as a first load.
  EXPECT_EQ(first_loads, 1);
  repair::SetQmlRootPrefix(previous);
}

// Text keys of the interface.

QJsonObject ReadTranslation(const QString& base_name) {
  // Reads the file in the source tree, not the copy built into the program. A file that is missing
  // or is not valid JSON gives an empty object, so callers have to make sure that they got
  // something.
  QFile file(QStringLiteral(SALVORA_SOURCE_DIR) + "/res/translations/" + base_name + ".json");
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

// A toast covers nothing of the popup that shows it, and lies in the window.
TEST_F(QmlBehaviourTest, ToastsCoverNothingOfTheirPopup) {
  // The popup's content and its toast are both mapped to scene coordinates, where their rectangles
  // can be compared with each other and with the window.
  const QRectF window(0, 0, view().width(), view().height());
  const struct {
    const char* popup;
    const char* toast;
    const char* text;
  } cases[] = {{"settingsPopup", "settingsToast", "settings.hw_acceleration.concurrency.modify_number"},
               {"aboutPopup", "aboutToast", "toast.open_url_failed"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.popup);
    QObject* popup = Find(c.popup);
    ASSERT_TRUE(popup);
    QMetaObject::invokeMethod(popup, "open");
    Settle(400);
    // Searched from the window's content item, which lies one level above the root object where
    // Find starts.
    auto* toast = view().rootObject()->window()->contentItem()->findChild<QQuickItem*>(c.toast);
    ASSERT_TRUE(toast);
    // The longest notice: an address that no browser opened, on three lines.
    QString text = Text(c.text);
    // Only the text about an address has a place holder, and the long address makes that toast as
    // tall as it gets. The text of the settings toast is used as it is.
    if (text.contains("%1")) text = text.arg("https://www.corvana.example/support/supportcourse?post_id=20753&lang=de");
    // Functions written in QML take their untyped parameters as QVariant, so the arguments have to
    // be passed in that type for the call to be found.
    QMetaObject::invokeMethod(toast, "show", Q_ARG(QVariant, text), Q_ARG(QVariant, 3000));
    // Measured once the toast has faded in, so its place is the one the user sees.
    ASSERT_TRUE(repair::testing::WaitFor([&]() { return toast->opacity() > 0.99; }, 2000));
    auto* content = qvariant_cast<QQuickItem*>(popup->property("contentItem"));
    ASSERT_TRUE(content);
    const QRectF shown = toast->mapRectToScene(QRectF(0, 0, toast->width(), toast->height()));
    const QRectF covered = content->mapRectToScene(QRectF(0, 0, content->width(), content->height()));
    EXPECT_FALSE(shown.intersects(covered)) << c.toast;
    EXPECT_TRUE(window.contains(shown)) << c.toast;
    ui_->Shot(QString("toast_of_") + c.popup);
    QMetaObject::invokeMethod(popup, "close");
    Settle(300);
  }
}

// A category's name with the count of its rows keeps clear of its
// highlight's edges in every language.
TEST_F(QmlBehaviourTest, CategoryNamesKeepClearOfTheirHighlight) {
  // One component serves all languages; each button made from it is destroyed at the end of its
  // round, before the next is begun.
  QQmlComponent component(view().engine(), QUrl("qrc:/qml/CategoryButton.qml"));
  QDirIterator files(QStringLiteral(SALVORA_SOURCE_DIR) + "/res/translations", {"*.json"}, QDir::Files);
  while (files.hasNext()) {
    const QString language = QFileInfo(files.next()).baseName();
    const QJsonObject texts = ReadTranslation(language);
    for (const char* key : {"lefttoolbar.wait_repair", "lefttoolbar.repair_completed"}) {
      SCOPED_TRACE((language + " " + key).toStdString());
      // Between beginCreate and completeCreate the object exists but its bindings have not been
      // completed, so it can be given its text and state as if a page had declared them. Each
      // beginCreate needs its completeCreate before the component is used again.
      std::unique_ptr<QQuickItem> button(qobject_cast<QQuickItem*>(component.beginCreate(view().rootContext())));
      ASSERT_TRUE(button) << component.errorString().toStdString();
      // A count of three digits makes the label longer than usual, so the check leaves room for
      // many rows.
      button->setProperty("text", texts.value(key).toString() + " (128)");
      button->setProperty("current", true);
      component.completeCreate();
      // On the left bar below its categories, to be seen in the shot.
      button->setParentItem(view().rootObject());
      button->setPosition(QPointF(12, 300));
      button->setZ(100);
      Settle(100);
      auto* label = button->findChild<QQuickItem*>("categoryText");
      ASSERT_TRUE(label);
      const QRectF box = label->mapRectToItem(button.get(), QRectF(0, 0, label->width(), label->height()));
      // At least 12 pixels have to stay free on either side. In a button 200 wide, for example,
      // the label may reach from 12 to 188.
      EXPECT_GE(box.left(), 12);
      EXPECT_LE(box.right(), button->width() - 12);
      // The item's box alone proves little, because a text can paint beyond its own width. The
      // size of the drawn text has to fit into the box as well.
      EXPECT_LE(label->property("contentWidth").toReal(), label->width());
      EXPECT_LE(label->property("contentHeight").toReal(), label->height());
      if (language == "de-DE" || language == "ru-RU") ui_->Shot("category_" + language + "_" + key);
    }
  }
}

// Collects the keys from the QML sources by pattern and adds those that the pattern cannot see.
// The missing ones are gathered in a list, so one run names them all instead of stopping at the
// first.
TEST(InterfaceTexts, EveryKeyOfTheInterfaceHasAnEnglishText) {
  const QJsonObject english = ReadTranslation("en-US");
  ASSERT_FALSE(english.isEmpty());
  // Finds calls with a literal key and captures the key, such as "popup.exit.ok" from
  // TS.Str("popup.exit.ok"). The raw string needs its own delimiter because the pattern itself
  // contains a parenthesis followed by a quote, which would end a plain one.
  const QRegularExpression literal(R"re(TS\.Str\("([^"]+)"\))re");
  QStringList missing;
  QDirIterator files(QStringLiteral(SALVORA_SOURCE_DIR) + "/res/qml", {"*.qml"}, QDir::Files,
                     QDirIterator::Subdirectories);
  while (files.hasNext()) {
    QFile file(files.next());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    for (auto match = literal.globalMatch(text); match.hasNext();) {
      const QString key = match.next().captured(1);
      if (!english.contains(key)) missing << key;
    }
  }
  // Keys that reach TS.Str through variables: menus, tips, errors and the About model.
  for (const char* key : {"toptoolbar.about.user_services", "toptoolbar.about.user_privacy",
                          "toptoolbar.about.language.Turkey", "popup.panoramat_refer_file.step2",
                          "popup.find_another_file.step3.add_different_video", "lefttoolbar.wait_repair"}) {
    if (!english.contains(key)) missing << key;
  }
  const QMetaEnum repair_errors = QMetaEnum::fromType<repair::RepairError>();
  // Goes through the enum by index but asks for the value at it, since the numbers of an enum need
  // not be consecutive. A newly added error is thus covered without a change here.
  for (int i = 0; i < repair_errors.keyCount(); ++i) {
    const QString key = repair::GetRepairErrorType(repair_errors.value(i));
    if (!english.contains(key)) missing << key;
  }
  const QMetaEnum save_errors = QMetaEnum::fromType<repair::SaveError>();
  for (int i = 0; i < save_errors.keyCount(); ++i) {
    const QString key = repair::GetSaveErrorType(save_errors.value(i));
    if (!english.contains(key)) missing << key;
  }
  EXPECT_EQ(missing, QStringList());
}

// The language list names each language in its own script: some installed
// font draws every character of each name, which else shows as boxes.
TEST(InterfaceTexts, EveryLanguageNameHasAFontThatDrawsIt) {
  const QJsonObject english = ReadTranslation("en-US");
  // Takes the fonts of the machine the test runs on, so a failure can also mean that a font
  // package is missing there.
  const QStringList families = QFontDatabase().families();
  int names = 0;
  for (auto it = english.begin(); it != english.end(); ++it) {
    if (!it.key().startsWith("toptoolbar.about.language.")) continue;
    ++names;
    const QString name = it.value().toString();
    // One family has to draw the whole name; characters spread over several fonts are not
    // accepted.
    const bool drawn = std::any_of(families.begin(), families.end(), [&](const QString& family) {
      const QRawFont font = QRawFont::fromFont(QFont(family));
      // Full code points are needed, because a character outside the basic plane takes two QChars
      // and neither half could be looked up in a font.
      const QVector<uint> characters = name.toUcs4();
      return std::all_of(characters.begin(), characters.end(), [&](uint c) { return font.supportsCharacter(c); });
    });
    EXPECT_TRUE(drawn) << name.toStdString();
  }
  // Guards the loop above: if the prefix of the keys changed, it would match nothing and pass. A
  // new language needs this number raised.
  EXPECT_EQ(names, 12);
}

// Checks in one direction only: a key unknown to the English file is an error, while a key that a
// translation lacks is not reported. The English file lies in the same folder and is checked for
// empty texts along with the others.
TEST(InterfaceTexts, OtherLanguagesTranslateOnlyKnownKeys) {
  const QJsonObject english = ReadTranslation("en-US");
  QDirIterator files(QStringLiteral(SALVORA_SOURCE_DIR) + "/res/translations", {"*.json"}, QDir::Files);
  while (files.hasNext()) {
    QFile file(files.next());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Stops at a file that cannot be parsed, as its empty object would pass every check below.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << file.fileName().toStdString();
    const QJsonObject texts = document.object();
    for (auto it = texts.begin(); it != texts.end(); ++it) {
      EXPECT_TRUE(english.contains(it.key())) << file.fileName().toStdString() << ": " << it.key().toStdString();
      EXPECT_TRUE(it.value().isString() && !it.value().toString().isEmpty())
          << file.fileName().toStdString() << ": " << it.key().toStdString();
      // A text with a place holder keeps it.
      if (english.value(it.key()).toString().contains("%1"))
        EXPECT_TRUE(it.value().toString().contains("%1")) << file.fileName().toStdString() << ": "
                                                          << it.key().toStdString();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before the QApplication, which connects to the display as it is built and has to find
  // the private one. It gets the address of argc, so it can change the arguments before the
  // application sees them.
  if (!salvora_test::StartDisplayTest(&argc, argv)) return 1;
  QApplication app(argc, argv);
  // The paths from QStandardPaths contain the application's names, so these are set before the
  // environment writes its log and computes the temporary folder.
  salvora_test::SetApplicationNames();
  // The environment and the tests read translations and pages from the resources, so they are
  // registered before any test starts.
  repair::RegisterResourceBundle();
  repair::RegisterModelMetaTypes();
  ::testing::AddGlobalTestEnvironment(new InterfaceEnvironment);
  // Runs the environment's TearDown before it returns, so the window is gone while the application
  // object on this stack still exists.
  return RUN_ALL_TESTS();
}
