// MPEG-4 Part 2 recordings: every key picture (a sample that begins with a
// group-of-VOP header) comes back byte for byte and is marked a sync sample.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "mp4.h"
#include "recordings.h"
#include "repair_oracle.h"
#include "test_media.h"

namespace cvn::mp4repair {
namespace {

// The cases vary the container, the distance between key pictures (12 or 7) and the use of
// B-frames. Each name becomes part of file names and of the test's name, so it must be unique and
// made of letters and digits.
const testing::Recording kRecordings[] = {
    {"Mpeg4KeysMp4", "-pix_fmt yuv420p -c:v mpeg4 -g 12 -c:a aac", "mp4"},
    {"Mpeg4KeysMov", "-pix_fmt yuv420p -c:v mpeg4 -g 7 -c:a aac", "mov"},
    {"Mpeg4KeysMovBframes", "-pix_fmt yuv420p -c:v mpeg4 -bf 2 -g 12 -c:a aac", "mov"},
};

// Positions of the video packets the demuxer marks as key.
std::set<int64_t> KeyPositions(const std::string& path) {
  // Each line of the listing holds a position and the flags: "1234,K__" has its comma at index 4
  // and a K behind it, so 1234 is inserted. A line without the K is passed over.
  std::string listing;
  EXPECT_EQ(testing::Run("ffprobe -v error -select_streams v:0 -show_entries packet=pos,flags "
                         "-of csv=p=0 '" + path + "'",
                         &listing),
            0);
  std::set<int64_t> keys;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const size_t comma = line.find(',');
    if (comma != std::string::npos && line.find('K', comma) != std::string::npos) {
      keys.insert(std::stoll(line.substr(0, comma)));
    }
  }
  return keys;
}

}  // namespace
}  // namespace cvn::mp4repair

namespace cvn::mp4repair::testing {
// GoogleTest finds PrintTo through the namespace of the argument's type, so it has to stand in
// Recording's namespace, outside the unnamed one. That is why the namespaces are closed and opened
// again around it.
void PrintTo(const Recording& recording, std::ostream* os) { *os << recording.name; }
}  // namespace cvn::mp4repair::testing

namespace cvn::mp4repair {
namespace {

class Mpeg4Keys : public ::testing::TestWithParam<testing::Recording> {};

TEST_P(Mpeg4Keys, KeyPicturesComeBackAsSyncSamples) {
  const testing::Recording& recording = GetParam();
  const std::string original = testing::Original(recording);
  auto bytes = testing::ReadBytes(original);
  // The shortened buffer is used twice: as the damaged file, and below to look up the original's
  // packets. Their positions still fit because the cut leaves the bytes before the index where
  // they were.
  bytes.resize(size_t(testing::FindBox(testing::TopLevelBoxes(bytes), "moov")->offset));
  const std::string base = testing::TestDir() + "/keys_" + recording.name;
  const std::string damaged = base + "_damaged." + recording.extension;
  const std::string output = base + "_repaired." + recording.extension;
  testing::WriteBytes(damaged, bytes);
  ASSERT_EQ(Mp4().Repair(damaged, testing::Reference(recording), output), kRepairOk);

  // The original's key pictures, by content.
  std::multiset<std::string> expected;
  for (const auto& p : testing::Packets(original)) {
    if (p.stream != 0) continue;
    const uint8_t* at = bytes.data() + p.pos;
    // 00 00 01 b3 is the start code of a group-of-VOP header. The choice rests on the bytes
    // themselves, not on the key flags of the original's index.
    if (at[0] == 0 && at[1] == 0 && at[2] == 1 && at[3] == 0xb3) expected.insert(p.hash);
  }
  // Keeps the comparison below from passing on two empty sets.
  ASSERT_GE(expected.size(), 5u);
  const std::set<int64_t> keys = KeyPositions(output);
  std::multiset<std::string> found;
  for (const auto& p : testing::Packets(output)) {
    // The position joins the two listings of the output, one with the flags and one with the
    // hashes. Only hashes are compared with the original, since a sample may lie elsewhere in the
    // repaired file.
    if (p.stream == 0 && keys.count(p.pos)) found.insert(p.hash);
  }
  // Works both ways: a key picture lost or left unmarked makes found too small, another sample
  // marked as sync makes it too large. Being multisets, they also count key pictures with
  // identical bytes separately.
  EXPECT_EQ(found, expected);
  // Cutting to 500 characters only shortens the failure message; any error text at all still fails
  // the test.
  EXPECT_EQ(testing::DecodeErrors(output).substr(0, 500), "");
}

INSTANTIATE_TEST_SUITE_P(Recordings, Mpeg4Keys, ::testing::ValuesIn(kRecordings),
                         [](const ::testing::TestParamInfo<testing::Recording>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace cvn::mp4repair
