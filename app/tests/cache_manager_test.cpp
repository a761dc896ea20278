// The cache manager: what it counts, when it measures, and what clearing spares.
#include "cache_manager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "app_test_support.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

// The first measurement after a change comes once the changes have paused.
bool WaitForSize(QSignalSpy& spy, int count, int ms = 3000) {
  return repair::testing::WaitFor([&]() { return spy.count() >= count; }, ms);
}

TEST(CacheManager, CountsWatchedFoldersWithoutTheKeptFiles) {
  const QString logs = salvora_test::FreshDir("cache_counted/log");
  ASSERT_TRUE(salvora_test::WriteBytes(logs + "/2023_01_01.log", QByteArray(1000, 'a')));
  ASSERT_TRUE(salvora_test::WriteBytes(logs + "/old/2022_01_01.log", QByteArray(500, 'o')));
  ASSERT_TRUE(salvora_test::WriteBytes(logs + "/2023_01_02.log", QByteArray(24, 'b')));
  CacheManager cache;
  QSignalSpy size(&cache, &CacheManager::cacheSizeChanged);
  cache.SetKeepFiles({logs + "/2023_01_02.log"});
  cache.AddWatchPaths({logs});
  EXPECT_EQ(size.count(), 0);  // measured after a pause, not at once
  ASSERT_TRUE(WaitForSize(size, 1));
  EXPECT_EQ(size.last().at(0).value<int64_t>(), 1500);
  EXPECT_EQ(cache.GetCacheSize(), 1500);
  EXPECT_EQ(cache.GetWatchPaths(), QStringList{logs});
  // A watched file counts whole; paths taken out stop counting.
  const QString single = salvora_test::FreshDir("cache_counted_single") + "/notes.txt";
  ASSERT_TRUE(salvora_test::WriteBytes(single, QByteArray(24, 's')));
  cache.AddWatchPaths({single});
  EXPECT_EQ(cache.GetWatchPaths(), (QStringList{single, logs}));
  ASSERT_TRUE(WaitForSize(size, 2));
  EXPECT_EQ(cache.GetCacheSize(), 1524);
  cache.RemoveWatchPaths({logs});
  ASSERT_TRUE(WaitForSize(size, 3));
  EXPECT_EQ(cache.GetCacheSize(), 24);
  cache.RemoveAllWatchPaths();
  ASSERT_TRUE(WaitForSize(size, 4));
  EXPECT_EQ(cache.GetCacheSize(), 0);
}

// The repair folder is made by the first repair: watched before it exists,
// it is counted with everything in it once it does.
TEST(CacheManager, AFolderMadeLaterIsCountedWithAllItHolds) {
  const QString base = salvora_test::FreshDir("cache_later");
  const QString tmp = base + "/tmp";
  CacheManager cache;
  QSignalSpy size(&cache, &CacheManager::cacheSizeChanged);
  cache.AddWatchPaths({tmp});
  repair::testing::WaitFor([]() { return false; }, 700);
  EXPECT_EQ(size.count(), 0);
  ASSERT_TRUE(salvora_test::WriteBytes(tmp + "/230101-120000000-VID.mp40.mp4", QByteArray(3000, 'm')));
  ASSERT_TRUE(salvora_test::WriteBytes(tmp + "/0b3a/simple_cover.jpg", QByteArray(200, 'c')));
  ASSERT_TRUE(WaitForSize(size, 1));
  ASSERT_TRUE(repair::testing::WaitFor([&]() { return cache.GetCacheSize() == 3200; }, 3000))
      << cache.GetCacheSize();
  // Files of an earlier run left in it count too; a file removed stops counting.
  ASSERT_TRUE(QFile::remove(tmp + "/230101-120000000-VID.mp40.mp4"));
  ASSERT_TRUE(repair::testing::WaitFor([&]() { return cache.GetCacheSize() == 200; }, 3000))
      << cache.GetCacheSize();
}

