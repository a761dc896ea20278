/*
 * Drives a memory-mapped file object through opening, mapping, syncing, unmapping and closing. The
 * constructor takes a path, a read-only flag, an offset and a length, and a length of 0 means up
 * to the end of the file. Open settles the size and can create the file; Map opens first if needed
 * and makes Data valid until Unmap or Close. Test files come from PatternFile or Open itself, and
 * file helpers check what reached the disk.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "awl/file_util.h"
#include "awl/mio_file.h"
#include "test_dir.h"

namespace {

class MioFileTest : public testing::Test {
 protected:
  void SetUp() override { dir_ = awl_test::FreshDir("mio"); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // A file of size bytes whose byte i is (i * 31) mod 251.
  std::string PatternFile(const std::string& name, size_t size) {
    std::vector<uint8_t> bytes(size);
    // The values give away their position: byte 1 is 31, byte 2 is 62 and byte 9 is 279 - 251 =
    // 28. A mapping that starts at the wrong offset therefore shows.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 31) % 251);
    std::string path = Path(name);
    EXPECT_TRUE(awl::WriteFile(path, bytes.data(), bytes.size()));
    return path;
  }
  std::string dir_;
};

TEST_F(MioFileTest, DirectoryIsRefusedAndTheErrorSticks) {
  awl::MioFile mio(dir_, 0, 0, 0);
  awl::Error error = mio.Open(0, 0);
  EXPECT_EQ(error.code, awl::kErrorInvalidArg);
  EXPECT_EQ(error.description, "invalid path, path is directory!!");
  // Other arguments make no difference: the first error is kept and handed back by later Open and
  // Map calls.
  EXPECT_EQ(mio.Open(10, 1).description, error.description);
  EXPECT_EQ(mio.Map().description, error.description);
  EXPECT_FALSE(mio.IsOpen());
}

TEST_F(MioFileTest, OpenErrors) {
  std::string existing = PatternFile("200.bin", 200);
  std::string missing = Path("missing.bin");
  // Creating needs a size above 0 and a create value of 1; with 2 the missing file is only
  // reported. For an existing file a nonzero size is a demand, so 100 against a real 200 fails.
  struct Case {
    std::string path;
    int64_t size;
    int create;
    int32_t code;
    std::string description;
  } cases[] = {
      {missing, 0, 1, awl::kErrorInvalidArg, "missing filesize"},
      {missing, 0, 0, awl::kErrorFileState, "filepath not exist, path: " + missing},
      {missing, 100, 2, awl::kErrorFileState, "filepath not exist, path: " + missing},
      {existing, 100, 0, awl::kErrorInvalidArg, "filesize not match, expect: 100 real : 200"},
      {existing, -5, 0, awl::kErrorInvalidArg, "invalid filesize: -5"},
      {Path("no/dir/x.bin"), 10, 1, awl::kErrorFileState,
       " CreateEmptyFile failed, filesize: 10 path:" + Path("no/dir/x.bin")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // A fresh object for each case, because an earlier error would otherwise be returned again.
    awl::MioFile mio(c.path, 0, 0, 0);
    awl::Error error = mio.Open(c.size, c.create);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.description, c.description);
    EXPECT_FALSE(mio.IsOpen());
  }
  // None of the failed opens may have created the file.
  EXPECT_FALSE(awl::IsFile(missing));
}

TEST_F(MioFileTest, OpenCreatesAMissingFileAtItsSize) {
  std::string path = Path("new.bin");
  awl::MioFile mio(path, 0, 0, 0);
  ASSERT_EQ(mio.Open(4096, 1).code, 0);
  EXPECT_TRUE(mio.IsOpen());
  // Open alone does not map; the file already exists on disk with its full size in zeros.
  EXPECT_FALSE(mio.IsMapped());
  EXPECT_EQ(mio.FileSize(), 4096);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(awl::ReadFileToBytes(path, &bytes));
  EXPECT_EQ(bytes, std::vector<uint8_t>(4096, 0));
}

TEST_F(MioFileTest, OpenTakesTheRealSizeOfAnExistingFile) {
  std::string path = PatternFile("200.bin", 200);
  // 0 means the size is not checked, 200 matches the real one; FileSize reports 200 either way.
  for (int64_t expected : {0, 200}) {
    awl::MioFile mio(path, 1, 0, 0);
    ASSERT_EQ(mio.Open(expected, 0).code, 0);
    EXPECT_EQ(mio.FileSize(), 200);
  }
}

// The region would end at 100 + 200 = 300 in a file of 250 bytes, and Open already refuses it
// before Map is called.
TEST_F(MioFileTest, RangePastTheEndIsRefused) {
  std::string path = PatternFile("250.bin", 250);
  awl::MioFile mio(path, 0, 100, 200);
  awl::Error error = mio.Open(0, 0);
  EXPECT_EQ(error.code, awl::kErrorInvalidArg);
  EXPECT_EQ(error.description, "range error");
  EXPECT_FALSE(mio.IsOpen());
}

TEST_F(MioFileTest, UnalignedRegionPointsAtItsOffset) {
  std::string path = PatternFile("200k.bin", 200000);
  // mmap takes only page-aligned offsets. With 4096-byte pages the mapping has to start at 17 *
  // 4096 = 69632 or lower, and Data must point 368 bytes past that, at byte 70000 itself.
  awl::MioFile mio(path, 1, 70000, 10);
  ASSERT_EQ(mio.Map().code, 0);  // opens first
  ASSERT_TRUE(mio.IsMapped());
  uint8_t* data = mio.Data();
  ASSERT_NE(data, nullptr);
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(data[i], ((70000 + i) * 31) % 251) << i;
  // Mapping twice succeeds and keeps the existing mapping, so pointers already handed out stay
  // valid.
  EXPECT_EQ(mio.Map().code, 0);
  EXPECT_EQ(mio.Data(), data);
  EXPECT_EQ(mio.Sync().code, 0);  // read-only: nothing to flush
}

TEST_F(MioFileTest, WritesThroughTheMapReachTheFile) {
  std::string path = Path("cache.bin");
  {
    // The inner scope destroys the writing object before the file is read back.
    awl::MioFile mio(path, 0, 0, 0);
    ASSERT_EQ(mio.Open(8192, 1).code, 0);
    ASSERT_EQ(mio.Map().code, 0);
    std::memcpy(mio.Data() + 4090, "slice", 5);
    ASSERT_EQ(mio.Sync().code, 0);
  }
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(awl::ReadFileToBytes(path, &bytes));
  ASSERT_EQ(bytes.size(), 8192u);
  EXPECT_EQ(std::string(bytes.begin() + 4090, bytes.begin() + 4095), "slice");

  // Read back through a second, read-only mapping of the same file.
  awl::MioFile reader(path, 1, 4090, 5);
  ASSERT_EQ(reader.Map().code, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reader.Data()), 5), "slice");
}

TEST_F(MioFileTest, UnmapAndCloseStates) {
  awl::MioFile never(Path("x"), 0, 0, 0);
  // Closing or unmapping an object that was never opened is a success, not an error.
  EXPECT_EQ(never.Close().code, 0);
  EXPECT_EQ(never.Unmap().code, 0);

  std::string path = PatternFile("s.bin", 5000);
  awl::MioFile mio(path, 0, 0, 0);
  EXPECT_EQ(mio.Unmap().code, 0);
  ASSERT_EQ(mio.Map().code, 0);
  // Unmap drops the mapping but leaves the file open, so Map can follow directly. Close below ends
  // both.
  EXPECT_EQ(mio.Unmap().code, 0);
  EXPECT_EQ(mio.Data(), nullptr);
  EXPECT_TRUE(mio.IsOpen());
  EXPECT_FALSE(mio.IsMapped());
  ASSERT_EQ(mio.Map().code, 0);
  EXPECT_EQ(mio.Data()[1], 31);
  EXPECT_EQ(mio.Close().code, 0);
  EXPECT_FALSE(mio.IsOpen());
  EXPECT_EQ(mio.Data(), nullptr);
  // Closed objects open again.
  ASSERT_EQ(mio.Map().code, 0);
  EXPECT_EQ(mio.Data()[2], 62);
}

TEST_F(MioFileTest, RefusedMappingCarriesTheSystemText) {
  std::string path = PatternFile("4k.bin", 4096);
  // Offset at the end with length 0 leaves nothing to map.
  awl::MioFile mio(path, 0, 4096, 0);
  // Opening passes the range check, since 4096 + 0 does not go past the end. Only mmap refuses,
  // because a length of 0 is an invalid argument.
  ASSERT_EQ(mio.Open(0, 0).code, 0);
  awl::Error error = mio.Map();
  EXPECT_EQ(error.code, awl::kErrorSyscall);
  EXPECT_EQ(error.description, "Map failed, Invalid argument");
  // ToString puts the kind of error in front of the description.
  EXPECT_EQ(error.ToString(), "Syscall desc:Map failed, Invalid argument");
  EXPECT_EQ(mio.Map().description, error.description);
}

TEST_F(MioFileTest, FileShrunkAfterOpenIsNotMapped) {
  std::string path = PatternFile("shrink.bin", 9000);
  awl::MioFile mio(path, 1, 0, 0);
  ASSERT_EQ(mio.Open(0, 0).code, 0);
  // Cuts the file from 9000 to 4 bytes behind the object's back. Map has to look at the size
  // again, because touching mapped pages beyond the end of a file raises SIGBUS.
  ASSERT_TRUE(awl::WriteFile(path, "tiny", 4));
  awl::Error error = mio.Map();
  EXPECT_EQ(error.code, awl::kErrorInvalidArg);
  EXPECT_EQ(error.description, "range error");
  EXPECT_EQ(mio.Data(), nullptr);
}

}  // namespace
