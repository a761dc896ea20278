// Moving the index in front of the media data, for 32- and 64-bit chunk
// offsets.
#include <gtest/gtest.h>

#include "mp4.h"
#include "recordings.h"
#include "repair_oracle.h"
#include "test_media.h"

namespace cvn::mp4repair {
namespace {

// Up to three B-frames in a row make presentation order differ from decoding order, so the pts
// compared below are not simply rising.
const testing::Recording kRecording = {"Streamable",
                                       "-pix_fmt yuv420p -c:v libx264 -bf 3 -g 25 -c:a aac", "mp4"};

// Leaves out byte positions, which change when the index moves; stream, payload hash and pts must
// not.
std::vector<std::string> Hashes(const std::string& path) {
  std::vector<std::string> hashes;
  for (const auto& p : testing::Packets(path)) {
    hashes.push_back(std::to_string(p.stream) + p.hash + std::to_string(p.pts));
  }
  return hashes;
}

TEST(StreamableTest, IndexMovesInFrontAndSamplesStay) {
  const std::string original = testing::Original(kRecording);
  // The engine's own output has 64-bit chunk offsets.
  const std::string damaged = testing::Derived(original, "cut", [](const std::string& path) {
    auto bytes = testing::ReadBytes(path);
    // Keeps only what precedes `moov`, so the index has to stand after the media data here.
    bytes.resize(size_t(testing::FindBox(testing::TopLevelBoxes(bytes), "moov")->offset));
    testing::WriteBytes(path, bytes);
  });
  const std::string repaired = testing::TestDir() + "/streamable_repaired.mp4";
  ASSERT_EQ(Mp4().Repair(damaged, testing::Reference(kRecording), repaired), kRepairOk);

  for (const std::string& input : {original, repaired}) {
    SCOPED_TRACE(input);
    const std::string output = testing::TestDir() + "/streamable_out.mp4";
    // Both passes share this path; a leftover from the first could otherwise pass for the second's
    // output.
    std::remove(output.c_str());
    ASSERT_TRUE(Mp4::MakeStreamable(input, output));
    const auto boxes = testing::TopLevelBoxes(testing::ReadBytes(output));
    // Exactly three, so a `free` box from the input may not survive at top level.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].type, "ftyp");
    EXPECT_EQ(boxes[1].type, "moov");
    EXPECT_EQ(boxes[2].type, "mdat");
    EXPECT_EQ(testing::DecodeErrors(output), "");
    // A chunk offset not adjusted for the distance `mdat` moved would read other bytes and change
    // a hash.
    EXPECT_EQ(Hashes(output), Hashes(input));

    // Already streamable: nothing to do, nothing written.
    const std::string again = testing::TestDir() + "/streamable_again.mp4";
    std::remove(again.c_str());
    EXPECT_TRUE(Mp4::MakeStreamable(output, again));
    EXPECT_TRUE(testing::ReadBytes(again).empty());
  }
  // Input and output being one path is refused.
  EXPECT_FALSE(Mp4::MakeStreamable(repaired, repaired));
  // With `moov` cut off there is no index to move.
  EXPECT_FALSE(Mp4::MakeStreamable(damaged, testing::TestDir() + "/streamable_none.mp4"));
}

}  // namespace
}  // namespace cvn::mp4repair
