/*
 * Checks one slice file on disk: a payload followed by a 4-byte CRC-32 of it, always of the same
 * total size. The entry list given to the constructor says which ranges are valid, and the file is
 * judged against it. Data goes in with WriteData(), Sync() completes the trailer, and a later
 * object with the same list can read it back. After a failure the object keeps its error and
 * refuses further calls.
 */
#include "av_toolbox/iosource/SliceFile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "fake_source.h"
#include "test_dir.h"

namespace cvn {
namespace {

namespace fs = std::filesystem;
constexpr int64_t kS = 1048576;
constexpr int64_t kPayload = kS - 4;
const char kHash[] = "6a2a8b186be2702756d33a62a1749c95";

class SliceFileTest : public testing::Test {
 protected:
  // The directory is made here because some tests put files into it before a SliceFile exists.
  void SetUp() override { location_ = CacheLocation(iosource_test::FreshDir(), kDefaultFileCache); fs::create_directories(location_.categoryDir); }
  std::string Path(int32_t index) { return SliceFile::MakeSlicePath(location_, kHash, index); }
  CacheLocation location_;
};

TEST_F(SliceFileTest, NothingRecordedReadsNothingAndCreatesNothing) {
  SliceFile slice(location_, kHash, kS, std::make_shared<SimpleEntryList>(), 0);
  uint8_t buf[10];
  int64_t size = 10;
  // Nothing held is not an error: the call succeeds and reports through the size.
  EXPECT_EQ(slice.ReadData(0, buf, &size), 0);
  EXPECT_EQ(size, 0);
  EXPECT_FALSE(fs::exists(Path(0)));
  EXPECT_EQ(Path(12), location_.categoryDir + "/" + kHash + "_12");
}

TEST_F(SliceFileTest, WriteSyncAndReadBackWithTheTrailer) {
  auto list = std::make_shared<SimpleEntryList>();
  const auto bytes = iosource_test::PatternBytes(100);
  {
    SliceFile slice(location_, kHash, kS, list, 3);
    ASSERT_EQ(slice.WriteData(kPayload - 100, bytes.data(), 100), 0);  // ends exactly at the payload end
    ASSERT_EQ(slice.Sync(), 0);
    EXPECT_EQ(slice.Sync(), 0);
    uint8_t buf[200];
    int64_t size = 50;
    // Starts 50 bytes before the recorded range, so the size comes back as 0 even though the range
    // begins right after the bytes asked for.
    ASSERT_EQ(slice.ReadData(kPayload - 150, buf, &size), 0);
    EXPECT_EQ(size, 0);  // not recorded there
    size = 60;
    ASSERT_EQ(slice.ReadData(kPayload - 60, buf, &size), 0);
    EXPECT_EQ(size, 60);
    // The data starts at kPayload - 100, so kPayload - 60 is 40 bytes into it.
    EXPECT_EQ(buf[0], bytes[40]);
  }
  ASSERT_EQ(fs::file_size(Path(3)), static_cast<uintmax_t>(kS));
  std::vector<uint8_t> file(kS);
  std::ifstream(Path(3), std::ios::binary).read(reinterpret_cast<char*>(file.data()), kS);
  // The checksum runs over the whole payload, including the parts that were not written.
  const uint32_t crc = crc32(0, file.data(), kPayload);
  // The trailer is little-endian. The top byte is cast first, as shifting it by 24 in a signed int
  // could overflow.
  EXPECT_EQ(file[kS - 4] | file[kS - 3] << 8 | file[kS - 2] << 16 | static_cast<uint32_t>(file[kS - 1]) << 24, crc);

  SliceFile again(location_, kHash, kS, list, 3);
  uint8_t buf[100];
  int64_t size = 100;
  ASSERT_EQ(again.ReadData(kPayload - 100, buf, &size), 0);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 100), bytes);
}

TEST_F(SliceFileTest, RangePastThePayloadIsRefusedForGood) {
  SliceFile slice(location_, kHash, kS, std::make_shared<SimpleEntryList>(), 0);
  uint8_t b[2] = {1, 2};
  EXPECT_EQ(slice.WriteData(kPayload - 1, b, 2), kDiskCacheInvalidArg);
  // A valid range, refused because the error of the call before it sticks. The overflow case below
  // therefore needs an object of its own.
  EXPECT_EQ(slice.WriteData(0, b, 1), kDiskCacheInvalidArg);
  int64_t size = 1;
  EXPECT_EQ(slice.ReadData(0, b, &size), kDiskCacheInvalidArg);
  SliceFile overflow(location_, kHash, kS, std::make_shared<SimpleEntryList>(), 1);
  // 10 + INT64_MAX - 5 overflows, and the range has to be refused before any data is copied, since
  // b holds just 2 bytes.
  EXPECT_EQ(overflow.WriteData(10, b, INT64_MAX - 5), kDiskCacheInvalidArg);
}

TEST_F(SliceFileTest, WrongSizeOnDiskCannotBeOpened) {
  auto list = std::make_shared<SimpleEntryList>();
  // With a range recorded the file counts as wanted; without one it would be deleted as stale and
  // the size not judged.
  list->WriteData(0, 10);
  { std::ofstream(Path(0)).close(); fs::resize_file(Path(0), kS + 1); }
  SliceFile slice(location_, kHash, kS, list, 0);
  uint8_t buf[10];
  int64_t size = 10;
  EXPECT_EQ(slice.ReadData(0, buf, &size), kDiskCacheFileError);
}

TEST_F(SliceFileTest, StaleFileWithoutRangesIsDeletedAndRecreatedZeroed) {
  { std::ofstream(Path(0)) << "old"; }
  SliceFile slice(location_, kHash, kS, std::make_shared<SimpleEntryList>(), 0);
  // Already gone before any write, so the constructor deletes it.
  EXPECT_FALSE(fs::exists(Path(0)));
  uint8_t b = 7;
  ASSERT_EQ(slice.WriteData(5, &b, 1), 0);
  // One written byte is enough to give the file its full size.
  EXPECT_EQ(fs::file_size(Path(0)), static_cast<uintmax_t>(kS));
}

TEST_F(SliceFileTest, FlippedPayloadByteIsACrcMismatchForGood) {
  auto list = std::make_shared<SimpleEntryList>();
  {
    SliceFile slice(location_, kHash, kS, list, 0);
    const auto bytes = iosource_test::PatternBytes(1000);
    ASSERT_EQ(slice.WriteData(0, bytes.data(), 1000), 0);
    ASSERT_EQ(slice.Sync(), 0);
  }
  {
    std::fstream f(Path(0), std::ios::in | std::ios::out | std::ios::binary);
    // Far outside the 1000 recorded bytes and the 10 read below. It still counts, because the
    // checksum covers the full payload.
    f.seekp(500000);
    f.put('\x55');
  }
  SliceFile slice(location_, kHash, kS, list, 0);
  uint8_t buf[10];
  int64_t size = 10;
  EXPECT_EQ(slice.ReadData(0, buf, &size), kDiskCacheCrcMismatch);
  // The mismatch stays with the object, so neither a write nor a sync can put a fresh checksum
  // over the damaged data.
  EXPECT_EQ(slice.WriteData(0, buf, 1), kDiskCacheCrcMismatch);
  EXPECT_EQ(slice.Sync(), kDiskCacheCrcMismatch);
}

}  // namespace
}  // namespace cvn
