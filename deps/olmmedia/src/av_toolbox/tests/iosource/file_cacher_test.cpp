/*
 * Drives one cacher on a real folder and checks both what it answers and what it leaves on disk.
 * The fixture holds the expected media bytes; its Write helper stores ranges of them, and its Read
 * helper compares what comes back. Many tests drop the cacher, which saves its state and closes
 * its files, then change the files and create a new cacher from the database. The order matters:
 * files changed while a cacher is alive could be overwritten by its own save.
 */
#include "av_toolbox/iosource/FileCacher.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>

#include "av_toolbox/iosource/DiskCacheSetting.h"
#include "av_toolbox/iosource/MetaPersistentUtil.h"
#include "fake_source.h"
#include "test_dir.h"

namespace cvn {
namespace {

namespace fs = std::filesystem;
// Media bytes per slice. A slice file is 1048576 bytes long, and the four bytes after the payload
// hold its checksum.
constexpr int64_t kPayload = 1048572;
using Bytes = std::vector<uint8_t>;

// The count includes the descriptor that the directory iterator itself opens. This cancels out
// when two counts are compared.
int OpenDescriptors() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

class FileCacherTest : public testing::Test {
 protected:
  void SetUp() override { Init(kDefaultFileCache, 20 * kPayload); }

  // Can be called again inside a test to start over with another category or size; it replaces the
  // location, the bytes and the cacher together.
  void Init(int32_t category, int64_t filesize) {
    location_ = CacheLocation(iosource_test::FreshDir(), category);
    fs::create_directories(location_.categoryDir);
    resource_ = std::make_shared<CacheUniqueResource>(location_, "http://h/clip.mp4", "");
    bytes_ = iosource_test::PatternBytes(filesize);
    cacher_ = FileCacher::Create(resource_, CacheSourceInfo{filesize, 1});
  }

  std::string SlicePath(int32_t index) { return SliceFile::MakeSlicePath(location_, resource_->Hash(), index); }
  std::string JsonPath() { return location_.categoryDir + "/" + resource_->Hash() + ".json"; }

  int32_t Write(int64_t offset, int64_t size) { return cacher_->WriteData(offset, bytes_.data() + offset, size); }
  int64_t Read(int64_t offset, int64_t size, int32_t* status = nullptr) {
    Bytes buf(size);
    // In and out: the wanted size goes in, the number of contiguous cached bytes comes out. A
    // short answer is no error, so the helper returns the count and keeps -1 for a failed status.
    int64_t n = size;
    const int32_t s = cacher_->ReadData(offset, buf.data(), &n);
    if (status != nullptr) *status = s;
    if (s == 0 && n > 0) EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + n, bytes_.begin() + offset));
    return s == 0 ? n : -1;
  }

  // In a child process: 0 when every byte reads back while the descriptors
  // stay within the open-slice limit.
  int ReadAllUnderDescriptorLimit(int64_t filesize) {
    const rlimit limit{40, 40};
    // Lowers the hard limit too, which an ordinary process cannot raise again; this is why the
    // method has to run in a child process.
    setrlimit(RLIMIT_NOFILE, &limit);
    cacher_ = FileCacher::Create(resource_, {});
    const int before = OpenDescriptors();
    Bytes buf(65536);
    int peak = before;
    bool ok = true;
    // Steps of 65536 do not divide the payload of 1048572, so the sixteenth read takes its last
    // four bytes from the next slice. Reads across slice boundaries are covered this way.
    for (int64_t offset = 0; offset < filesize; offset += 65536) {
      int64_t n = std::min<int64_t>(65536, filesize - offset);
      // Kept apart because ReadData overwrites n with what it delivered.
      const int64_t want = n;
      ok = ok && cacher_->ReadData(offset, buf.data(), &n) == 0 && n == want &&
           std::equal(buf.begin(), buf.begin() + n, bytes_.begin() + offset);
      peak = std::max(peak, OpenDescriptors());
    }
    cacher_.reset();
    // One descriptor beyond the open slices is tolerated.
    return ok && peak <= before + static_cast<int>(FileCacher::kMaxOpenSlices) + 1 ? 0 : 1;
  }

  CacheLocation location_;
  std::shared_ptr<CacheUniqueResource> resource_;
  Bytes bytes_;
  std::shared_ptr<FileCacher> cacher_;
};

TEST_F(FileCacherTest, AnswersTheContiguousCachedBytes) {
  EXPECT_EQ(Read(0, 10), 0);
  ASSERT_EQ(Write(0, 100), 0);
  // Bytes 0 to 99 are cached, so a read at 50 gets 50 bytes. At 100 the answer is 0 bytes with a
  // good status, a plain miss, whereas an offset at the end of the file is an error.
  EXPECT_EQ(Read(50, 200), 50);
  EXPECT_EQ(Read(100, 10), 0);
  int32_t status = 0;
  EXPECT_EQ(Read(20 * kPayload, 10, &status), -1);
  EXPECT_EQ(status, kDiskCacheOffsetBeyondEnd);
  EXPECT_EQ(Write(20 * kPayload, 10), 0);  // at the end: nothing stored
  EXPECT_EQ(Read(50, 200), 50);
}

