/*
 * Tests how the manager of a cache folder cleans up, looks up and removes cached URLs. The tests
 * mostly write databases and slice files by hand, then call GetManager, whose set-up scans the
 * folder and applies expiry and size limits; files and limits must therefore be in place before
 * that call. Results are read back from the file system, through the presence of a database named
 * after the MD5 of its URL. Each test works in a fresh folder, but the limits are shared by the
 * process and keyed by category.
 */
#include "av_toolbox/iosource/FileCacherMananger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "av_toolbox/iosource/DiskCacheSetting.h"
#include "av_toolbox/iosource/MetaPersistentUtil.h"
#include "test_dir.h"

namespace cvn {
namespace {

namespace fs = std::filesystem;

std::string Url(int i) { return "http://127.0.0.1/cam/VID_" + std::to_string(i) + ".mp4"; }

// Writes the database of a URL as a cacher would have left it.
void WriteDatabase(const CacheLocation& location, const std::string& url, int64_t diskSpace,
                   int64_t lastAccess, int64_t createTime, int slices = 0) {
  // The declared file size of 100 MiB is far larger than what is stored. Clean-up goes by the
  // recorded disk space, so a test can claim any usage without writing that much data.
  auto info = std::make_shared<BasicMetaInfo>(url, 100 * 1048576, 1);
  info->diskSpaceSize = diskSpace;
  info->lastAccessTime = lastAccess;
  info->createTime = createTime;
  auto cache = std::make_shared<SimpleSliceCache>(info);
  for (int i = 0; i < slices; ++i) {
    // Slice i starts at i * 1048572 in the media, so each step marks ten bytes in a slice of its
    // own. The slice file holds a single letter, which is enough for tests that look just at its
    // existence.
    cache->GetEntryList()->WriteData(i * 1048572, 10);
    std::ofstream(location.categoryDir + "/" + info->hashKey + "_" + std::to_string(i)) << "s";
  }
  ASSERT_TRUE(MetaPersistentUtil::Serialize(location.categoryDir + "/" + info->JsonFileName(), cache));
}

// Slice files do not count here: a URL is cached as long as its database exists.
bool HasDatabase(const CacheLocation& location, const std::string& url) {
  return fs::exists(location.categoryDir + "/" + Md5HexString(url) + ".json");
}

// Creates the category folder too, since WriteDatabase writes straight into it.
CacheLocation FreshLocation(int32_t category) {
  CacheLocation location(iosource_test::FreshDir(), category);
  fs::create_directories(location.categoryDir);
  return location;
}

// The items and the kept flags run in parallel: kept[i] tells whether the database of Url(i) is
// still there after the clean-up.
struct EvictionCase {
  const char* name;
  int64_t limit;
  std::vector<std::pair<int64_t, int64_t>> items;  // disk space, last access
  std::vector<bool> kept;
};

// Lets GoogleTest print a failing case by name rather than as raw bytes.
void PrintTo(const EvictionCase& c, std::ostream* os) { *os << c.name; }

class EvictionTest : public testing::TestWithParam<EvictionCase> {};

TEST_P(EvictionTest, LeastRecentlyUsedGoFirst) {
  static int32_t category = 80;  // a category of its own per case, for its limit
  const EvictionCase& c = GetParam();
  const CacheLocation location = FreshLocation(++category);
  // Must come before GetManager, because the clean-up under test runs inside that call. The
  // creation time is equal for all items, so the order can come from the last access alone.
  DiskCacheSetting::SetDirectorySizeLimitStatic(category, c.limit);
  for (size_t i = 0; i < c.items.size(); ++i) {
    WriteDatabase(location, Url(i), c.items[i].first, c.items[i].second, 1700000000);
  }
  FileCacherMananger::GetManager(location);
  for (size_t i = 0; i < c.items.size(); ++i) EXPECT_EQ(HasDatabase(location, Url(i)), c.kept[i]) << i;
}

// Removal goes from the oldest access onwards until the total is within the limit. In
// StopsOnceFreed the total is 1700 for a limit of 1000: dropping access 1 leaves 1300, dropping
// access 5 leaves 400, and the item with access 9 stays. A total equal to the limit is allowed,
// and a limit of 0 means no limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, EvictionTest,
    testing::Values(
        EvictionCase{"OldestOfThree", 1000, {{400, 30}, {400, 10}, {400, 20}}, {true, false, true}},
        EvictionCase{"TwoNeeded", 500, {{400, 30}, {400, 10}, {400, 20}}, {true, false, false}},
        EvictionCase{"AtTheLimit", 1200, {{400, 30}, {400, 10}, {400, 20}}, {true, true, true}},
        EvictionCase{"NoLimit", 0, {{400, 30}, {400, 10}, {400, 20}}, {true, true, true}},
        EvictionCase{"StopsOnceFreed", 1000, {{900, 5}, {400, 1}, {400, 9}}, {false, false, true}}),
    [](const auto& info) { return info.param.name; });

TEST(FileCacherManangerTest, ExtraInfoCacheExpiresAfterThirtyDays) {
  const CacheLocation location = FreshLocation(kExtraInfoCache);
  const int64_t now = CacheTimeNow();
  // Thirty days are 30 * 86400 = 2592000 seconds. This item is six seconds past that, while the
  // next one is a minute short of it, which leaves room for a slow test run. The last access is
  // now for each of them, so just the creation time can expire them.
  WriteDatabase(location, Url(1), 10, now, now - 2592001 - 5);
  WriteDatabase(location, Url(2), 10, now, now - 2592000 + 60);
  // A creation time of 0 does not count as very old; the item is kept.
  WriteDatabase(location, Url(3), 10, now, 0);
  FileCacherMananger::GetManager(location);
  EXPECT_FALSE(HasDatabase(location, Url(1)));
  EXPECT_TRUE(HasDatabase(location, Url(2)));
  EXPECT_TRUE(HasDatabase(location, Url(3)));

  // The same age in another category is kept: the expiry belongs to the extra info cache.
  const CacheLocation other = FreshLocation(kBgmCache);
  WriteDatabase(other, Url(1), 10, now, now - 2592001 - 5);
  FileCacherMananger::GetManager(other);
  EXPECT_TRUE(HasDatabase(other, Url(1)));
}

TEST(FileCacherManangerTest, ItemsInUseSurviveTheCleanUp) {
  const CacheLocation location = FreshLocation(90);
  // With a limit of one byte anything stored is over the limit, so just the use of the item can
  // keep it.
  DiskCacheSetting::SetDirectorySizeLimitStatic(90, 1);
  auto* manager = FileCacherMananger::GetManager(location);
  auto cacher = manager->GetOrCreateCache(Url(1), {5000000, 1});
  ASSERT_NE(cacher, nullptr);
  std::vector<uint8_t> bytes(2000, 3);
  ASSERT_EQ(cacher->WriteData(0, bytes.data(), bytes.size()), 0);
  manager->RemoveCache(Url(1), false);  // in use: only marked
  manager->CleanCache();
  EXPECT_TRUE(HasDatabase(location, Url(1)));
  // Dropping the last reference ends the use, and the next clean-up may carry out the removal.
  cacher.reset();
  manager->CleanCache();
  EXPECT_FALSE(HasDatabase(location, Url(1)));
}

TEST(FileCacherManangerTest, SetUpKeepsOnlyValidDatabasesAndTheirSlices) {
  const CacheLocation location = FreshLocation(kDefaultFileCache);
  const std::string dir = location.categoryDir;
  WriteDatabase(location, Url(1), 7 * 1048576, 100, 100, 7);
  const std::string hash1 = Md5HexString(Url(1));
  // The database lists slices 0 to 6, so a file with index 7 belongs to nobody even though its
  // hash is known.
  std::ofstream(dir + "/" + hash1 + "_7") << "stray slice";
  std::ofstream(dir + "/notes.txt") << "x";
  fs::create_directories(dir + "/sub");
  // A valid database under another URL's name, and one in upper case.
  WriteDatabase(location, Url(2), 10, 100, 100, 1);
  const std::string hash2 = Md5HexString(Url(2));
  // The URL inside the database no longer hashes to the file name, so the database is refused. Its
  // slice, still named after the second URL, is then left without an owner and goes as well.
  fs::rename(dir + "/" + hash2 + ".json", dir + "/" + Md5HexString(Url(3)) + ".json");
  WriteDatabase(location, Url(4), 10, 100, 100);
  const std::string hash4 = Md5HexString(Url(4));
  fs::rename(dir + "/" + hash4 + ".json", dir + "/" + hash4 + ".JSON");
  // Lies in the root, one level above the category folder, and must not be touched by the scan.
  const std::string outside = location.rootDir + "/keep.json";
  std::ofstream(outside) << "outside the folder";

  auto* manager = FileCacherMananger::GetManager(location);
  EXPECT_TRUE(fs::exists(dir + "/" + hash1 + ".json"));
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(fs::exists(dir + "/" + hash1 + "_" + std::to_string(i)));
  EXPECT_FALSE(fs::exists(dir + "/" + hash1 + "_7"));
  EXPECT_FALSE(fs::exists(dir + "/notes.txt"));
  // Unknown files are deleted, but folders are left alone.
  EXPECT_TRUE(fs::is_directory(dir + "/sub"));
  EXPECT_FALSE(fs::exists(dir + "/" + Md5HexString(Url(3)) + ".json"));
  EXPECT_FALSE(fs::exists(dir + "/" + hash2 + "_0"));
  EXPECT_FALSE(fs::exists(dir + "/" + hash4 + ".JSON"));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_EQ(manager->Items().size(), 1u);
}

TEST(FileCacherManangerTest, LookupsByUrlWithoutQuery) {
  auto* manager = FileCacherMananger::GetManager(FreshLocation(kDefaultFileCache));
  auto first = manager->GetOrCreateCache("https://h/v.mp4?token=1", {1000, 1});
  ASSERT_NE(first, nullptr);
  // The cache key is the URL without its query, so a changed token still finds the same cacher.
  // The pointers are equal because the first reference is still held.
  EXPECT_EQ(manager->GetOrCreateCache("https://h/v.mp4?token=2", {1000, 1}), first);
  EXPECT_EQ(manager->GetCache("HTTPS://h/v.mp4"), first);
  // A port beyond the port range names another address, not this one.
  EXPECT_EQ(manager->GetCache("https://h:70000/v.mp4"), nullptr);
  EXPECT_EQ(manager->GetCache("ftp://h/v.mp4"), nullptr);
  EXPECT_EQ(manager->GetOrCreateCache("/local/v.mp4", {1000, 1}), nullptr);
  std::vector<uint8_t> bytes(10, 1);
  // Something has to be stored before the reference is dropped, or there would be no database to
  // reopen from.
  first->WriteData(0, bytes.data(), 10);
  first.reset();
  auto reopened = manager->GetCache("https://h/v.mp4");
  ASSERT_NE(reopened, nullptr);  // from its database
  int64_t n = 10;
  EXPECT_EQ(reopened->ReadData(0, bytes.data(), &n), 0);
  EXPECT_EQ(n, 10);
}

TEST(FileCacherManangerTest, RemovalNowLaterAndUnregistered) {
  const CacheLocation location = FreshLocation(kDefaultFileCache);
  WriteDatabase(location, Url(1), 2 * 1048576, 100, 100, 2);
  auto* manager = FileCacherMananger::GetManager(location);
  const std::string hash = Md5HexString(Url(1));
  // The query is stripped for removal too. Nobody holds this item, so its files go at once and not
  // at the next clean-up.
  manager->RemoveCache(Url(1) + "?x", false);
  EXPECT_FALSE(HasDatabase(location, Url(1)));
  EXPECT_FALSE(fs::exists(location.categoryDir + "/" + hash + "_1"));

  // Not registered: its files go all the same.
  WriteDatabase(location, Url(2), 1048576, 100, 100, 1);
  manager->RemoveCache(Url(2), false);
  EXPECT_FALSE(HasDatabase(location, Url(2)));

  WriteDatabase(location, Url(3), 1048576, 100, 100, 1);
  manager->RemoveCache(Url(3), true);  // marked
  // The returned reference is dropped at the end of this statement. The item is thus not in use
  // during the clean-up below, and it survives because the mark is gone.
  EXPECT_NE(manager->GetCache(Url(3)), nullptr);  // asking again clears the mark
  manager->CleanCache();
  EXPECT_TRUE(HasDatabase(location, Url(3)));
  manager->RemoveCache(Url(3), true);
  manager->CleanCache();
  EXPECT_FALSE(HasDatabase(location, Url(3)));
}

}  // namespace
}  // namespace cvn
