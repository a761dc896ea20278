// The QML helper: the close and restart protocol, text measuring and paths.
#include "qml_helper.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTimer>

#include "app_test_support.h"
#include "data_report/report.h"
#include "footage_view_model.h"
#include "model_manager.h"
#include "model/global_settings.h"
#include "model/repair_unit_list.h"
#include "model/single_file_video_repair_unit.h"

namespace repair {
namespace {

class QmlHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list_ = std::make_shared<RepairUnitList>();
    footage_ = std::make_shared<FootageViewModel>(list_, std::make_shared<Report>(), GlobalSettings::Instance());
    helper_.SetFootageViewModel(footage_);
    unit_ = std::make_shared<SingleFileVideoRepairUnit>(std::make_shared<RepairFileInfo>());
    list_->AddUnit(unit_);
  }

  std::shared_ptr<RepairUnitList> list_;
  std::shared_ptr<FootageViewModel> footage_;
  std::shared_ptr<BaseRepairUnit> unit_;
  QmlHelper helper_;
};

TEST_F(QmlHelperTest, ClosingAsksFirstAboutSavesThenAboutRepairs) {
  QSignalSpy save(&helper_, &QmlHelper::showSavePopup);
  QSignalSpy repair(&helper_, &QmlHelper::showRepairPopup);
  QSignalSpy close(&helper_, &QmlHelper::closeApp);

  EXPECT_TRUE(helper_.tryCloseApp());
  EXPECT_EQ(close.count(), 1);

  footage_->SetRepairingNum(1);
  unit_->SetSaveStatus(BaseRepairUnit::SaveStatus::Saving);
  EXPECT_FALSE(helper_.tryCloseApp());
  EXPECT_EQ(save.count(), 1);
  EXPECT_EQ(repair.count(), 0);

  unit_->SetSaveStatus(BaseRepairUnit::SaveStatus::SaveSuccess);
  EXPECT_FALSE(helper_.tryCloseApp());
  EXPECT_EQ(repair.count(), 1);
  EXPECT_EQ(close.count(), 1);
  footage_->SetRepairingNum(0);
}

// The shutdown question goes to the application context, which the update
// checker asks too: both answers are one, whatever footage model the helper
// was handed.
TEST_F(QmlHelperTest, CanShutdownIsTheApplicationContextsAnswer) {
  const bool context = ModelManager::Instance().CanShutdown();
  EXPECT_EQ(helper_.canShutdown(), context);
  footage_->SetRepairingNum(1);
  unit_->SetSaveStatus(BaseRepairUnit::SaveStatus::Saving);
  EXPECT_EQ(helper_.canShutdown(), context);
  unit_->SetSaveStatus(BaseRepairUnit::SaveStatus::SaveSuccess);
  footage_->SetRepairingNum(0);
}

TEST_F(QmlHelperTest, RestartEndsTheLoopWithTheRestartCodeOnlyWhenIdle) {
  QSignalSpy repair(&helper_, &QmlHelper::showRepairPopup);
  footage_->SetRepairingNum(1);
  // While a repair runs the restart only warns: the loop ends by the later timer.
  QTimer::singleShot(0, [this]() { helper_.restartApp(); });
  QTimer::singleShot(50, []() { QCoreApplication::exit(5); });
  EXPECT_EQ(QCoreApplication::exec(), 5);
  EXPECT_EQ(repair.count(), 1);

  footage_->SetRepairingNum(0);
  QTimer::singleShot(0, [this]() { helper_.restartApp(); });
  QTimer::singleShot(2000, []() { QCoreApplication::exit(5); });
  EXPECT_EQ(QCoreApplication::exec(), 711);
}

