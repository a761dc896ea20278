// The settings view model and the cache manager behind its cache row.
#include "setting_view_model.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QUrl>

#include "app_test_support.h"
#include "cache_manager.h"
#include "model/global_settings.h"

namespace repair {
namespace {

// Builds a new cache manager and view model for every test, but on the process-wide GlobalSettings
// instance, so a setting written by one test is still there for the next.
class SettingViewModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = GlobalSettings::Instance();
    // Puts the shared count at a known 1, so that writing 1 is no change and writing 3 is one.
    settings_->SetConcurrencyCount(1);
    cache_ = std::make_shared<CacheManager>();
    vm_ = std::make_unique<SettingViewModel>(settings_, cache_);
  }
  // Borrowed from Instance(); the fixture does not delete it.
  GlobalSettings* settings_ = nullptr;
  std::shared_ptr<CacheManager> cache_;
  std::unique_ptr<SettingViewModel> vm_;
};

TEST_F(SettingViewModelTest, WritesNotifyOnlyOnChange) {
  QSignalSpy changed(vm_.get(), &SettingViewModel::concurrencyCountChanged);
  vm_->SetConcurrencyCount(1);
  EXPECT_EQ(changed.count(), 0);
  vm_->SetConcurrencyCount(3);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).toInt(), 3);
  EXPECT_EQ(settings_->GetConcurrencyCount(), 3);
}

TEST_F(SettingViewModelTest, TheThumbnailSwitchLivesForTheRun) {
  const bool stored = settings_->GetEnableThumbnail();
  QSignalSpy changed(vm_.get(), &SettingViewModel::enableThumbnailChanged);
  // Writing the opposite first makes both writes real changes whatever the starting value is, and
  // the second puts the shared setting back as it was found.
  vm_->SetEnableThumbnail(!stored);
  vm_->SetEnableThumbnail(stored);
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(settings_->GetEnableThumbnail(), stored);
}

TEST_F(SettingViewModelTest, AStaleSaveFolderFallsBackToTheDesktop) {
  const QString gone = salvora_test::FreshDir("gone_save_dir");
  // The setting holds a file URL, not a plain path. The folder still exists here, so the first
  // check must leave it alone.
  vm_->SetLastVisitedSaveDir(QUrl::fromLocalFile(gone).toString());
  vm_->checkAndUpdateLastSaveDir();
  EXPECT_EQ(vm_->GetLastVisitedSaveDir(), QUrl::fromLocalFile(gone).toString());
  QDir(gone).removeRecursively();
  vm_->checkAndUpdateLastSaveDir();
  EXPECT_EQ(vm_->GetLastVisitedSaveDir(), vm_->GetDefaultSaveDir());
  // An empty setting takes the same fallback as a folder that has gone.
  vm_->SetLastVisitedSaveDir("");
  vm_->checkAndUpdateLastSaveDir();
  EXPECT_EQ(vm_->GetLastVisitedSaveDir(), vm_->GetDefaultSaveDir());
}

// The panel's figure is the cache manager's last measurement, and follows it.
TEST_F(SettingViewModelTest, TheCacheFigureFollowsTheCacheManager) {
  const QString tmp = salvora_test::FreshDir("cache_figure") + "/tmp";
  QSignalSpy size(vm_.get(), &SettingViewModel::cacheSizeChanged);
  // The path is watched before the file is written, so the 4096 bytes are counted by the refresh
  // that follows.
  cache_->AddWatchPaths({tmp});
  ASSERT_TRUE(salvora_test::WriteBytes(tmp + "/230101-120000000-a.export.mp4", QByteArray(4096, 'e')));
  vm_->refreshCacheSize();
  EXPECT_EQ(vm_->GetCacheSize(), 4096);
  ASSERT_EQ(size.count(), 1);
  EXPECT_EQ(size.last().at(0).toLongLong(), 4096);
  vm_->clearCache();
  // Clearing updates the figure by itself, with no refresh in between, and that change from 4096
  // to 0 is the second signal.
  EXPECT_EQ(vm_->GetCacheSize(), 0);
  EXPECT_EQ(size.count(), 2);
  vm_->clearCache();
  EXPECT_EQ(size.count(), 2);  // nothing changed, nothing told
}

}  // namespace
}  // namespace repair
