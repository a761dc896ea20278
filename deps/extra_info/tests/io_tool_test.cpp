/*
 * Exercises IOTool on well-formed trailers, over memory sources and real files. A tool is bound to
 * a source, Open finds the block at its end, and the read and write calls then work relative to
 * that block. Most expectations compare the complete bytes of the source afterwards, so damage to
 * the media in front of the block shows as well. Block sizes follow from the layout: each frame
 * adds its payload plus a 6-byte footer, and the tail adds 72.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "extra_info/file_source.h"
#include "extra_info/io_tool.h"
#include "trailer_test_util.h"

namespace extra_info::test {
namespace {

namespace fs = std::filesystem;

class IOToolTest : public ::testing::Test {
 protected:
  // Each test gets a directory named after itself and emptied first, so files left by an earlier
  // run cannot satisfy or spoil a check such as the one that missing.mp4 is not created.
  void SetUp() override {
    dir_ = fs::path(SALVORA_TEST_TMP) / "extra_info_io_tool" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  std::string WriteFile(const std::string& name, const Bytes& bytes) {
    const std::string path = (dir_ / name).string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a FileSource can open the returned path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  fs::path dir_;
};

TEST_F(IOToolTest, WithoutBlockEverythingAnswersZero) {
  MemorySource source = MemoryOf(Pattern(1000, 1));
  IOTool tool(&source);
  EXPECT_EQ(tool.Open(), -5000);
  EXPECT_EQ(tool.TotalSize(), 0u);
  EXPECT_EQ(tool.Version(), 0);
  EXPECT_EQ(tool.Offset(), 0);
  FrameInfo info;
  EXPECT_EQ(tool.GetFrameInfo(1, info), -1);
  EXPECT_EQ(tool.RemoveFrame(1), -1);
  // Both outputs start with values that are not null and not zero, so the checks below show that
  // the call itself reset them while still returning 0.
  uint8_t* data = reinterpret_cast<uint8_t*>(&info);
  uint32_t length = 7;
  EXPECT_EQ(tool.ReadExtraInfo(&data, &length), 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(length, 0u);
}

TEST_F(IOToolTest, FailedOpenLeavesNoBlock) {
  // A tail is present here but states a block size of 0. That gives -50000, while a source without
  // a tail gives -5000.
  MemorySource broken = MemoryOf(V3BlockWithSize({{1, 1, Pattern(5, 1)}}, 0));
  IOTool tool(&broken);
  EXPECT_EQ(tool.Open(), -50000);
  EXPECT_EQ(tool.Version(), 0);
  EXPECT_EQ(tool.TotalSize(), 0u);
}

TEST_F(IOToolTest, CopiesAWholeBlockOntoAFileWithout) {
  const Bytes block = V3Block({{1, 1, Pattern(200, 1)}, {3, 1, Pattern(216, 2)}});
  // 200 + 6 + 216 + 6 + 72 = 500.
  ASSERT_EQ(block.size(), 500u);
  const Bytes repairedMedia = Pattern(4096, 9);
  FileSource reference(WriteFile("reference.mp4", Concat({Pattern(3000, 5), block})));
  FileSource repaired(WriteFile("repaired.mp4", repairedMedia));

  IOTool referenceTool(&reference);
  ASSERT_EQ(referenceTool.Open(), 0);
  uint8_t* data = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(referenceTool.ReadExtraInfo(&data, &length), 0);
  // The pointer form of ReadExtraInfo allocates the array and leaves it to the caller, so it needs
  // delete[], which this owner supplies.
  std::unique_ptr<uint8_t[]> owned(data);
  ASSERT_EQ(length, 500u);
  EXPECT_EQ(Bytes(data, data + length), block);

  IOTool repairedTool(&repaired);
  // Open is not called on this tool: the write goes to the end of the file, and the tool then
  // describes the new block, starting at the 4096 bytes of media.
  ASSERT_EQ(repairedTool.WriteExtraInfo(data, static_cast<int32_t>(length)), 0);
  EXPECT_EQ(AllBytes(&repaired), Concat({repairedMedia, block}));
  EXPECT_EQ(repairedTool.TotalSize(), 500u);
  EXPECT_EQ(repairedTool.Offset(), 4096);
}

TEST_F(IOToolTest, WriteExtraInfoReplacesAnOpenBlock) {
  const Bytes media = Pattern(600, 3);
  const Bytes oldBlock = V3Block({{1, 1, Pattern(100, 1)}});
  // The old block takes 100 + 6 + 72 = 178 bytes. The first replacement is shorter with 88, so
  // leftover bytes would show, the second is longer with 1084, and the third changes the trailer
  // version.
  for (const Bytes& newBlock : {V3Block({{1, 1, Pattern(10, 2)}}),
                                V3Block({{1, 1, Pattern(100, 3)}, {3, 1, Pattern(900, 4)}}),
                                V2Block(Pattern(30, 5))}) {
    MemorySource source = MemoryOf(Concat({media, oldBlock}));
    IOTool tool(&source);
    ASSERT_EQ(tool.Open(), 0);
    ASSERT_EQ(tool.WriteExtraInfo(newBlock.data(), static_cast<int32_t>(newBlock.size())), 0);
    EXPECT_EQ(AllBytes(&source), Concat({media, newBlock}));
    EXPECT_EQ(tool.TotalSize(), newBlock.size());
    EXPECT_EQ(tool.Offset(), 600);
  }
}

TEST_F(IOToolTest, WriteExtraInfoOfBytesWithoutTailAppendsThem) {
  const Bytes media = Pattern(600, 3);
  MemorySource source = MemoryOf(media);
  IOTool tool(&source);
  const Bytes junk = Pattern(50, 8);
  EXPECT_EQ(tool.WriteExtraInfo(junk.data(), 50), 0);
  EXPECT_EQ(AllBytes(&source), Concat({media, junk}));
  // The bytes hold no tail, so the write succeeds but the tool has no block to describe.
  EXPECT_EQ(tool.Version(), 0);
}

TEST_F(IOToolTest, WriteFrameLeavesOneFrameOfTheTypeTheLastOne) {
  const Bytes media = Pattern(64, 3);
  const Bytes gyro = Pattern(40, 2);
  MemorySource source = MemoryOf(Concat(
      {media, V3Block({{1, 1, Pattern(10, 1)}, {3, 1, gyro}, {1, 1, Pattern(11, 4)}})}));
  IOTool tool(&source);
  ASSERT_EQ(tool.Open(), 0);
  const Bytes metadata = Pattern(33, 7);
  // The frame is filled in by the write. Both old frames of type 1 go, the 40 gyro bytes and their
  // 6-byte footer move to the front, and the new payload starts at 46.
  FrameInfo frame{1, 1};
  ASSERT_EQ(tool.WriteFrame(frame, metadata.data(), 33), 0);
  EXPECT_EQ(frame.offset, 46);
  EXPECT_EQ(frame.size, 33);
  EXPECT_EQ(AllBytes(&source), Concat({media, V3Block({{3, 1, gyro}, {1, 1, metadata}})}));
  EXPECT_TRUE(SameFrames(ReadAllFrames(&source), {{3, 1, gyro}, {1, 1, metadata}}));
}

TEST_F(IOToolTest, CreateExtraInfoOnAFile) {
  const std::string path = WriteFile("plain.mp4", Pattern(1000, 1));
  FileSource source(path);
  IOTool tool(&source);
  ASSERT_EQ(tool.CreateExtraInfo(3), 0);
  // 1000 media bytes plus one empty frame's footer of 6 and the tail of 72.
  EXPECT_EQ(fs::file_size(path), 1078u);
  FrameInfo info;
  ASSERT_EQ(tool.GetFrameInfo(1, info), 0);
  EXPECT_EQ(info.offset, 0);
  EXPECT_EQ(info.size, 0);
  EXPECT_EQ(info.version, 1);

  // A second tool has none of the first one's state, so it finds the 78 bytes only if they were
  // really written.
  IOTool reopened(&source);
  ASSERT_EQ(reopened.Open(), 0);
  EXPECT_EQ(reopened.TotalSize(), 78u);
}

TEST_F(IOToolTest, CreateExtraInfoWritesNothingWhenTheSourceSizeIsUnknown) {
  FileSource missing((dir_ / "missing.mp4").string());
  IOTool tool(&missing);
  EXPECT_EQ(tool.CreateExtraInfo(3), 1);
  EXPECT_EQ(tool.Version(), 0);
  EXPECT_FALSE(fs::exists(dir_ / "missing.mp4"));
}

TEST_F(IOToolTest, AppendFrameKeepsTheFramesThereAre) {
  MemorySource source = MemoryOf(V3Block({{4, 0, Pattern(16, 1)}}));
  IOTool tool(&source);
  ASSERT_EQ(tool.Open(), 0);
  const Bytes more = Pattern(16, 2);
  // Appending zero bytes succeeds without adding a frame, as the two-entry list below confirms.
  EXPECT_EQ(tool.AppendFrame(4, more.data(), 0), 0);
  ASSERT_EQ(tool.AppendFrame(4, more.data(), 16), 0);
  EXPECT_TRUE(SameFrames(ReadAllFrames(&source), {{4, 0, Pattern(16, 1)}, {4, 1, more}}));
}

TEST_F(IOToolTest, ReadExtraInfoForms) {
  const Bytes block = V3Block({{1, 1, Pattern(30, 1)}});
  const std::string path = WriteFile("file.mp4", Concat({Pattern(100, 2), block}));
  FileSource source(path);
  IOTool tool(&source);
  ASSERT_EQ(tool.Open(), 0);
  std::vector<uint8_t> vector;
  ASSERT_EQ(tool.ReadExtraInfo(&vector), 0);
  EXPECT_EQ(vector, block);
  Bytes buffer(block.size());
  ASSERT_EQ(tool.ReadExtraInfo(buffer.data(), static_cast<uint32_t>(buffer.size())), 0);
  EXPECT_EQ(buffer, block);

  // The file lost its end after Open: the file source's own failure (1) comes back
  // and no bytes are handed out.
  fs::resize_file(path, 120);
  // The block ran from 100 to 208, so a file of 120 bytes holds only its first 20. The vector was
  // filled by the earlier read, so finding it empty proves that a failure clears it.
  uint8_t* data = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(tool.ReadExtraInfo(&data, &length), 1);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(tool.ReadExtraInfo(&vector), 1);
  EXPECT_TRUE(vector.empty());
  EXPECT_EQ(tool.ReadExtraInfo(buffer.data(), static_cast<uint32_t>(buffer.size())), 1);
}

TEST_F(IOToolTest, CallingContractChecks) {
  MemorySource source = MemoryOf(V3Block({{1, 1, Pattern(30, 1)}}));
  IOTool tool(&source);
  ASSERT_EQ(tool.Open(), 0);
  // The block is 30 + 6 + 72 = 108 bytes, so a size of 8 breaks the contract. EXPECT_DEATH runs
  // its statement in a child process, which leaves the tool usable here for the next check.
  uint8_t buffer[8];
  EXPECT_DEATH(tool.ReadExtraInfo(buffer, 8), "Check failed \\(CHECK_EQ\\(TotalSize\\(\\) , size\\)\\)");
  EXPECT_DEATH(tool.SetupWriter(4), "Check failed \\(version ==");
  IOTool closed(&source);
  EXPECT_DEATH(closed.ReadFrame(1, buffer, 1, 0), "Check failed \\(!!reader_\\)");
}

}  // namespace
}  // namespace extra_info::test
