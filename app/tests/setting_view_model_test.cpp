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

class SettingViewModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = GlobalSettings::Instance();
    settings_->SetConcurrencyCount(1);
    cache_ = std::make_shared<CacheManager>();
    vm_ = std::make_unique<SettingViewModel>(settings_, cache_);
  }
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
  vm_->SetEnableThumbnail(!stored);
  vm_->SetEnableThumbnail(stored);
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(settings_->GetEnableThumbnail(), stored);
}

TEST_F(SettingViewModelTest, AStaleSaveFolderFallsBackToTheDesktop) {
  const QString gone = salvora_test::FreshDir("gone_save_dir");
  vm_->SetLastVisitedSaveDir(QUrl::fromLocalFile(gone).toString());
  vm_->checkAndUpdateLastSaveDir();
  EXPECT_EQ(vm_->GetLastVisitedSaveDir(), QUrl::fromLocalFile(gone).toString());
  QDir(gone).removeRecursively();
  vm_->checkAndUpdateLastSaveDir();
  EXPECT_EQ(vm_->GetLastVisitedSaveDir(), vm_->GetDefaultSaveDir());
  vm_->SetLastVisitedSaveDir("");
  vm_->checkAndUpdateLastSaveDir();
  EXPECT_EQ(vm_->GetLastVisitedSaveDir(), vm_->GetDefaultSaveDir());
}

TEST_F(SettingViewModelTest, ClearingTheCacheKeepsTheCurrentLog) {
  const QString logs = salvora_test::FreshDir("cache_logs");
  ASSERT_TRUE(salvora_test::WriteBytes(logs + "/2023_01_01.log", QByteArray(1000, 'a')));
  ASSERT_TRUE(salvora_test::WriteBytes(logs + "/2023_01_02.log", QByteArray(24, 'b')));
  QSignalSpy size(vm_.get(), &SettingViewModel::cacheSizeChanged);
  cache_->AddWatchPaths({logs});
  cache_->SetKeepFiles({logs + "/2023_01_02.log"});
  EXPECT_EQ(vm_->GetCacheSize(), 1024);
  vm_->clearCache();
  EXPECT_EQ(vm_->GetCacheSize(), 24);
  EXPECT_FALSE(QFile::exists(logs + "/2023_01_01.log"));
  EXPECT_TRUE(QFile::exists(logs + "/2023_01_02.log"));
  ASSERT_EQ(size.count(), 2);
  EXPECT_EQ(size.last().at(0).toLongLong(), 24);
  vm_->clearCache();
  EXPECT_EQ(size.count(), 2);  // nothing changed, nothing told
}

}  // namespace
}  // namespace repair
