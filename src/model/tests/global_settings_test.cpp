/*
 * Checks how the settings object answers defaults, stores changes and keeps values between runs.
 * The fixture gives each test its own folder, and a later run is played by building another
 * GlobalSettings on the same folder. Values preset in startup.ini have to be written before the
 * object under test is built. Beside startup.ini the tests use the host id file and the
 * installer's setup.ini.
 */
#include "model/global_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUrl>

#include "util/testing/test_env.h"

namespace repair {
namespace {

class GlobalSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureApp();
    dir_ = env_.Path("settings");
    QDir().mkpath(dir_);
  }
  testing::ScopedTestEnv env_;
  QString dir_;
};

TEST_F(GlobalSettingsTest, FreshMachineReadsDefaults) {
  // The default save folder is the desktop only when that folder exists, so it is made before
  // GetLastVisitedSaveDir is checked.
  QDir().mkpath(QStandardPaths::standardLocations(QStandardPaths::DesktopLocation).first());
  GlobalSettings settings(dir_);
  EXPECT_TRUE(settings.GetEnableCollectUserData());
  EXPECT_EQ(settings.GetLanguage(), "en");
  EXPECT_EQ(settings.GetLastVisitedDir(), "");
  EXPECT_EQ(settings.GetConcurrencyCount(), 1);
  EXPECT_EQ(settings.GetImageAcceleration(), ImageAcceleration::Auto);
  EXPECT_TRUE(settings.GetEnableThumbnail());
  EXPECT_TRUE(settings.GetEnableStabDefault());
  EXPECT_TRUE(settings.GetNotRemindMissPopup());
  EXPECT_EQ(settings.GetTranslationVersion(), "0");
  EXPECT_EQ(settings.GetCurrentVersion(), "0.0.0");
  EXPECT_FALSE(settings.GetDebugMode());
  EXPECT_FALSE(settings.GetHotReload());
  EXPECT_FALSE(settings.GetUseTestUrl());
  EXPECT_FALSE(settings.GetForceSkipStab());
  EXPECT_FALSE(settings.GetCrash());
  EXPECT_FALSE(settings.GetTestDumpTmp());
  EXPECT_EQ(settings.GetExtraTmpSaveDir(), "");
  EXPECT_EQ(settings.GetCustomRepairDir(), "");
  EXPECT_EQ(settings.GetAssetDecryptionKey().size(), 32);
  const QString desktop = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation).first();
  EXPECT_EQ(settings.GetLastVisitedSaveDir(), "file://" + desktop);
  EXPECT_TRUE(settings.GetLastVisitedSaveDir().startsWith("file:///"));
  EXPECT_TRUE(settings.IsStoredVersionLower("1.0.0"));
  // Reading alone must not create the file: defaults are answered without being stored.
  EXPECT_FALSE(QFile::exists(dir_ + "/startup.ini"));
}

// A system without a desktop folder saves into the home folder by default.
TEST_F(GlobalSettingsTest, DefaultSaveFolderIsTheDesktopOrElseHome) {
  const QString desktop = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation).first();
  QDir(desktop).removeRecursively();
  // GetDefaultSaveDir is asked again after the folder is back, so it has to look at the disk on
  // each call and not keep its first answer.
  EXPECT_EQ(GlobalSettings::GetDefaultSaveDir(), QUrl::fromLocalFile(QDir::homePath()).toString());
  ASSERT_TRUE(QDir().mkpath(desktop));
  EXPECT_EQ(GlobalSettings::GetDefaultSaveDir(), QUrl::fromLocalFile(desktop).toString());
}

