/*
 * Checks FileSource on real files: the result codes for a missing file, then reads, overwrites,
 * appends and truncation on an existing one, with the content read back after the writes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "extra_info/file_source.h"
#include "trailer_test_util.h"

namespace extra_info::test {
namespace {

namespace fs = std::filesystem;

// Gives each test a directory named after it and empties it first, so files left by an earlier run
// cannot make "missing.bin" exist.
class FileSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(SALVORA_TEST_TMP) / "extra_info_file_source" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  fs::path dir_;
};

TEST_F(FileSourceTest, MissingFile) {
  FileSource source((dir_ / "missing.bin").string());
  uint64_t size = 0;
  uint8_t buffer[4];
  const Bytes data = {1, 2, 3};
  EXPECT_EQ(source.GetSize(&size), 1);
  EXPECT_EQ(source.Read(buffer, 4, 0), 1);
  // Writing at an offset needs an existing file; appending with -1, below, does not.
  EXPECT_EQ(source.Write(data.data(), 3, 0), 1);
  EXPECT_EQ(source.Truncate(0), -1);
  // Appending creates the file.
  EXPECT_EQ(source.Write(data.data(), 3, -1), 0);
  EXPECT_EQ(AllBytes(&source), data);
}

TEST_F(FileSourceTest, ReadWriteTruncate) {
  const std::string path = (dir_ / "file.bin").string();
  { std::ofstream(path, std::ios::binary).write("0123456789", 10); }
  FileSource source(path);
  uint8_t buffer[4] = {};
  // Bytes 6 to 9 end exactly at the end of the file. From 7 just three are left.
  EXPECT_EQ(source.Read(buffer, 4, 6), 0);
  EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{'6', '7', '8', '9'}));
  EXPECT_EQ(source.Read(buffer, 4, 7), 1) << "a short read fails";

  // Offset 3 overwrites '3' and '4' in place, and -1 adds two bytes, so the length goes from 10 to
  // 12.
  const Bytes data = {'a', 'b'};
  ASSERT_EQ(source.Write(data.data(), 2, 3), 0);
  ASSERT_EQ(source.Write(data.data(), 2, -1), 0);
  EXPECT_EQ(AllBytes(&source), (Bytes{'0', '1', '2', 'a', 'b', '5', '6', '7', '8', '9', 'a', 'b'}));
  ASSERT_EQ(source.Truncate(5), 0);
  uint64_t size = 0;
  ASSERT_EQ(source.GetSize(&size), 0);
  EXPECT_EQ(size, 5u);
}

}  // namespace
}  // namespace extra_info::test
