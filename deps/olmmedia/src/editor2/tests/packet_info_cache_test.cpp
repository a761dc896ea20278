/*
 * Checks that PacketInfoCache hands back, for a frame's pts, the information of the packet put in
 * with that pts. Packet() builds payload-free samples; the tests Put them in decode order and Take
 * them by pts, as a decoder's output would. Warnings and key frame erasures are visible just in
 * the log, so some tests capture its text. Each test has its own cache, and its steps build on
 * each other: a Take can also drop entries or move the last pts.
 */
#include "editor2/reader/PacketInfoCache.h"

#include <gtest/gtest.h>

#include "av_toolbox/packet_util.h"
#include "llog/testing/log_capture.h"

namespace cvn {
namespace {

// The next-packet value is stored as int64_t, since pts + 1 keeps that type; the any_cast<int64_t>
// that reads it back depends on it.
std::shared_ptr<MediaSample> Packet(int64_t pts, bool key, int stream = 0) {
  auto sample = std::make_shared<MediaSample>(NewPacketFromBuf(nullptr, 0, pts, pts, key, stream));
  sample->GetMeta()->sampleTime = MediaSampleTime(0, static_cast<double>(pts));
  sample->GetMeta()->values[kNextVideoPacketTs] = pts + 1;
  return sample;
}

TEST(PacketInfoCache, ReorderedFramesComeBackWithTheirInfo) {
  PacketInfoCache cache;
  llog::testing::LogCapture log;
  cache.Put(Packet(0, true));
  cache.Put(Packet(3, false));
  cache.Put(Packet(1, false));
  cache.Put(Packet(2, false));
  std::string text = log.Text();
  size_t warnings = 0;
  // Resuming one past the last hit counts repeated warnings within the single captured string.
  for (size_t at = text.find("!! Non-increasing INPUT: "); at != std::string::npos;
       at = text.find("!! Non-increasing INPUT: ", at + 1)) {
    ++warnings;
  }
  EXPECT_EQ(warnings, 1u);  // 1 after 3; 2 follows 1
  for (int64_t pts : {0, 1, 2, 3}) {
    PacketInfo info;
    ASSERT_TRUE(cache.Take(pts, &info)) << pts;
    EXPECT_EQ(info.pts, pts);
    EXPECT_DOUBLE_EQ(info.sampleTime.timeMs, static_cast<double>(pts));
    EXPECT_EQ(info.keyFrame, pts == 0);
    EXPECT_EQ(any_cast<int64_t>(info.values.at(kNextVideoPacketTs)), pts + 1);
  }
  EXPECT_TRUE(cache.Empty());
  EXPECT_EQ(cache.GetLastPts(), 3);
}

TEST(PacketInfoCache, MissingFramesDropOlderEntries) {
  PacketInfoCache cache;
  for (int64_t pts : {0, 1, 2}) cache.Put(Packet(pts, false));
  PacketInfo info;
  info.pts = -5;
  // The miss still has an effect: 0, 1 and 2 all lie before 5 and are dropped, which is why the
  // later Take(2) fails as well.
  EXPECT_FALSE(cache.Take(5, &info));
  EXPECT_EQ(info.pts, -5);
  EXPECT_TRUE(cache.Empty());
  EXPECT_FALSE(cache.Take(2, &info));
}

TEST(PacketInfoCache, KeyFrameErasesWhatCameBefore) {
  PacketInfoCache cache;
  cache.Put(Packet(10, false));
  cache.Put(Packet(20, true));
  cache.Put(Packet(30, false));
  llog::testing::LogCapture log;
  PacketInfo info;
  EXPECT_TRUE(cache.Take(20, &info));
  EXPECT_TRUE(log.Contains("decoder output one keyframe: 20, so we erase pts cache from [10] to [20]"));
  EXPECT_EQ(cache.Size(), 1u);
  EXPECT_EQ(cache.FrontPts(), 30);

  // With the key frame at the front there is nothing older to erase, so Take removes just that
  // entry and logs no erasure.
  PacketInfoCache first;
  first.Put(Packet(10, true));
  first.Put(Packet(20, false));
  llog::testing::LogCapture quiet;
  EXPECT_TRUE(first.Take(10, &info));
  EXPECT_EQ(first.Size(), 1u);
  EXPECT_FALSE(quiet.Contains("decoder output one keyframe"));
}

TEST(PacketInfoCache, EmptyCacheAndUntimedPackets) {
  PacketInfoCache cache;
  PacketInfo info;
  EXPECT_FALSE(cache.Take(40, &info));
  // Even a miss on an empty cache records 40 as the last pts; Clear resets it to AV_NOPTS_VALUE.
  EXPECT_EQ(cache.GetLastPts(), 40);
  cache.Clear();
  EXPECT_EQ(cache.GetLastPts(), AV_NOPTS_VALUE);
  EXPECT_EQ(cache.FrontPts(), AV_NOPTS_VALUE);

  cache.Put(Packet(5, false));
  // AV_NOPTS_VALUE is matched as a key and not compared as a time, so the entry at 5 survives both
  // the miss and the later hit.
  EXPECT_FALSE(cache.Take(AV_NOPTS_VALUE, &info));
  EXPECT_EQ(cache.Size(), 1u);
  cache.Put(Packet(AV_NOPTS_VALUE, false));
  EXPECT_TRUE(cache.Take(AV_NOPTS_VALUE, &info));
  EXPECT_EQ(cache.Size(), 1u);
  cache.DropBefore(6);
  EXPECT_TRUE(cache.Empty());
}

TEST(PacketInfoCacheDeathTest, SecondStreamAborts) {
  PacketInfoCache cache;
  cache.Put(Packet(0, true, 0));
  // The pattern is a regular expression matched against the dying child process's stderr, hence
  // the escaped brackets and bars.
  EXPECT_DEATH(cache.Put(Packet(1, true, 1)), "items_.empty\\(\\) \\|\\| items_\\[0\\].streamIndex");
}

}  // namespace
}  // namespace cvn