// The language is set three times, but only the step from en to zh_CN is a change, so one signal
// is counted. Auto is likewise the default, and only the step to Cpu emits.
TEST_F(GlobalSettingsTest, SettersWriteBackAndEmitOnlyOnChange) {
  {
    GlobalSettings settings(dir_);
    QSignalSpy lang(&settings, &GlobalSettings::languageChanged);
    QSignalSpy count(&settings, &GlobalSettings::concurrencyCountChanged);
    QSignalSpy accel(&settings, &GlobalSettings::imageAccelerationChanged);
    QSignalSpy popup(&settings, &GlobalSettings::notRemindMissPopupChanged);
    settings.SetLanguage("en");  // equal to the default: nothing
    settings.SetLanguage("zh_CN");
    settings.SetLanguage("zh_CN");
    settings.SetConcurrencyCount(3);
    settings.SetImageAcceleration(ImageAcceleration::Auto);
    settings.SetImageAcceleration(ImageAcceleration::Cpu);
    settings.SetNotRemindMissPopup(false);
    settings.SetCurrentVersion("1.2.3");
    settings.Sync();
    EXPECT_EQ(lang.count(), 1);
    EXPECT_EQ(lang.at(0).at(0).toString(), "zh_CN");
    EXPECT_EQ(count.count(), 1);
    EXPECT_EQ(accel.count(), 1);
    EXPECT_EQ(popup.count(), 1);
  }
  QSettings file(dir_ + "/startup.ini", QSettings::IniFormat);
  EXPECT_EQ(file.value("preference/lang").toString(), "zh_CN");
  EXPECT_EQ(file.value("performance/concurrency_count").toInt(), 3);
  EXPECT_EQ(file.value("performance/image_acceleration").toInt(), 0);
  EXPECT_EQ(file.value("ui/not_remind_miss_popup").toBool(), false);
  // A value that was not set stays out of the file, even though its getter has a default to give.
  EXPECT_FALSE(file.contains("preference/collect_user_data"));

  GlobalSettings again(dir_);
  EXPECT_EQ(again.GetLanguage(), "zh_CN");
  // The default is true, so a stored false must come back as false and not count as absent.
  EXPECT_FALSE(again.GetNotRemindMissPopup());
  EXPECT_FALSE(again.IsStoredVersionLower("1.2.3"));
  // Version parts compare as numbers: 10 is above 2, while as text 1.10.0 would sort before 1.2.3.
  // An equal version, checked just before, is not lower.
  EXPECT_TRUE(again.IsStoredVersionLower("1.10.0"));
}

TEST_F(GlobalSettingsTest, DebugKeysAndWrongTypes) {
  {
    QSettings file(dir_ + "/startup.ini", QSettings::IniFormat);
    file.setValue("ui/debug", "true");
    file.setValue("debug/custom_repair_dir", "/work/dir");
    file.setValue("debug/force_skip_stab", "true");
    file.setValue("performance/concurrency_count", "many");
  }
  GlobalSettings settings(dir_);
  EXPECT_TRUE(settings.GetDebugMode());
  EXPECT_EQ(settings.GetCustomRepairDir(), "/work/dir");
  EXPECT_TRUE(settings.GetForceSkipStab());
  // A count of 0 would let no repair start: it reads as the default.
  EXPECT_EQ(settings.GetConcurrencyCount(), 1);
}

TEST_F(GlobalSettingsTest, HostIdIsKeptAcrossRuns) {
  const QString file = dir_ + "/event/hostid";
  // The file exists but is empty, which must count as having no id yet: one is made, written back
  // and kept.
  ASSERT_TRUE(testing::WriteFile(file, ""));
  QString first;
  {
    GlobalSettings settings(dir_);
    first = settings.GetHostId();
    // 36 characters is the length of a UUID without braces: 32 digits and 4 hyphens.
    EXPECT_EQ(first.size(), 36);
    EXPECT_EQ(settings.GetHostId(), first);
  }
  QFile stored(file);
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(stored.readAll()), first);
  GlobalSettings again(dir_);
  EXPECT_EQ(again.GetHostId(), first);
}

// All three answers come from one object, so a setup.ini that appears later must still be noticed.
// Without the file, or without a language under [Install], the language set by the user is given.
TEST_F(GlobalSettingsTest, InstallerLanguage) {
  GlobalSettings settings(dir_);
  settings.SetLanguage("de");
  EXPECT_EQ(settings.GetInstallerLanguage(), "de");
  ASSERT_TRUE(testing::WriteFile(dir_ + "/setup.ini", "[Other]\nlanguage=fr\n"));
  EXPECT_EQ(settings.GetInstallerLanguage(), "de");
  ASSERT_TRUE(testing::WriteFile(dir_ + "/setup.ini", "[Install]\nlanguage=ja\n"));
  EXPECT_EQ(settings.GetInstallerLanguage(), "ja");
}

}  // namespace
}  // namespace repair
