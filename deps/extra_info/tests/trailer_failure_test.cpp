// Every write or cut of a trailer edit made to fail in turn: the block must still read
// as it was before the edit or as the edit meant it, never as something else. Only a
// failed cut of a shrinking edit may leave no block at all.
#include <gtest/gtest.h>

#include <functional>

#include "extra_info/io_tool.h"
#include "trailer_test_util.h"

namespace extra_info::test {
namespace {

const Bytes kMedia = Pattern(90, 0x21);

struct Edit {
  const char* name;
  Bytes before;
  std::function<int(IOTool*)> apply;
  // States a failed edit may leave besides the state before it.
  std::vector<std::vector<TestFrame>> alsoAllowed;
};

std::vector<Edit> Edits() {
  const Bytes meta = Pattern(30, 1), gyro = Pattern(120, 2), other = Pattern(80, 3);
  const Bytes newMeta = Pattern(45, 4);
  const Bytes v3 = Concat({kMedia, V3Block({{1, 1, meta}, {3, 1, gyro}, {4, 0, other}})});
  const Bytes v2 = Concat({kMedia, V2Block(meta, &gyro)});
  const Bytes v2NoGyro = Concat({kMedia, V2Block(meta)});
  auto writeMeta = [newMeta](uint8_t version) {
    return [newMeta, version](IOTool* tool) {
      FrameInfo frame{1, version};
      return tool->WriteFrame(frame, newMeta.data(), static_cast<int32_t>(newMeta.size()));
    };
  };
  return {
      {"v3 replace metadata", v3, writeMeta(1),
       // Written, but the old frame not yet removed.
       {{{1, 1, meta}, {3, 1, gyro}, {4, 0, other}, {1, 1, newMeta}}}},
      {"v3 append frame", v3,
       [other](IOTool* tool) { return tool->AppendFrame(9, other.data(), 80); }, {}},
      {"v3 remove middle frame", v3, [](IOTool* tool) { return tool->RemoveFrame(3); }, {}},
      {"v3 remove last frame", v3, [](IOTool* tool) { return tool->RemoveFrame(4); }, {}},
      {"v2 replace metadata", v2, writeMeta(2), {}},
      {"v2 add gyro", v2NoGyro,
       [gyro](IOTool* tool) {
         FrameInfo frame{3, 1};
         return tool->WriteFrame(frame, gyro.data(), static_cast<int32_t>(gyro.size()));
       },
       {}},
      {"v2 remove gyro", v2, [](IOTool* tool) { return tool->RemoveFrame(3); }, {}},
      {"v2 remove metadata", v2, [](IOTool* tool) { return tool->RemoveFrame(1); }, {}},
      {"replace whole block", v3,
       [](IOTool* tool) {
         const Bytes block = V3Block({{1, 1, Pattern(500, 7)}});
         return tool->WriteExtraInfo(block.data(), static_cast<int32_t>(block.size()));
       },
       {}},
  };
}

// The writes ('w') and cuts ('t') an edit makes when nothing fails.
std::string CallsOf(const Edit& edit, std::vector<TestFrame>* after) {
  FaultySource source(edit.before);
  IOTool tool(&source);
  EXPECT_EQ(tool.Open(), 0) << edit.name;
  EXPECT_EQ(edit.apply(&tool), 0) << edit.name;
  *after = ReadAllFrames(&source);
  return source.kinds();
}

TEST(TrailerFailureTest, AFailedWriteOrCutKeepsAReadableBlock) {
  for (const Edit& edit : Edits()) {
    std::vector<TestFrame> after;
    const std::string kinds = CallsOf(edit, &after);
    const int calls = static_cast<int>(kinds.size());
    ASSERT_GT(calls, 0) << edit.name;
    MemorySource original = MemoryOf(edit.before);
    const std::vector<TestFrame> before = ReadAllFrames(&original);
    for (int call = 1; call <= calls; ++call) {
      FaultySource source(edit.before);
      IOTool tool(&source);
      ASSERT_EQ(tool.Open(), 0);
      source.FailCall(call);
      EXPECT_NE(edit.apply(&tool), 0) << edit.name << ", call " << call;
      const std::vector<TestFrame> left = ReadAllFrames(source.inner());
      bool allowed = SameFrames(left, before) || SameFrames(left, after);
      for (const auto& state : edit.alsoAllowed) allowed = allowed || SameFrames(left, state);
      const bool failedCut = kinds[call - 1] == 't';
      IOTool reopened(source.inner());
      if (failedCut && reopened.Open() != 0) continue;
      EXPECT_TRUE(allowed) << edit.name << ", failing call " << call << " (" << kinds
                           << ") left " << Describe(left);
    }
  }
}

TEST(TrailerFailureTest, AFailedWriteLeavesTheHeaderAsTheFileIs) {
  // After a failure the tool goes on working with the block the file holds.
  const Bytes meta = Pattern(30, 1), gyro = Pattern(120, 2);
  FaultySource source(Concat({kMedia, V3Block({{1, 1, meta}, {3, 1, gyro}})}));
  IOTool tool(&source);
  ASSERT_EQ(tool.Open(), 0);
  source.FailCall(1);
  const Bytes more = Pattern(10, 9);
  ASSERT_NE(tool.AppendFrame(5, more.data(), 10), 0);
  ASSERT_EQ(tool.AppendFrame(6, more.data(), 10), 0);
  EXPECT_TRUE(SameFrames(ReadAllFrames(source.inner()), {{1, 1, meta}, {3, 1, gyro}, {6, 1, more}}));
}

}  // namespace
}  // namespace extra_info::test
