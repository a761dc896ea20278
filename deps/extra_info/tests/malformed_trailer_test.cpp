/*
 * Feeds IOTool trailers with impossible sizes, tags or counts and checks that Open either refuses
 * them or keeps the frames that still make sense. Frames are found by walking from the tail
 * towards the front, so a bad footer hides itself and what lies before it, never the frames after
 * it. A table supplies each file with its expected result and frame list, and one loop checks them
 * all. A separate test covers the upper limit on listed frames.
 */
#include <gtest/gtest.h>

#include "extra_info/io_tool.h"
#include "trailer_test_util.h"

namespace extra_info::test {
namespace {

// Writes a little-endian 32-bit value over four bytes of a block.
Bytes Patched(Bytes bytes, size_t at, uint32_t value) {
  // The block is taken by value, so the caller's copy stays usable for the next case. The value 4
  // is stored as 04 00 00 00; the caller must leave room for four bytes after the position.
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
  return bytes;
}

struct ListedFrame {
  // The offset counts from the start of the block, not of the file.
  uint8_t type;
  int32_t offset;
  int32_t size;
};

struct Case {
  const char* name;
  Bytes file;
  int expected;
  // Sorted by type, since the test collects frames type by type; empty when Open fails.
  std::vector<ListedFrame> frames;
};

std::vector<Case> Cases() {
  const Bytes media = Pattern(128, 0x55);
  const Bytes a = Pattern(20, 1), b = Pattern(30, 2);
  const Bytes twoFrames = V3Block({{2, 0, a}, {3, 1, b}});  // a's footer at 20, b's at 56
  const size_t twoSize = twoFrames.size();                    // 134
  // A footer's size field starts 2 bytes into it, so 22 patches a's size and 58 patches b's. With
  // a's size set to 21 only 20 bytes lie before the footer, so a is dropped. Declaring the block 3
  // bytes too short cuts into a in the same way and moves b from 26 to 23.
  std::vector<Case> cases = {
      {"empty file", {}, -5000, {}},
      {"shorter than a tail", Pattern(71, 3), -5000, {}},
      {"no tag", media, -5000, {}},
      {"version 4 tail", Concat({media, Patched(V3Block({}), 36, 4)}), -5000, {}},
      {"block size 0", Concat({media, V3BlockWithSize({{1, 1, a}}, 0)}), -50000, {}},
      {"block size below the tail", Concat({media, V3BlockWithSize({}, 71)}), -50000, {}},
      {"block size larger than the file",
       Concat({media, V3BlockWithSize({{1, 1, a}}, 128 + 20 + 6 + 72 + 1)}), -50000, {}},
      {"block size beyond 2^31", Concat({media, V3BlockWithSize({}, 0x80000048u)}), -50000, {}},
      {"tail alone", V3Block({}), 0, {}},
      {"two frames", Concat({media, twoFrames}), 0, {{2, 0, 20}, {3, 26, 30}}},
      {"negative footer size keeps the frames after it",
       Concat({media, Patched(twoFrames, 22, 0xFFFFFFFFu)}), 0, {{3, 26, 30}}},
      {"footer size larger than the block",
       Concat({media, Patched(twoFrames, 22, 100000)}), 0, {{3, 26, 30}}},
      {"footer size larger than the room before it",
       Concat({media, Patched(twoFrames, 22, 21)}), 0, {{3, 26, 30}}},
      {"block starting inside the first frame",
       Concat({media, V3BlockWithSize({{2, 0, a}, {3, 1, b}}, static_cast<uint32_t>(twoSize - 3))}),
       0, {{3, 23, 30}}},
      {"oversized footer of the last frame lists nothing",
       Concat({media, Patched(twoFrames, 58, 0x7FFFFFFFu)}), 0, {}},
      {"version 2 metadata size larger than the file",
       Concat({media, Patched(V2Block(a), 20, 1000)}), -50000, {}},
      {"version 2 metadata size of 4 GiB",
       Concat({media, Patched(V2Block(a), 20, 0xFFFFFFFFu)}), -50000, {}},
      {"version 2 tail alone", V2Tail(0), 0, {{1, 0, 0}}},
      {"version 2 gyro size larger than the bytes before it",
       Concat({Patched(V2Block(a, &b), 0 + 30, 5000)}), 0, {{1, 0, 20}}},
  };
  return cases;
}

TEST(MalformedTrailerTest, RefusedOrWalkEndsKeepingTheFramesFound) {
  for (const Case& c : Cases()) {
    MemorySource source = MemoryOf(c.file);
    IOTool tool(&source);
    const int result = tool.Open();
    EXPECT_EQ(result, c.expected) << c.name;
    std::vector<FrameInfo> listed;
    // The counter is an int because a uint8_t could never reach 256 and the loop would not end.
    // Calls add to the same list.
    for (int type = 0; type < 256; ++type) tool.GetFrameInfos(static_cast<uint8_t>(type), &listed);
    // Must stop the test on a mismatch, as the loop below indexes both lists together.
    ASSERT_EQ(listed.size(), c.frames.size()) << c.name;
    for (size_t i = 0; i < listed.size(); ++i) {
      EXPECT_EQ(listed[i].type, c.frames[i].type) << c.name;
      EXPECT_EQ(listed[i].offset, c.frames[i].offset) << c.name;
      EXPECT_EQ(listed[i].size, c.frames[i].size) << c.name;
    }
    if (result != 0) {
      EXPECT_EQ(tool.TotalSize(), 0u) << c.name;
      EXPECT_EQ(tool.Version(), 0) << c.name;
      continue;
    }
    // Whatever was listed lies inside the block and reads whole.
    EXPECT_LE(tool.Offset() + tool.TotalSize(), static_cast<int64_t>(c.file.size())) << c.name;
    for (const FrameInfo& info : listed) {
      // A listed frame may have size 0, as with the version 2 tail alone; reading it must still
      // succeed.
      Bytes payload(info.size);
      EXPECT_EQ(tool.ReadFrame(info, payload.data(), info.size, 0), 0) << c.name;
    }
    std::vector<uint8_t> block;
    EXPECT_EQ(tool.ReadExtraInfo(&block), 0) << c.name;
    EXPECT_EQ(block.size(), tool.TotalSize()) << c.name;
  }
}

TEST(MalformedTrailerTest, AListLongerThanAnyCameraWritesIsCut) {
  const size_t limit = size_t{1} << 20;
  std::vector<TestFrame> frames(limit + 5, TestFrame{7, 0, {}});
  MemorySource source = MemoryOf(V3Block(frames));
  IOTool tool(&source);
  ASSERT_EQ(tool.Open(), 0);
  std::vector<FrameInfo> listed;
  tool.GetFrameInfos(7, &listed);
  ASSERT_EQ(listed.size(), limit);
  // All payloads are empty, so each frame is just a 6-byte footer. The five frames furthest from
  // the tail are left out, and the first one kept starts at 30.
  EXPECT_EQ(listed.front().offset, 5 * 6) << "the frames nearest the tail are kept";
}

}  // namespace
}  // namespace extra_info::test
