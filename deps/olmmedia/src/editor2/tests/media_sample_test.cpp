/*
 * Pins down the value rules that the editor's media samples rest on. Positions pair an index with
 * a tick count, and times in ms are reached from ticks by way of whole nanoseconds, so rounding is
 * tested against FFmpeg's own. The later tests cover how metas compare, copy and look up named
 * values, and which frame or packet a sample hands out.
 */
#include "editor2/MediaSample.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "av_toolbox/frame_util.h"
#include "av_toolbox/packet_util.h"
#include "llog/testing/log_capture.h"

namespace cvn {
namespace {

// One text and what parsing it must give; `logged` says whether a failed cast is reported.
struct TextCase {
  const char* text;
  int32_t index;
  int64_t ts;
  bool logged;
};

TEST(IdxTimestamp, ReadsItsTextForm) {
  // Text without a separator leaves both fields unset and logs nothing, and a third part is
  // ignored. The index is read first: "x_5" fails there, so its 5 is never used, while "2_x" fails
  // later and keeps index 2.
  const TextCase cases[] = {
      {"3_1200", 3, 1200, false},
      {"1_2_3", 1, 2, false},
      {"abc", -1, AV_NOPTS_VALUE, false},
      {"", -1, AV_NOPTS_VALUE, false},
      {"x_5", -1, AV_NOPTS_VALUE, true},
      {"2_x", 2, AV_NOPTS_VALUE, true},
      {"-1_-7", -1, -7, false},
  };
  for (const TextCase& c : cases) {
    // A new capture for each case, so a message from an earlier text cannot satisfy a later one.
    llog::testing::LogCapture log;
    IdxTimestamp value{std::string(c.text)};
    EXPECT_EQ(value.index, c.index) << c.text;
    EXPECT_EQ(value.ts, c.ts) << c.text;
    EXPECT_EQ(log.Contains("cast string to IdxTimestamp failed : "), c.logged) << c.text;
  }
  EXPECT_FALSE(IdxTimestamp("2_x").IsValid());
  EXPECT_EQ(IdxTimestamp(IdxTimestamp(2, 1200).ToString()).ts, 1200);
}

TEST(IdxTimestamp, ValidityRescaleAndOffset) {
  EXPECT_FALSE(IdxTimestamp(3, AV_NOPTS_VALUE).IsValid());
  // Both halves must be set: a negative index spoils a good timestamp, while 0 is valid for
  // either.
  EXPECT_FALSE(IdxTimestamp(-1, 0).IsValid());
  EXPECT_TRUE(IdxTimestamp(0, 0).IsValid());
  // 90000 ticks of 1/90000 s are one second, hence 1000 ticks of 1/1000 s; the index is carried
  // over untouched.
  IdxTimestamp rescaled = IdxTimestamp(2, 90000).Rescale({1, 90000}, {1, 1000});
  EXPECT_EQ(rescaled.index, 2);
  EXPECT_EQ(rescaled.ts, 1000);
  EXPECT_EQ((IdxTimestamp(2, 90000) + 10).ts, 90010);
  EXPECT_EQ(IdxTimestamp(2, 1200).ToString(), "2_1200");
}

TEST(MediaSampleTime, ConvertsThroughNanoseconds) {
  MediaSampleTime fromPosition(IdxTimestamp(2, 90000), AVRational{1, 90000});
  EXPECT_EQ(fromPosition.index, 2);
  EXPECT_DOUBLE_EQ(fromPosition.timeMs, 1000.0);
  EXPECT_DOUBLE_EQ(fromPosition.timelineMs, -1.0);
  EXPECT_EQ(MediaSampleTime(1000.0).ToIdxTimestamp({1, 90000}).ts, 90000);
  // Below one nanosecond truncates to 0.
  EXPECT_EQ(MediaSampleTime(0.0000009).ToIdxTimestamp({1, 90000}).ts, 0);
  // 1/3 ms in 1/90000: 333333 ns rounds to 30 ticks.
  EXPECT_EQ(MediaSampleTime(1.0 / 3).ToIdxTimestamp({1, 90000}).ts, 30);

  // The offset moves timeMs from 500 to 750 but does not move the timeline time: 700 becomes the
  // unset -1, not 950.
  MediaSampleTime moved = MediaSampleTime(1, 500.0, 700.0) + 250.0;
  EXPECT_EQ(moved.index, 1);
  EXPECT_DOUBLE_EQ(moved.timeMs, 750.0);
  EXPECT_DOUBLE_EQ(moved.timelineMs, -1.0);
  // The text holds the index and timeMs with two decimals; the timeline time is left out.
  EXPECT_EQ(MediaSampleTime(1, 15.5, 7.0).ToString(), "1_15.50");
  EXPECT_FALSE(MediaSampleTime().IsValid());
  EXPECT_TRUE(MediaSampleTime(0.0).IsValid());
}

// Times in ms as FFmpeg rescales them to nanoseconds (to nearest, halves
// away from zero), small and large, negative, unset, for every kind of
// time base.
TEST(MediaSampleTime, TimestampToMsRoundsAsFfmpeg) {
  // The zero and negative time bases belong here too, since the result has to match FFmpeg's even
  // for those.
  const AVRational timeBases[] = {{1, 90000}, {1, 48000}, {1001, 30000}, {1, 1000}, {1, 15360}, {1, 1},
                                  {3, 7},     {1, 3},     {INT32_MAX, 1}, {1, INT32_MAX}, {0, 1},  {-1, 30}};
  std::vector<int64_t> ticks = {0,          1,           -1,         2,        -2,           45,
                                -45,        3003,        1500000001, INT64_MAX, INT64_MIN,   INT64_MIN + 1,
                                INT64_MAX / 3, -(INT64_MAX / 3), int64_t{1} << 33, -(int64_t{1} << 33)};
  // Runs 1, 4, 13, 40 and so on, to cover every magnitude. Stopping below INT64_MAX / 3 keeps t *
  // 3 + 1 from overflowing.
  for (int64_t t = 1; t < INT64_MAX / 3; t = t * 3 + 1) {
    ticks.push_back(t);
    ticks.push_back(-t);
  }
  for (const AVRational tb : timeBases) {
    for (int64_t t : ticks) {
      // Rounding to whole nanoseconds comes before the division: one tick of 1/90000 s is 11111.1
      // ns, which becomes 11111 ns and then 0.011111 ms.
      const double expected = static_cast<double>(av_rescale_q(t, tb, AVRational{1, 1000000000})) / 1000000.0;
      // Compared exactly, not within a tolerance, so a formula that differs in the last bit fails.
      ASSERT_EQ(TimestampToMs(t, tb), expected) << t << " in " << tb.num << "/" << tb.den;
    }
  }
}

// The first tick count above a time in ms, for time bases of cameras, of
// containers and odd ones; every count below it converts to at most the time.
TEST(MediaSampleTime, FirstTicksAboveMs) {
  struct Case {
    AVRational timeBase;
    double ms;
    int64_t expected;  // -1: only the defining property is checked
  };
  // In 1/90000 s, 450000 ticks are exactly 5000 ms, so the first count above is 450001. A time
  // base with a zero or negative part gives 0, meaning there is no such count.
  const std::vector<Case> cases = {
      {{1, 1000}, 5000.0, 5001},
      {{1, 90000}, 5000.0, 450001},
      {{1, 12800}, 5000.0, 64001},
      {{1001, 30000}, 5000.0, -1},
      {{1, 600}, 5000.0, 3001},
      {{1, 48000}, 5000.0, 240001},
      {{3, 7}, 5000.0, -1},
      {{1, 1}, 5000.0, 6},
      {{1, 1}, 0.0, 1},
      {{INT32_MAX, 1}, 5000.0, 1},
      {{1, INT32_MAX}, 5000.0, -1},
      {{0, 1}, 5000.0, 0},
      {{1, 0}, 5000.0, 0},
      {{-1, 30}, 5000.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.timeBase.num) + "/" + std::to_string(c.timeBase.den));
    const int64_t first = FirstTicksAboveMs(c.ms, c.timeBase);
    if (c.expected >= 0) EXPECT_EQ(first, c.expected);
    // With 0 there is no boundary to check, and first - 1 would be negative.
    if (first <= 0) continue;
    EXPECT_GT(TimestampToMs(first, c.timeBase), c.ms);
    EXPECT_LE(TimestampToMs(first - 1, c.timeBase), c.ms);
    // Probes about a hundred counts below the boundary: 450001 / 97 gives a step of 4639. For a
    // small result such as 6 the quotient is 0, and the max keeps the loop moving.
    for (int64_t t = 1; t < first; t += std::max<int64_t>(1, first / 97)) {
      ASSERT_LE(TimestampToMs(t, c.timeBase), c.ms) << t;
    }
  }
}

TEST(MediaSampleMeta, DefaultsAndDeepCopies) {
  MediaSampleMeta meta;
  EXPECT_EQ(meta.clipIndex, -1);
  EXPECT_DOUBLE_EQ(meta.srcTimeMs, -1.0);
  EXPECT_DOUBLE_EQ(meta.progressSrcTimeMs, 0.0);
  EXPECT_DOUBLE_EQ(meta.mediaTimeMs, -1.0);
  EXPECT_EQ(meta.auxInt2, -1);
  EXPECT_EQ(meta.sampleTime.index, -1);
  EXPECT_TRUE(meta.values.empty());

  auto shared = std::make_shared<int>(5);
  meta.values["shared"] = shared;
  meta.values["n"] = 1;
  // The copy gets its own map, so changing "n" there leaves the original at 1. A stored shared_ptr
  // is copied as a pointer, so both metas still refer to the same int.
  MediaSampleMeta copy = meta;
  copy.values["n"] = 2;
  EXPECT_EQ(any_cast<int>(meta.values["n"]), 1);
  EXPECT_EQ(any_cast<std::shared_ptr<int>>(copy.values["shared"]).get(), shared.get());
  MediaSampleMeta& self = meta;
  // Self-assignment must not empty the map before copying from it.
  meta = self;
  EXPECT_EQ(meta.values.size(), 2u);
}

TEST(MediaSampleMeta, SameFrameTest) {
  MediaSampleMeta a;
  a.clipIndex = 1;
  a.auxInt2 = 4;
  a.auxIndex = 2;
  a.srcTimeMs = 100.0;
  MediaSampleMeta b = a;
  // 0.0005 ms apart still counts as the same frame and 0.002 ms does not, so the tolerance lies
  // between the two.
  b.srcTimeMs = 100.0005;
  EXPECT_TRUE(a.IsSameFrame(b));
  b.srcTimeMs = 100.002;
  EXPECT_FALSE(a.IsSameFrame(b));
  MediaSampleMeta c = a;
  // Without a clip index a meta identifies no frame, so even an exact copy does not match.
  c.clipIndex = -1;
  MediaSampleMeta d = c;
  EXPECT_FALSE(c.IsSameFrame(d));
}

TEST(MediaSampleMeta, NamedValueGetters) {
  auto meta = std::make_shared<MediaSampleMeta>();
  // On an absent key each getter falls back to its own default: no value, an empty list, 0, -1 or
  // AV_NOPTS_VALUE.
  EXPECT_FALSE(GetNextVideoPacketTs(meta).has_value());
  EXPECT_TRUE(GetNextVideoKeyframes(meta).empty());
  EXPECT_EQ(GetFrameSourceType(meta), 0);
  EXPECT_EQ(GetMetaInt(meta, kUniqueFFmpegDecoderId), -1);
  EXPECT_EQ(GetMetaInt64(meta, kCurrentVideoKeyframePts), AV_NOPTS_VALUE);

  meta->values[kNextVideoPacketTs] = int64_t{3003};
  meta->values[kNextVideoKeyframes] = std::vector<int64_t>{1, 2};
  meta->values[kUniqueFFmpegDecoderId] = 7;
  EXPECT_EQ(*GetNextVideoPacketTs(meta), 3003);
  EXPECT_EQ(GetNextVideoKeyframes(meta).size(), 2u);
  EXPECT_EQ(GetMetaInt(meta, kUniqueFFmpegDecoderId), 7);

  meta->values[kNextVideoPacketTs] = 3003;  // an int, not an int64
  llog::testing::LogCapture log;
  // A stored value must have the exact type, as any_cast does not convert between integer widths.
  // The mismatch is logged and thrown, not treated as a missing key.
  EXPECT_THROW(GetNextVideoPacketTs(meta), std::bad_cast);
  EXPECT_TRUE(log.Contains("any_cast badcast. name: "));
  // The trailing space is part of the key, so a lookup with a trimmed name would miss the value.
  EXPECT_EQ(std::string(kAudioSampleOriginalSrcTimeMs).back(), ' ');
}

TEST(MediaSample, FramesKeyFlagAndStageFrame) {
  std::shared_ptr<AVFrame> frame = NewVideoAVFrame(16, 16, AV_PIX_FMT_YUV420P, 32);
  frame->key_frame = 1;
  auto sample = std::make_shared<MediaSample>(frame);
  // The constructor takes the key flag over from the frame.
  EXPECT_EQ(sample->GetMeta()->keyFrame, 1);
  EXPECT_FALSE(sample->GetPacket());

  sample->GetMeta()->keyFrame = 0;
  // Setting the frame already held leaves the meta alone; otherwise the frame's key_frame of 1
  // would overwrite the 0 set above.
  sample->SetFrame(frame);  // the frame already held
  EXPECT_EQ(sample->GetMeta()->keyFrame, 0);

  std::shared_ptr<AVFrame> stage = NewVideoAVFrame(16, 16, AV_PIX_FMT_NV12, 32);
  // With no stage frame set, the getter falls back to the main frame; setting null further down
  // restores that.
  EXPECT_EQ(sample->GetGpuFriendlyFrame(), frame);
  sample->SetGpuFriendlyFrame(stage);
  EXPECT_EQ(sample->GetGpuFriendlyFrame(), stage);
  EXPECT_EQ(sample->GetStageFrame(), stage);
  sample->SetGpuFriendlyFrame(nullptr);
  EXPECT_EQ(sample->GetGpuFriendlyFrame(), frame);

  auto packetSample = std::make_shared<MediaSample>(NewPacket());
  EXPECT_TRUE(packetSample->GetPacket());
  EXPECT_FALSE(packetSample->GetFrame());
  EXPECT_TRUE(packetSample->GetMeta());
  // The discontinuity marker is a real object with neither packet nor frame, so consumers have to
  // test both before use.
  EXPECT_FALSE(kDiscontinuitySample->GetPacket());
  EXPECT_FALSE(kDiscontinuitySample->GetFrame());
}

TEST(VideoSampleGroup, HoldsTwoListsAndDefaults) {
  auto sample = std::make_shared<MediaSample>(NewPacket());
  // A group built from one list puts it in the ordinary samples and leaves the cutscene list
  // empty.
  VideoSampleGroup group({sample});
  EXPECT_EQ(group.groupIndex, 0);
  EXPECT_EQ(group.auxIndex, -1);
  EXPECT_EQ(group.GetSamples().size(), 1u);
  EXPECT_TRUE(group.GetCutsceneSamples().empty());
}

}  // namespace
}  // namespace cvn
