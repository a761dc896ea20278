/*
 * Checks the timing arithmetic behind exported video and audio stamps, pre-write slots and size
 * estimates. Taking pre-write slots leaves the video stamps alone, but stamping frames pushes the
 * slots forward, so call order matters.
 */
#include "Media/RenderExport/pts_manager.h"

#include <gtest/gtest.h>

namespace wek {
namespace {

TEST(PtsManager, FrameTicksAndPreWriteSlots) {
  struct Case {
    double fps;
    AVRational rate;
    double frameMs;
    double thirdSlotMs;
  };
  const Case cases[] = {
      {29.97, {30000, 1001}, 1001.0 / 30, 1001.0 / 10},
      {30.0, {30000, 1000}, 100.0 / 3, 100.0},
      {25.0, {25000, 1000}, 40.0, 120.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    PtsManager manager(c.fps, true);
    EXPECT_EQ(manager.GetFrameRate().num, c.rate.num);
    EXPECT_EQ(manager.GetFrameRate().den, c.rate.den);
    EXPECT_NEAR(manager.GetVideoFrameDurationMs(), c.frameMs, 1e-6);
    EXPECT_EQ(manager.GetPreWriteVideoMs(3), 0.0);
    // The call returns the current slot, then advances by its argument: the 3 above gives 3 x 40 =
    // 120 ms at 25 fps.
    EXPECT_NEAR(manager.GetPreWriteVideoMs(0), c.thirdSlotMs, 1e-6);
    for (int64_t i = 0; i < 3; ++i) EXPECT_EQ(manager.NextVideoPts(), i);
  }
}

TEST(PtsManager, PreWriteFallsBehindStampedFrames) {
  PtsManager manager(25.0, true);
  EXPECT_EQ(manager.GetPreWriteVideoMs(2), 0.0);
  EXPECT_EQ(manager.GetPreWriteVideoMs(2), 80.0);
  for (int i = 0; i < 5; ++i) manager.NextVideoPts();
  // Four slots were taken (160 ms) but five frames stamped, so the slot catches up to 5 x 40 ms.
  EXPECT_EQ(manager.GetPreWriteVideoMs(1), 200.0);
}

TEST(PtsManager, AudioFrames) {
  PtsManager manager(30.0, true);
  EXPECT_EQ(manager.GetAudioFrameDurationMs(), 21.333);
  // A frame size of 0 counts as 1024 samples: 1024 / 44100 s.
  manager.InitAudio(0, 44100, {1, 44100});
  EXPECT_NEAR(manager.GetAudioFrameDurationMs(), 23.219955, 1e-6);
  manager.InitAudio(1024, 48000, {1, 48000});
  for (int64_t expected : {0, 1024, 2048}) EXPECT_EQ(manager.NextAudioPts(), expected);
}

TEST(PtsManager, ConversionsAndEstimates) {
  EXPECT_NEAR(PtsToMs(1001, {1, 30000}), 1001.0 / 30, 1e-6);
  EXPECT_EQ(PtsToMs(-1, {1, 1000}), -1.0);
  EXPECT_EQ(EstimateFileSize(8000000, 1000.0), 1000000);
  // The margin adds a tenth.
  EXPECT_EQ(EstimateFileSizeWithMargin(8000000, 1000.0), 1100000);
}

}  // namespace
}  // namespace wek
