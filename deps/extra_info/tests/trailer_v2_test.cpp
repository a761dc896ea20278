/*
 * Checks the v2 block layout, an optional gyro part followed by metadata and its tail, in reading,
 * writing, replacing and removing. Expected files come from the hand-built V2Block, and comparing
 * the whole file also proves that the media bytes in front stay untouched. V2Reader is run
 * directly on prepared bytes, while edits go through IOTool, which first needs a successful Open
 * or CreateExtraInfo.
 */
#include <gtest/gtest.h>

#include "extra_info/io_tool.h"
#include "extra_info/reader/v2_reader.h"
#include "extra_info/writer/v2_writer.h"
#include "trailer_test_util.h"

namespace extra_info::test {
namespace {

const Bytes kMedia = Pattern(200, 0x30);

TEST(TrailerV2Test, ParsesWithAndWithoutGyroPart) {
  const Bytes metadata = Pattern(25, 1);
  const Bytes gyro = Pattern(112, 2);
  struct Case {
    const char* name;
    Bytes file;
    std::vector<FrameInfo> frames;
    int64_t offset;
  };
  // Frame offsets count from the block start, not the file start. With gyro, metadata begins at
  // 112 + 44 = 156. A gyro trailer of size 0 does not belong to the block, which then starts
  // behind it at 200 + 44 = 244.
  const Case cases[] = {
      {"metadata only", Concat({kMedia, V2Block(metadata)}), {{1, 2, 0, 25}}, 200},
      {"with gyro",
       Concat({kMedia, V2Block(metadata, &gyro)}),
       {{3, 1, 0, 112}, {1, 2, 156, 25}},
       200},
      {"gyro trailer of size 0",
       Concat({kMedia, V2GyroTrailer(0), V2Block(metadata)}),
       {{1, 2, 0, 25}},
       244},
  };
  for (const Case& c : cases) {
    MemorySource source = MemoryOf(c.file);
    ASSERT_EQ(V2Reader::Probe(&source), 0) << c.name;
    ExtraInfoHeader header;
    V2Reader reader(&source, &header);
    ASSERT_EQ(reader.Parse(), 0) << c.name;
    EXPECT_EQ(header.offset, c.offset) << c.name;
    // The block runs to the end of the file: 65 bytes for metadata alone (25 + 40), 221 with gyro
    // (112 + 44 + 25 + 40).
    EXPECT_EQ(header.size, static_cast<int32_t>(c.file.size() - c.offset)) << c.name;
    // Must be an ASSERT, as the loop below indexes both lists by the expected count.
    ASSERT_EQ(header.frames.size(), c.frames.size()) << c.name;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      EXPECT_EQ(header.frames[i].type, c.frames[i].type) << c.name;
      EXPECT_EQ(header.frames[i].version, c.frames[i].version) << c.name;
      EXPECT_EQ(header.frames[i].offset, c.frames[i].offset) << c.name;
      EXPECT_EQ(header.frames[i].size, c.frames[i].size) << c.name;
    }
  }
}

TEST(TrailerV2Test, GyroIsWrittenBeforeTheMetadata) {
  const Bytes metadata = Pattern(25, 1);
  const Bytes gyro = Pattern(112, 2);
  MemorySource source = MemoryOf(kMedia);
  IOTool tool(&source);
  ASSERT_EQ(tool.CreateExtraInfo(2), 0);
  EXPECT_EQ(AllBytes(&source), Concat({kMedia, V2Tail(0)})) << "an empty block parses";

  FrameInfo meta{1, 2};
  ASSERT_EQ(tool.WriteFrame(meta, metadata.data(), 25), 0);
  EXPECT_EQ(AllBytes(&source), Concat({kMedia, V2Block(metadata)}));
  FrameInfo gyroInfo{3, 1};
  // Although written second, the gyro part lands in front, so the metadata already there has to
  // move from offset 0 to 156.
  ASSERT_EQ(tool.WriteFrame(gyroInfo, gyro.data(), 112), 0);
  EXPECT_EQ(AllBytes(&source), Concat({kMedia, V2Block(metadata, &gyro)}));
  EXPECT_EQ(gyroInfo.offset, 0);

  // Parsing the bytes into a separate header shows that the offsets the tool keeps in memory after
  // the move match what the file says.
  ExtraInfoHeader parsed;
  V2Reader reader(&source, &parsed);
  ASSERT_EQ(reader.Parse(), 0);
  FrameInfo written;
  ASSERT_EQ(tool.GetFrameInfo(1, written), 0);
  EXPECT_EQ(parsed.frames.back().offset, written.offset);
  EXPECT_EQ(parsed.frames.back().size, written.size);
  EXPECT_EQ(parsed.frames.front().size, 112);
  EXPECT_TRUE(SameFrames(ReadAllFrames(&source), {{3, 1, gyro}, {1, 2, metadata}}));
}

// One replacement shrinks its frame (25 to 9 bytes) and the other grows it (112 to 300), so the
// second must shift the metadata behind it without damage.
TEST(TrailerV2Test, FramesOfATypeItHoldsAreReplacedInPlace) {
  const Bytes metadata = Pattern(25, 1), gyro = Pattern(112, 2);
  const Bytes newMetadata = Pattern(9, 3), newGyro = Pattern(300, 4);
  MemorySource source = MemoryOf(Concat({kMedia, V2Block(metadata, &gyro)}));
  IOTool tool(&source);
  ASSERT_EQ(tool.Open(), 0);
  FrameInfo meta{1, 2};
  ASSERT_EQ(tool.WriteFrame(meta, newMetadata.data(), 9), 0);
  EXPECT_EQ(AllBytes(&source), Concat({kMedia, V2Block(newMetadata, &gyro)}));
  FrameInfo gyroInfo{3, 1};
  ASSERT_EQ(tool.WriteFrame(gyroInfo, newGyro.data(), 300), 0);
  EXPECT_EQ(AllBytes(&source), Concat({kMedia, V2Block(newMetadata, &newGyro)}));
  // 393 bytes in all; the 200 media bytes are not counted.
  EXPECT_EQ(tool.TotalSize(), 300u + 44 + 9 + 40);
}

// Three refusals: a zero length, a type other than 1 and 3, and UpdateFrame, which returns -1 here
// even for the type and length that WriteFrame would accept.
TEST(TrailerV2Test, RefusedFramesChangeNothing) {
  const Bytes file = Concat({kMedia, V2Block(Pattern(25, 1))});
  MemorySource source = MemoryOf(file);
  IOTool tool(&source);
  ASSERT_EQ(tool.Open(), 0);
  const Bytes payload = Pattern(5, 9);
  FrameInfo empty{1, 2};
  EXPECT_EQ(tool.WriteFrame(empty, payload.data(), 0), -1);
  FrameInfo exposure{4, 0};
  EXPECT_EQ(tool.WriteFrame(exposure, payload.data(), 5), -1);
  EXPECT_EQ(tool.UpdateFrame(empty, payload.data(), 5), -1);
  EXPECT_EQ(AllBytes(&source), file);
  EXPECT_TRUE(SameFrames(ReadAllFrames(&source), {{1, 2, Pattern(25, 1)}}));
}

TEST(TrailerV2Test, RemovalsKeepAReadableBlock) {
  const Bytes metadata = Pattern(25, 1), gyro = Pattern(112, 2);
  {
    MemorySource source = MemoryOf(Concat({kMedia, V2Block(metadata, &gyro)}));
    IOTool tool(&source);
    ASSERT_EQ(tool.Open(), 0);
    // The 44-byte trailer goes together with the 112 payload bytes, which brings the metadata from
    // offset 156 back to 0.
    ASSERT_EQ(tool.RemoveFrame(3), 0);
    EXPECT_EQ(AllBytes(&source), Concat({kMedia, V2Block(metadata)}));
    FrameInfo info;
    ASSERT_EQ(tool.GetFrameInfo(1, info), 0);
    EXPECT_EQ(info.offset, 0);
  }
  {
    MemorySource source = MemoryOf(Concat({kMedia, V2Block(metadata, &gyro)}));
    IOTool tool(&source);
    ASSERT_EQ(tool.Open(), 0);
    ASSERT_EQ(tool.RemoveFrame(1), 0);
    // The gyro part stays, followed by an empty metadata tail.
    EXPECT_EQ(AllBytes(&source), Concat({kMedia, V2Block({}, &gyro)}));
    // The metadata frame is still listed, with size 0, because its tail is what marks the end of
    // the block.
    EXPECT_TRUE(SameFrames(ReadAllFrames(&source), {{3, 1, gyro}, {1, 2, {}}}));
    // The next metadata frame takes the empty tail's place.
    FrameInfo meta{1, 2};
    ASSERT_EQ(tool.WriteFrame(meta, metadata.data(), 25), 0);
    EXPECT_EQ(AllBytes(&source), Concat({kMedia, V2Block(metadata, &gyro)}));
  }
}

}  // namespace
}  // namespace extra_info::test
