// Output paths that name an input under another spelling never touch the
// input; a backslash path is the same file for every step of a repair.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "mp4.h"
#include "recordings.h"
#include "test_media.h"

namespace cvn::mp4repair {
namespace {

namespace fs = std::filesystem;

const testing::Recording kRecording = {"Paths", "-pix_fmt yuv420p -c:v libx264 -bf 0 -g 25 -c:a aac",
                                       "mp4"};

std::string Backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// Fresh copies of a damaged file and a reference in a folder of their own,
// with a symbolic and a hard link to each.
class PathsTest : public ::testing::Test {
 protected:
  // The order matters: the old folder goes first, since creating a link fails where one already
  // exists, and the files are written before the hard links, which need an existing target.
  void SetUp() override {
    // The running test's name is part of the folder, so the tests don't disturb each other's files
    // and can count the entries.
    dir_ = testing::TestDir() + "/paths_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    auto original = testing::ReadBytes(testing::Original(kRecording));
    original.resize(size_t(testing::FindBox(testing::TopLevelBoxes(original), "moov")->offset));
    damaged_ = dir_ + "/damaged.mp4";
    reference_ = dir_ + "/reference.mp4";
    testing::WriteBytes(damaged_, original);
    testing::WriteBytes(reference_, testing::ReadBytes(testing::Reference(kRecording)));
    for (const std::string& path : {damaged_, reference_}) {
      fs::create_symlink(path, path + ".symlink");
      fs::create_hard_link(path, path + ".hardlink");
    }
  }

  // Every other spelling of `path`.
  std::vector<std::string> Spellings(const std::string& path) const {
    const std::string name = fs::path(path).filename().string();
    const std::string folder = fs::path(dir_).filename().string();
    // The first four differ only in how the path is written. The links have names of their own: a
    // symbolic link is recognised by resolving it, but a hard link resolves to itself and is
    // recognised only by the identity of the file behind it.
    return {Backslashed(path),
            dir_ + "/./" + name,
            dir_ + "/../" + folder + "/" + name,
            Backslashed(dir_) + "\\.\\" + name,
            path + ".symlink",
            path + ".hardlink"};
  }

  std::string dir_;
  std::string damaged_;
  std::string reference_;
};

TEST_F(PathsTest, AnOutputNamingAnInputLeavesBothInputsAsTheyWere) {
  // Read once before the loops, so damage done under one spelling can't become the expected
  // content for the next.
  const auto damaged_bytes = testing::ReadBytes(damaged_);
  const auto reference_bytes = testing::ReadBytes(reference_);
  for (const std::string& input : {damaged_, reference_}) {
    for (const std::string& output : Spellings(input)) {
      SCOPED_TRACE(output);
      // Both inputs are tried as the output, each in six spellings, which makes twelve repairs
      // that must be refused.
      EXPECT_EQ(Mp4().Repair(damaged_, reference_, output), kRepairFailed);
      EXPECT_EQ(testing::ReadBytes(damaged_), damaged_bytes);
      EXPECT_EQ(testing::ReadBytes(reference_), reference_bytes);
    }
  }
  // Nothing else appeared in the folder (no stray trailer file).
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 6);
}

TEST_F(PathsTest, ABackslashOutputIsOneFileForTheMediaAndTheTrailer) {
  const std::string output = dir_ + "/repaired.mp4";
  ASSERT_EQ(Mp4().Repair(Backslashed(damaged_), Backslashed(reference_), Backslashed(output)),
            kRepairOk);
  // Read back under the slash spelling, although Repair was given the backslash one.
  const auto repaired = testing::ReadBytes(output);
  const auto reference = testing::ReadBytes(reference_);
  const auto boxes = testing::TopLevelBoxes(reference);
  // The trailer is what follows the last top-level box: in a file of 10,000 bytes whose last box
  // starts at 7,000 and is 1,500 long, it is the last 1,500 bytes.
  const size_t trailer = reference.size() - size_t(boxes.back().offset + boxes.back().size);
  // An empty trailer would compare equal to anything, so the reference has to bring a real one.
  ASSERT_GT(trailer, 1000u);
  // Must hold before the comparison, which steps back that many bytes from the end of the repaired
  // file.
  ASSERT_GT(repaired.size(), trailer);
  EXPECT_TRUE(std::equal(reference.end() - long(trailer), reference.end(),
                         repaired.end() - long(trailer)));
  // The two inputs and their four links make six entries; the seventh is the single output, with
  // no separate file for the trailer.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 7);
}

TEST_F(PathsTest, AFailedRepairRemovesItsOutputUnderAnySpelling) {
  // No media data at all: status 5, and the output made on the way is gone.
  const std::string garbage = dir_ + "/garbage.mp4";
  testing::WriteBytes(garbage, std::vector<uint8_t>(100000, 0x11));
  const std::string output = dir_ + "/out.mp4";
  // Accepts any status but success; what counts here is the cleanup checked next.
  EXPECT_NE(Mp4().Repair(garbage, reference_, Backslashed(output)), kRepairOk);
  // Looks under the slash spelling while Repair got the backslash one, so the removal has to reach
  // the same file.
  EXPECT_FALSE(fs::exists(output));
  EXPECT_TRUE(fs::exists(reference_));
}

TEST_F(PathsTest, MakeStreamableNeverWritesOntoItsInput) {
  const auto bytes = testing::ReadBytes(reference_);
  for (const std::string& output : Spellings(reference_)) {
    SCOPED_TRACE(output);
    EXPECT_FALSE(Mp4::MakeStreamable(reference_, output));
    EXPECT_EQ(testing::ReadBytes(reference_), bytes);
  }
  const std::string output = dir_ + "/streamable.mp4";
  // Backslashes alone are no reason to refuse: the same input succeeds once the output is a
  // different file.
  EXPECT_TRUE(Mp4::MakeStreamable(Backslashed(reference_), Backslashed(output)));
  const auto boxes = testing::TopLevelBoxes(testing::ReadBytes(output));
  ASSERT_GE(boxes.size(), 3u);
  // The second box being the index means it now comes ahead of the media data, so a player can
  // start before it has the whole file.
  EXPECT_EQ(boxes[1].type, "moov");
}

}  // namespace
}  // namespace cvn::mp4repair
