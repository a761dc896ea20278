/*
 * Checks the manager that keeps format records in a short memory list and in one file per record
 * under the root's category folder. Tests hand a filled record to AsyncUpdate and call WaitForIdle
 * before they look at the disk, because the file work runs in the background. Managers are told
 * apart by the text of the root, so another spelling such as root + "//" gives a manager with an
 * empty memory list on the same folder. That stands in for a new process and forces a read from
 * the file. The last tests fill the folder by hand and let a new manager clean it up.
 */
#include "av_toolbox/iosource/FormatCacheManager.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fake_source.h"
#include "format_file_bytes.h"
#include "test_dir.h"

namespace cvn {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Gives a record with unsaved changes, not yet handed to AsyncUpdate. The size must be above 0,
// since the reader refuses an http record with filesize 0.
std::shared_ptr<FormatMemcache> Recorded(FormatCacheManager* manager, const std::string& url) {
  auto record = manager->GetOrCreate(url);
  record->SetSourceInfo({5000, 1});
  const Bytes head = iosource_test::PatternBytes(64);
  record->WriteData(0, rtc::ArrayView<const uint8_t>(head));
  return record;
}

std::string FileOf(const FormatCacheManager* manager, const std::string& key) {
  return manager->Location().categoryDir + "/formatparse_" + key;
}

// The root is compared as plain text and not normalised. The tests that read a file back through a
// second manager depend on this.
TEST(FormatCacheManagerTest, OneManagerPerRootText) {
  const std::string root = iosource_test::FreshDir();
  EXPECT_EQ(FormatCacheManager::ForRoot(root), FormatCacheManager::ForRoot(root));
  EXPECT_NE(FormatCacheManager::ForRoot(root), FormatCacheManager::ForRoot(root + "/"));
  EXPECT_EQ(FormatCacheManager::ForRoot(root)->Location().categoryDir, root + "/formatparse");
}

TEST(FormatCacheManagerTest, StoresChangedRecordsAndFindsThemByUrlWithoutQuery) {
  const std::string root = iosource_test::FreshDir();
  auto* manager = FormatCacheManager::ForRoot(root);
  auto record = Recorded(manager, std::string(iosource_test::kUrl1) + "?sig=a");
  manager->AsyncUpdate(record);
  manager->WaitForIdle();
  const std::string path = FileOf(manager, iosource_test::kUrl1Md5);
  ASSERT_TRUE(fs::is_regular_file(path));
  EXPECT_FALSE(record->IsDirty());
  // The query is cut off before the key is made, so ?sig=a and ?sig=b meet in the same record, and
  // memory answers with the same object.
  EXPECT_EQ(manager->GetOrCreate(std::string(iosource_test::kUrl1) + "?sig=b"), record);

  // Another manager on another spelling of the root reads the file.
  auto* second = FormatCacheManager::ForRoot(root + "/.");
  // The second manager has nothing in memory, so a hit can only come from the file: equal content
  // in a different object.
  auto loaded = second->Get(iosource_test::kUrl1);
  ASSERT_NE(loaded, nullptr);
  EXPECT_NE(loaded, record);
  SourceInfo info;
  loaded->GetSourceInfo(&info);
  EXPECT_EQ(info.filesize, 5000);

  // Unchanged: listed, not written again.
  const auto stamp = fs::last_write_time(path);
  // A record read from a file starts clean, so this call must leave the file's write time as it
  // was.
  second->AsyncUpdate(loaded);
  second->WaitForIdle();
  EXPECT_EQ(fs::last_write_time(path), stamp);
  // Exactly one entry also shows that writing leaves no temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(root + "/formatparse"), {}), 1);
}

TEST(FormatCacheManagerTest, RemoveForgetsAndDeletes) {
  const std::string root = iosource_test::FreshDir();
  auto* manager = FormatCacheManager::ForRoot(root);
  manager->AsyncUpdate(Recorded(manager, iosource_test::kUrl1));
  manager->WaitForIdle();
  manager->Remove(std::string(iosource_test::kUrl1) + "?q", "");
  // Asked before WaitForIdle, while the deletion may still be queued: a removed record must not
  // come back from its old file.
  EXPECT_EQ(manager->Get(iosource_test::kUrl1), nullptr);
  manager->WaitForIdle();
  EXPECT_FALSE(fs::exists(FileOf(manager, iosource_test::kUrl1Md5)));
  EXPECT_EQ(manager->Get(iosource_test::kUrl1), nullptr);
  manager->Remove("", "");  // refused with a warning
}

TEST(FormatCacheManagerTest, MemoryListKeepsSixAndNoDuplicates) {
  // An empty root keeps records in memory only.
  auto* manager = FormatCacheManager::ForRoot("");
  std::vector<std::shared_ptr<FormatMemcache>> records;
  for (int i = 0; i < 7; ++i) {
    records.push_back(manager->GetOrCreate("http://h/list" + std::to_string(i)));
    manager->AsyncUpdate(records.back());
  }
  // Seven records went into a list of six, so the oldest fell out, and without a root there is no
  // file to bring it back.
  EXPECT_EQ(manager->Get("http://h/list0"), nullptr);
  for (int i = 1; i < 7; ++i) EXPECT_EQ(manager->Get("http://h/list" + std::to_string(i)), records[i]);
  // A second object with the key of list3 must neither replace the first one nor take a slot,
  // which would push out list1, the oldest left.
  manager->AsyncUpdate(std::make_shared<FormatMemcache>("http://h/list3", ""));
  EXPECT_EQ(manager->Get("http://h/list3"), records[3]);
  EXPECT_NE(manager->Get("http://h/list1"), nullptr);
  // With an empty root the folder name alone would be a path relative to the working directory;
  // nothing may be written there.
  EXPECT_FALSE(fs::exists("formatparse/formatparse_" + records[3]->HashKey()));
}

// Files in the category folder that must be found out, removed, and then
// written afresh by the next recording.
struct BadFileCase {
  const char* name;
  // Changes the bytes of a good file in place and may also shorten or empty them.
  std::function<void(Bytes*)> spoil;
};

// GoogleTest finds this by argument lookup and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }

class FormatCacheBadFileTest : public testing::TestWithParam<BadFileCase> {};

// Uses three managers on one folder: the first writes a good file, the second meets the spoiled
// one, and the third proves from the disk that the new recording is readable.
TEST_P(FormatCacheBadFileTest, IsRemovedAndRewritten) {
  const std::string root = iosource_test::FreshDir();
  auto* writer = FormatCacheManager::ForRoot(root);
  writer->AsyncUpdate(Recorded(writer, iosource_test::kUrl1));
  writer->WaitForIdle();
  const std::string path = FileOf(writer, iosource_test::kUrl1Md5);
  Bytes bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  GetParam().spoil(&bytes);
  // The stream is a temporary, so the file is truncated, written and closed by the end of this
  // statement, before the reader opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

  auto* reader = FormatCacheManager::ForRoot(root + "//");
  EXPECT_EQ(reader->Get(iosource_test::kUrl1), nullptr);
  reader->WaitForIdle();
  EXPECT_FALSE(fs::exists(path));
  reader->AsyncUpdate(Recorded(reader, iosource_test::kUrl1));
  reader->WaitForIdle();
  EXPECT_NE(FormatCacheManager::ForRoot(root + "///")->Get(iosource_test::kUrl1), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Files, FormatCacheBadFileTest,
    testing::Values(BadFileCase{"FlippedByte", [](Bytes* b) { (*b)[b->size() - 3] ^= 0x40; }},
                    BadFileCase{"Version3",
                                [](Bytes* b) {
                                  (*b)[8] = 3;
                                  // Byte 8 is the low byte of the version, right after the 8-byte
                                  // checksum field. With the checksum made right again, only the
                                  // version check can refuse the file.
                                  iosource_test::FormatFile::FixCrc(b);
                                }},
                    BadFileCase{"CutShort", [](Bytes* b) { b->resize(b->size() / 2); }},
                    BadFileCase{"Empty", [](Bytes* b) { b->clear(); }},
                    BadFileCase{"OtherUrlsRecord",
                                [](Bytes* b) {
                                  // A well-formed file that parses without error. Only comparing
                                  // its stored key with the one in the file name shows that it
                                  // belongs elsewhere.
                                  FormatMemcache other("http://127.0.0.1:8080/cam/VID_0002.mp4", "");
                                  other.SetSourceInfo({10, 1});
                                  auto mem = other.SerializeToMemory();
                                  b->assign(mem->data(), mem->data() + mem->size());
                                }},
                    BadFileCase{"OwnUrlUnderAnotherKey",
                                [](Bytes* b) {
                                  // Here the URL is the right one and only the stored key differs
                                  // from the file name, so comparing URLs alone would not be
                                  // enough.
                                  FormatMemcache renamed(iosource_test::kUrl1, iosource_test::kUrl2Md5);
                                  renamed.SetSourceInfo({5000, 1});
                                  auto mem = renamed.SerializeToMemory();
                                  b->assign(mem->data(), mem->data() + mem->size());
                                }}),
    [](const auto& info) { return info.param.name; });

void MakeFile(const std::string& path, int64_t size, time_t accessTime) {
  std::ofstream(path).close();
  // Resizing changes the modification time, so it has to come before utimes sets both times.
  fs::resize_file(path, size);  // sparse
  const timeval times[2] = {{accessTime, 0}, {accessTime, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
}

TEST(FormatCacheManagerTest, CleanUpDeletesTheLeastRecentlyUsedBySize) {
  const std::string root = iosource_test::FreshDir();
  const std::string dir = root + "/formatparse";
  fs::create_directories(dir);
  const time_t base = 1600000000;
  for (int i = 0; i < 150; ++i) {
    MakeFile(dir + "/formatparse_" + std::to_string(i), 120 * 1048576 / 150, base + 10 * i);
  }
  MakeFile(dir + "/foreign_old", 10, base + 5);          // before the stop point
  MakeFile(dir + "/foreign_new", 10, base + 10 * 149);  // after it
  // Making the manager is what starts the clean-up, so the files must all be in place by now. 125
  // files of 838860 bytes are 104857500, just under the 104857600 of 100 MiB even with the 10
  // bytes of foreign_new; a 126th would not fit.
  FormatCacheManager::ForRoot(root)->WaitForIdle();
  // 838860 bytes each: the 25 oldest go to fall under 100 MiB.
  for (int i = 0; i < 150; ++i) {
    EXPECT_EQ(fs::exists(dir + "/formatparse_" + std::to_string(i)), i >= 25) << i;
  }
  // Age decides, not the name: foreign_old lies between files 0 and 1 in time and goes with them.
  EXPECT_FALSE(fs::exists(dir + "/foreign_old"));
  EXPECT_TRUE(fs::exists(dir + "/foreign_new"));
}

TEST(FormatCacheManagerTest, CleanUpDeletesTheLeastRecentlyUsedByCount) {
  const std::string root = iosource_test::FreshDir();
  const std::string dir = root + "/formatparse";
  fs::create_directories(dir);
  // 250 files of 100 bytes are far below the size limit, so only their number can trigger
  // deletion. The times are one second apart, which makes the order definite.
  for (int i = 0; i < 250; ++i) MakeFile(dir + "/formatparse_" + std::to_string(i), 100, 1600000000 + i);
  FormatCacheManager::ForRoot(root)->WaitForIdle();
  // The 51 oldest go and 199 stay, one below 200.
  for (int i = 0; i < 250; ++i) EXPECT_EQ(fs::exists(dir + "/formatparse_" + std::to_string(i)), i >= 51) << i;
}

}  // namespace
}  // namespace cvn