// A repaired row that was not saved lives only in the working folder, which
// the exit and the restart remove: both ask first.
TEST_F(QmlHelperTest, UnsavedRepairedRowsAreAskedAboutBeforeExitOrRestart) {
  QSignalSpy unsaved(&helper_, &QmlHelper::showUnsavedPopup);
  QSignalSpy close(&helper_, &QmlHelper::closeApp);
  unit_->SetStatus(BaseRepairUnit::Status::RepairSuccess);
  EXPECT_EQ(footage_->CountUnsavedResults(), 1);
  EXPECT_FALSE(helper_.tryCloseApp());
  EXPECT_EQ(close.count(), 0);
  ASSERT_EQ(unsaved.count(), 1);
  EXPECT_FALSE(unsaved.at(0).at(0).toBool());

  QTimer::singleShot(0, [this]() { helper_.restartApp(); });
  QTimer::singleShot(50, []() { QCoreApplication::exit(5); });
  EXPECT_EQ(QCoreApplication::exec(), 5);
  ASSERT_EQ(unsaved.count(), 2);
  EXPECT_TRUE(unsaved.at(1).at(0).toBool());
  // The user confirmed: the restart goes ahead.
  QTimer::singleShot(0, [this]() { helper_.restartAppDiscardingUnsaved(); });
  QTimer::singleShot(2000, []() { QCoreApplication::exit(5); });
  EXPECT_EQ(QCoreApplication::exec(), 711);

  // An exit confirmed over a running repair still asks about the unsaved row.
  helper_.closeStoppingWork();
  EXPECT_EQ(unsaved.count(), 3);
  EXPECT_EQ(close.count(), 0);

  // A failed save is still unsaved; a row whose saved file is on disk asks nothing.
  unit_->SetSaveStatus(BaseRepairUnit::SaveStatus::SaveFailed);
  EXPECT_FALSE(helper_.tryCloseApp());
  EXPECT_EQ(unsaved.count(), 4);
  const QString saved = salvora_test::FreshDir("qml_helper_saved") + "/a-repaired.mp4";
  ASSERT_TRUE(salvora_test::WriteBytes(saved, "saved"));
  unit_->SetSavedFiles({saved});
  unit_->SetSaveStatus(BaseRepairUnit::SaveStatus::SaveSuccess);
  EXPECT_TRUE(helper_.tryCloseApp());
  helper_.closeStoppingWork();
  EXPECT_EQ(close.count(), 2);
  EXPECT_EQ(unsaved.count(), 4);
}

TEST_F(QmlHelperTest, TextWidths) {
  EXPECT_EQ(helper_.getTextWidth("Sans", 14, ""), 0);
  EXPECT_GT(helper_.getTextWidth("Sans", 14, "Repair"), 0);
  EXPECT_LT(helper_.getTextWidth("Sans", 14, "Repair"), helper_.getTextWidth("Sans", 28, "Repair"));
  EXPECT_EQ(helper_.getMaxTextWidth(QFont("Sans"), {}), 0);
  EXPECT_EQ(helper_.getMaxTextWidth(QFont("Sans"), {"a", "Repair all"}),
            helper_.getMaxTextWidth(QFont("Sans"), {"Repair all"}));
}

TEST_F(QmlHelperTest, UrlsAndPaths) {
  const QString dir = salvora_test::FreshDir("qml_helper_paths");
  ASSERT_TRUE(salvora_test::WriteBytes(dir + "/a b#1.mp4", "x"));
  const QString url = helper_.getFileSystemPath(dir + "/a b#1.mp4");
  EXPECT_TRUE(url.startsWith("file:///"));
  EXPECT_EQ(helper_.getNormalPath(url), dir + "/a b#1.mp4");
  EXPECT_EQ(helper_.getNormalPath("https://example.org/a.mp4"), "");
  EXPECT_FALSE(helper_.isDirValid(""));
  EXPECT_FALSE(helper_.isDirValid(url));
  EXPECT_TRUE(helper_.isDirValid(helper_.getFileSystemPath(dir)));
  EXPECT_EQ(helper_.qRes("img/app.ico"), "qrc:/img/app.ico");
}

TEST_F(QmlHelperTest, DebugSwitchNotifiesOnChangeOnly) {
  QSignalSpy changed(&helper_, &QmlHelper::openDebugInfoChanged);
  helper_.SetOpenDebugInfo(false);
  helper_.SetOpenDebugInfo(true);
  helper_.SetOpenDebugInfo(true);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_TRUE(changed.at(0).at(0).toBool());
}

}  // namespace
}  // namespace repair