TEST(CacheManager, ABurstOfChangesIsMeasuredOnce) {
  const QString dir = salvora_test::FreshDir("cache_burst");
  CacheManager cache;
  cache.AddWatchPaths({dir});
  repair::testing::WaitFor([]() { return false; }, 700);
  QSignalSpy size(&cache, &CacheManager::cacheSizeChanged);
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(salvora_test::WriteBytes(dir + QString("/f%1").arg(i), QByteArray(10, 'x')));
    repair::testing::WaitFor([]() { return false; }, 100);
  }
  EXPECT_EQ(size.count(), 0);
  ASSERT_TRUE(WaitForSize(size, 1));
  repair::testing::WaitFor([]() { return false; }, 700);
  ASSERT_EQ(size.count(), 1);
  EXPECT_EQ(size.at(0).at(0).value<int64_t>(), 100);
}

// Clearing removes what nothing needs: the kept log file and the files in use
// (a repaired result not saved yet, the files of a running repair) stay, and
// the size shown is what clearing can remove, so nothing once it is cleared.
TEST(CacheManager, ClearingSparesTheKeptFilesAndTheFilesInUse) {
  const QString base = salvora_test::FreshDir("cache_clear");
  const QString logs = base + "/log";
  const QString tmp = base + "/tmp";
  ASSERT_TRUE(salvora_test::WriteBytes(logs + "/old.log", QByteArray(100, 'o')));
  ASSERT_TRUE(salvora_test::WriteBytes(logs + "/today.log", QByteArray(10, 't')));
  ASSERT_TRUE(salvora_test::WriteBytes(tmp + "/left-over.mp4", QByteArray(1000, 'l')));
  ASSERT_TRUE(salvora_test::WriteBytes(tmp + "/result.mp4", QByteArray(2000, 'r')));
  ASSERT_TRUE(salvora_test::WriteBytes(tmp + "/gone-unit/simple_cover.jpg", QByteArray(50, 'g')));
  ASSERT_TRUE(salvora_test::WriteBytes(tmp + "/listed-unit/simple_cover.jpg", QByteArray(60, 'c')));
  ASSERT_TRUE(salvora_test::WriteBytes(base + "/single.txt", QByteArray(5, 's')));
  CacheManager cache;
  cache.AddWatchPaths({logs, tmp, base + "/single.txt"});
  cache.SetKeepFiles({logs + "/today.log"});
  cache.SetFilesInUse([&]() { return QStringList{tmp + "/result.mp4", tmp + "/listed-unit/simple_cover.jpg"}; });
  QSignalSpy size(&cache, &CacheManager::cacheSizeChanged);
  ASSERT_TRUE(WaitForSize(size, 1));
  EXPECT_EQ(cache.GetCacheSize(), 100 + 1000 + 50 + 5);

  cache.ClearCache();
  EXPECT_EQ(cache.GetCacheSize(), 0);
  EXPECT_FALSE(QFile::exists(logs + "/old.log"));
  EXPECT_TRUE(QFile::exists(logs + "/today.log"));
  EXPECT_FALSE(QFile::exists(tmp + "/left-over.mp4"));
  EXPECT_TRUE(QFile::exists(tmp + "/result.mp4"));
  EXPECT_FALSE(QDir(tmp + "/gone-unit").exists());
  EXPECT_TRUE(QFile::exists(tmp + "/listed-unit/simple_cover.jpg"));
  EXPECT_FALSE(QFile::exists(base + "/single.txt"));
  EXPECT_TRUE(QDir(tmp).exists());
  // A kept path in another letter case is not the kept file.
  CacheManager other;
  ASSERT_TRUE(salvora_test::WriteBytes(logs + "/Case.log", "x"));
  other.AddWatchPaths({logs});
  other.SetKeepFiles({logs + "/today.log"});
  other.SetKeepFiles({logs + "/case.log"});
  other.ClearCache();
  EXPECT_FALSE(QFile::exists(logs + "/Case.log"));
  EXPECT_TRUE(QFile::exists(logs + "/today.log"));  // both keep lists hold
}

}  // namespace
}  // namespace repair
