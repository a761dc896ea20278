/*
 * Checks that the asked H.264 level is kept when size, rate and bitrate fit it, even if a lower
 * one would do, and is raised otherwise. 1080p has 120 x 68 = 8160 macroblocks, so going from 30
 * to 60 fps doubles the load and needs 4.2.
 */
#include "Media/RenderExport/Writer/h264_level.h"

#include <gtest/gtest.h>

namespace wek {
namespace {

TEST(FitH264Level, AskedLevelOnlyWhereTheStreamFits) {
  struct Case {
    int width, height;
    AVRational fps;
    int bitrate;
    int expected;
  };
  const Case cases[] = {
      {1920, 1080, {30, 1}, 20000000, 41},
      {1280, 720, {30000, 1001}, 8000000, 41},
      {320, 240, {30, 1}, 1000000, 41},
      {1920, 1080, {60, 1}, 20000000, 42},
      {3840, 2160, {30000, 1001}, 40000000, 51},
      {3840, 2160, {60, 1}, 60000000, 52},
      {5760, 2880, {30, 1}, 60000000, 60},
      {1920, 1080, {30, 1}, 60000000, 50},  // above 4.1's 50 Mbit/s
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitH264Level(41, c.width, c.height, c.fps, c.bitrate), c.expected)
        << c.width << "x" << c.height << "@" << av_q2d(c.fps);
  }
}

}  // namespace
}  // namespace wek
