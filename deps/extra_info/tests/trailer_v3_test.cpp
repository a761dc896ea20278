/*
 * Checks the v3 block layout, payloads with 6-byte footers closed by a 72-byte tail, on the
 * reader, the writer and IOTool. Results are compared with the hand-built V3Block, often as whole
 * files so that the media in front is covered too. Reader and writer share an ExtraInfoHeader:
 * Parse fills it from the bytes, or a test prepares it for a new block, and the writer then works
 * from its offset and frame list. After some edits a second reader or tool parses the result, to
 * prove that the file agrees with the state in memory.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "extra_info/io_tool.h"
#include "extra_info/reader/v3_reader.h"
#include "extra_info/writer/v3_writer.h"
#include "trailer_test_util.h"

namespace extra_info::test {
namespace {

const Bytes kMedia = Pattern(300, 0x40);

// Describes a block that does not exist yet: no frames, and an offset at the end of the source, so
// the first write goes behind the media.
ExtraInfoHeader EmptyHeaderAtEnd(IOSource* source, int version) {
  ExtraInfoHeader header;
  header.version = version;
  uint64_t size = 0;
  source->GetSize(&size);
  header.offset = static_cast<int64_t>(size);
  return header;
}

TEST(TrailerV3Test, WorkedExampleGivesA194ByteBlock) {
  MemorySource source = MemoryOf(kMedia);
  ExtraInfoHeader header = EmptyHeaderAtEnd(&source, 3);
  V3Writer writer(&source, &header);
  const Bytes metadata = Pattern(10, 1);
  const Bytes gyro = Pattern(100, 2);
  FrameInfo first{1, 1};
  FrameInfo second{3, 1};
  ASSERT_EQ(writer.WriteFrame(&first, metadata.data(), 10), 0);
  // The tail must end up behind the new frame, not between the two: the comparison below expects a
  // single tail at the end.
  ASSERT_EQ(writer.WriteFrame(&second, gyro.data(), 100), 0);

  EXPECT_EQ(first.offset, 0);
  // The first frame takes 10 + 6 bytes, so the second starts at 16. Its 100 + 6 bytes end at 122,
  // and the tail brings the block to 194.
  EXPECT_EQ(second.offset, 16);
  EXPECT_EQ(header.size, 194);
  ASSERT_EQ(header.frames.size(), 2u);
  EXPECT_EQ(header.frames[1].offset, 16);
  const Bytes expected = V3Block({{1, 1, metadata}, {3, 1, gyro}});
  // Confirms the size of the hand-built block itself, so the comparison does not rest on the
  // builder alone.
  ASSERT_EQ(expected.size(), 194u);
  EXPECT_EQ(AllBytes(&source), Concat({kMedia, expected}));

  ExtraInfoHeader parsed;
  V3Reader reader(&source, &parsed);
  ASSERT_EQ(reader.Parse(), 0);
  EXPECT_EQ(parsed.offset, 300);
  EXPECT_EQ(parsed.size, 194);
  ASSERT_EQ(parsed.frames.size(), 2u);
  EXPECT_EQ(parsed.frames[0].offset, 0);
  EXPECT_EQ(parsed.frames[0].size, 10);
  EXPECT_EQ(parsed.frames[1].offset, 16);
  EXPECT_EQ(parsed.frames[1].size, 100);
}

TEST(TrailerV3Test, WrittenFramesReadBackOneByOne) {
  // Includes a one-byte payload, a type above 127 and an empty payload. Unlike v2, v3 accepts
  // length 0, and data() of an empty vector may be null.
  const std::vector<TestFrame> frames = {
      {2, 0, Pattern(500, 2)}, {3, 1, Pattern(56 * 4, 3)}, {6, 0, Pattern(8 * 9, 4)},
      {128, 7, Pattern(1, 5)}, {4, 0, {}},                {1, 1, Pattern(37, 1)},
  };
  MemorySource source = MemoryOf(kMedia);
  IOTool tool(&source);
  ASSERT_EQ(tool.CreateExtraInfo(3), 0);
  for (const TestFrame& f : frames) {
    FrameInfo info{f.type, f.version};
    ASSERT_EQ(tool.WriteFrame(info, f.payload.data(), static_cast<int32_t>(f.payload.size())), 0);
  }
  // The metadata frame written last replaced the empty one CreateExtraInfo made.
  EXPECT_EQ(AllBytes(&source), Concat({kMedia, V3Block(frames)}));
  EXPECT_TRUE(SameFrames(ReadAllFrames(&source), frames)) << Describe(ReadAllFrames(&source));
}

// Before the removal the frames start at 0, 26 and 62. Dropping the first takes away its 20 + 6
// bytes, so the others move to 0 and 36.
TEST(TrailerV3Test, RemovingTheFirstOfThreeMovesTheOthersDown) {
  const Bytes a = Pattern(20, 1), b = Pattern(30, 2), c = Pattern(40, 3);
  MemorySource source = MemoryOf(Concat({kMedia, V3Block({{2, 0, a}, {3, 1, b}, {4, 0, c}})}));
  IOTool tool(&source);
  ASSERT_EQ(tool.Open(), 0);
  ASSERT_EQ(tool.RemoveFrame(2), 0);

  FrameInfo info;
  ASSERT_EQ(tool.GetFrameInfo(3, info), 0);
  EXPECT_EQ(info.offset, 0);
  ASSERT_EQ(tool.GetFrameInfo(4, info), 0);
  EXPECT_EQ(info.offset, 36);
  EXPECT_EQ(tool.TotalSize(), 30u + 6 + 40 + 6 + 72);
  EXPECT_EQ(AllBytes(&source), Concat({kMedia, V3Block({{3, 1, b}, {4, 0, c}})}));

  // The first tool answers from the header it has updated; a fresh one has to find the same
  // offsets from the bytes alone.
  IOTool fresh(&source);
  ASSERT_EQ(fresh.Open(), 0);
  ASSERT_EQ(fresh.GetFrameInfo(4, info), 0);
  EXPECT_EQ(info.offset, 36);
  EXPECT_EQ(fresh.Offset(), 300);
}

// Removing the last frame keeps the 72-byte tail, so the file still opens as a block without
// frames; RemoveAll, in contrast, cuts the tail as well.
TEST(TrailerV3Test, RemovingTheLastFrameLeavesATailThatParses) {
  MemorySource source = MemoryOf(Concat({kMedia, V3Block({{1, 1, Pattern(9, 1)}})}));
  IOTool tool(&source);
  ASSERT_EQ(tool.Open(), 0);
  ASSERT_EQ(tool.RemoveFrames(1), 0);
  EXPECT_EQ(AllBytes(&source), Concat({kMedia, V3Block({})}));
  IOTool fresh(&source);
  ASSERT_EQ(fresh.Open(), 0);
  EXPECT_EQ(fresh.TotalSize(), 72u);
  FrameInfo info;
  EXPECT_EQ(fresh.GetFrameInfo(1, info), -1);
}

TEST(TrailerV3Test, ReadFrameRange) {
  MemorySource source = MemoryOf(Concat({kMedia, V3Block({{1, 1, Pattern(10, 1)}})}));
  IOTool tool(&source);
  ASSERT_EQ(tool.Open(), 0);
  struct Case {
    int32_t length;
    int32_t offset;
    int expected;
  };
  // The payload has 10 bytes: 4 at 6 ends exactly there, 5 at 6 is one too many, and 0 at 10 is
  // still valid. The two maxima would wrap to -2 in a 32-bit sum and slip past a plain upper bound
  // check.
  const Case cases[] = {
      {10, 0, 0}, {4, 6, 0}, {5, 6, -1}, {0, 10, 0}, {1, 10, -1}, {-1, 0, -1}, {1, -1, -1},
      {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), -1},
  };
  for (const Case& c : cases) {
    uint8_t buffer[10] = {};
    EXPECT_EQ(tool.ReadFrame(1, buffer, c.length, c.offset), c.expected)
        << "length " << c.length << " offset " << c.offset;
  }
  const Bytes payload = Pattern(10, 1);
  uint8_t buffer[4];
  ASSERT_EQ(tool.ReadFrame(1, buffer, 4, 6), 0);
  EXPECT_EQ(Bytes(buffer, buffer + 4), Bytes(payload.begin() + 6, payload.end()));
  EXPECT_EQ(tool.ReadFrame(9, buffer, 1, 0), -1) << "no frame of the type";
}

TEST(TrailerV3Test, TwoFramesOfOneType) {
  const Bytes early = Pattern(8, 1), late = Pattern(8, 2);
  // No media in front, so this block also covers a start at file offset 0.
  MemorySource source = MemoryOf(V3Block({{7, 0, early}, {7, 0, late}}));
  IOTool tool(&source);
  ASSERT_EQ(tool.Open(), 0);
  uint8_t buffer[8];
  ASSERT_EQ(tool.ReadFrame(7, buffer, 8, 0), 0);
  // A read by type finds the later of the two frames; the earlier one is reached only through its
  // FrameInfo.
  EXPECT_EQ(Bytes(buffer, buffer + 8), late);

  std::vector<FrameInfo> infos;
  ASSERT_EQ(tool.GetFrameInfos(7, &infos), 0);
  ASSERT_EQ(infos.size(), 2u);
  ASSERT_EQ(tool.ReadFrame(infos[0], buffer, 8, 0), 0);
  EXPECT_EQ(Bytes(buffer, buffer + 8), early);
  FrameInfo wrongOffset = infos[0];
  // The frames start at 0 and 14, so offset 1 matches neither, and the read is refused although
  // type and size are right.
  wrongOffset.offset = 1;
  EXPECT_EQ(tool.ReadFrame(wrongOffset, buffer, 8, 0), -1);
}

TEST(TrailerV3Test, StreamIsPositionedAtThePayload) {
  const Bytes file = Concat({kMedia, V3Block({{1, 1, Pattern(10, 1)}, {3, 1, Pattern(5, 2)}})});
  MemorySource source = MemoryOf(file);
  ExtraInfoHeader header;
  V3Reader reader(&source, &header);
  ASSERT_EQ(reader.Parse(), 0);
  std::istringstream stream(std::string(file.begin(), file.end()));
  ASSERT_EQ(reader.ReadFrame(3, &stream), 0);
  // ReadFrame moves the stream to an absolute file position, 300 media bytes plus the 16 of the
  // first frame, and leaves the reading to the caller.
  EXPECT_EQ(stream.tellg(), 300 + 16);
  EXPECT_EQ(reader.ReadFrame(9, &stream), -1);
}

TEST(TrailerV3Test, ReadHeadCopiesTheBlockStart) {
  const Bytes block = V3Block({{1, 1, Pattern(10, 1)}});
  MemorySource source = MemoryOf(Concat({kMedia, block}));
  ExtraInfoHeader header;
  V3Reader reader(&source, &header);
  ASSERT_EQ(reader.Parse(), 0);
  uint8_t head[255];
  ASSERT_EQ(reader.ReadHead(head, 20), 0);
  EXPECT_EQ(Bytes(head, head + 20), Bytes(block.begin(), block.begin() + 20));
  // 10 + 6 + 72 = 88 bytes, the entire block, is the longest head this file can supply.
  EXPECT_EQ(reader.ReadHead(head, 88), 0);

  // Past the end of the 88-byte block the source's own code comes back.
  struct OwnCodeSource : MemorySource {
    using MemorySource::MemorySource;
    // Turns any failed read into 77, a code that cannot be confused with the usual -1, so the test
    // can tell that ReadHead passes it through.
    int Read(void* buffer, int32_t length, uint64_t offset) override {
      return MemorySource::Read(buffer, length, offset) == 0 ? 0 : 77;
    }
  };
  const Bytes file = Concat({kMedia, block});
  OwnCodeSource own(file.data(), static_cast<int32_t>(file.size()));
  // No Parse is needed here: the header filled earlier describes the same bytes, so its offset of
  // 300 holds for this source too.
  V3Reader ownReader(&own, &header);
  EXPECT_EQ(ownReader.ReadHead(head, 89), 77);
}

TEST(TrailerV3Test, RemoveAllCutsTheBlockAndAppendAddsBytes) {
  MemorySource source = MemoryOf(Concat({kMedia, V3Block({{1, 1, Pattern(10, 1)}})}));
  ExtraInfoHeader header;
  V3Reader reader(&source, &header);
  // Parse comes first because RemoveAll needs the block's offset from the shared header to know
  // where to cut.
  ASSERT_EQ(reader.Parse(), 0);
  V3Writer writer(&source, &header);
  ASSERT_EQ(writer.RemoveAll(), 0);
  EXPECT_EQ(AllBytes(&source), kMedia);
  const Bytes more = Pattern(5, 9);
  // Append adds the bare bytes, with no footer or tail, so the file grows by exactly 5.
  ASSERT_EQ(writer.Append(more.data(), 5), 0);
  EXPECT_EQ(AllBytes(&source), Concat({kMedia, more}));
}

}  // namespace
}  // namespace extra_info::test