TEST_F(FileCacherTest, WriteAcrossASliceBoundarySavesBothAndTheDatabase) {
  // Two bytes land in slice 0 and eight in slice 1, yet the database records them as a single
  // entry of ten bytes.
  ASSERT_EQ(Write(kPayload - 2, 10), 0);
  EXPECT_TRUE(fs::exists(SlicePath(0)));
  EXPECT_TRUE(fs::exists(SlicePath(1)));
  // The cacher is still alive here, so the database must have been saved by the write itself.
  auto database = MetaPersistentUtil::Deserialize(JsonPath());
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(database->GetSliceList(), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(database->GetEntryList()->Get(0).offset, kPayload - 2);
  EXPECT_EQ(database->GetEntryList()->Get(0).dataSize, 10);
  EXPECT_EQ(Read(kPayload - 2, 10), 10);
}

TEST_F(FileCacherTest, SingleFileLimitRefusesNewSlicesOnly) {
  Init(60, 20 * kPayload);
  // Three slice files of 1048576 bytes fill this limit exactly. The fourth slice is refused, while
  // more data in slice 2 is still accepted because its file already counts.
  DiskCacheSetting::SetSingleFileSizeLimitStatic(60, 3145728);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Write(i * kPayload, 10), 0);
  EXPECT_EQ(Write(3 * kPayload, 10), kDiskCacheLimitReached);
  EXPECT_EQ(Read(3 * kPayload, 10), 0);
  EXPECT_EQ(Write(2 * kPayload + 10, 10), 0);
  EXPECT_FALSE(fs::exists(SlicePath(3)));
}

TEST_F(FileCacherTest, DamagedSliceIsDroppedAlone) {
  ASSERT_EQ(Write(0, 1000), 0);
  ASSERT_EQ(Write(5 * kPayload, 1000), 0);
  cacher_.reset();  // saves everything
  {
    std::fstream f(SlicePath(0), std::ios::in | std::ios::out | std::ios::binary);
    // Hits the checksum behind the payload, so the media bytes themselves stay intact and the
    // mismatch alone drops the slice.
    f.seekp(1048576 - 2);
    f.put('\x01');
  }
  cacher_ = FileCacher::Create(resource_, {});
  int32_t status = 0;
  EXPECT_EQ(Read(0, 100, &status), -1);
  EXPECT_EQ(status, kDiskCacheCrcMismatch);
  EXPECT_FALSE(fs::exists(SlicePath(0)));
  EXPECT_EQ(MetaPersistentUtil::Deserialize(JsonPath())->GetSliceList(), (std::vector<int32_t>{5}));
  // The failed read has already removed the slice, so the same range is now a miss and no longer
  // an error.
  EXPECT_EQ(Read(0, 100), 0);
  EXPECT_EQ(Read(5 * kPayload, 100), 100);
}

TEST_F(FileCacherTest, SliceOfTheWrongSizeCleansTheWholeUrl) {
  ASSERT_EQ(Write(0, 1000), 0);
  ASSERT_EQ(Write(5 * kPayload, 1000), 0);
  cacher_.reset();
  // A wrong file length is treated more severely than a wrong checksum: the database and the other
  // slices go too.
  fs::resize_file(SlicePath(5), 1000);
  cacher_ = FileCacher::Create(resource_, {});
  int32_t status = 0;
  EXPECT_EQ(Read(5 * kPayload, 100, &status), -1);
  EXPECT_EQ(status, kDiskCacheFileError);
  EXPECT_FALSE(fs::exists(JsonPath()));
  EXPECT_FALSE(fs::exists(SlicePath(0)));
  EXPECT_FALSE(fs::exists(SlicePath(5)));
  EXPECT_EQ(Read(0, 100), 0);  // usable again, empty
}

TEST_F(FileCacherTest, ReadOnlyCacherSavesTheAccessTime) {
  ASSERT_EQ(Write(0, 1000), 0);
  cacher_.reset();
  auto info = MetaPersistentUtil::DeserializeBasic(JsonPath());
  ASSERT_NE(info, nullptr);
  // Pretend the last save was long ago.
  auto cache = MetaPersistentUtil::Deserialize(JsonPath());
  // Edited while no cacher exists, so that the later value can come from nothing but the read
  // below and the save on release.
  cache->GetMetaInfo()->lastAccessTime = 1000;
  ASSERT_TRUE(MetaPersistentUtil::Serialize(JsonPath(), cache));
  cacher_ = FileCacher::Create(resource_, {});
  EXPECT_EQ(Read(0, 10), 10);
  cacher_.reset();
  EXPECT_GT(MetaPersistentUtil::DeserializeBasic(JsonPath())->lastAccessTime, 1700000000);
}

TEST_F(FileCacherTest, ReadsKeepThreeSlicesMappedAndSyncWrittenOnesFirst) {
  for (int i = 0; i < 8; ++i) ASSERT_EQ(Write(i * kPayload, 5000), 0);
  ASSERT_EQ(Write(7 * kPayload + 5000, 5000), 0);  // same slice: no save, slice 7 stays dirty
  // Reading seven other slices pushes slice 7 out of the open set. Its checksum must be written
  // before that, or the reopened cacher would refuse the slice.
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(Read(i * kPayload, 5000), 5000);
    EXPECT_LE(cacher_->OpenSliceCount(), FileCacher::kMaxOpenSlices);
  }
  cacher_.reset();
  cacher_ = FileCacher::Create(resource_, {});
  EXPECT_EQ(Read(7 * kPayload, 10000), 10000);  // its trailer was written before it was let go
}

TEST_F(FileCacherTest, FullyCachedFileReadsWithFlatDescriptors) {
  constexpr int kSlices = 60;
  Init(kDefaultFileCache, kSlices * kPayload);
  // More slices than the 40 descriptors the child may have, so keeping each one open would fail.
  for (int i = 0; i < kSlices; ++i) ASSERT_EQ(Write(i * kPayload, kPayload), 0);
  cacher_.reset();
  // _Exit ends the child without running destructors or exit handlers, so the fixture copied from
  // the parent does not clean up there.
  EXPECT_EXIT(std::_Exit(ReadAllUnderDescriptorLimit(kSlices * kPayload)),
              testing::ExitedWithCode(0), "");
  EXPECT_TRUE(fs::exists(JsonPath()));
}

}  // namespace
}  // namespace cvn
