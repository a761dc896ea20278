#include "Media/RenderExport/gap_fill.h"

#include <gtest/gtest.h>

namespace wek {
namespace {

TEST(AudioGapFill, StartsWhereTheLastFrameEndsAndStepsByTheTrackFrame) {
  struct Case {
    const char* name;
    std::optional<int64_t> lastPts;
    int64_t lastDuration, frameSize, endPts, startPts;
    std::optional<int64_t> firstPts;
    std::vector<int64_t> expected;
  };
  const Case cases[] = {
      {"gap after a frame", 10240, 1024, 1024, 14336, 0, std::nullopt, {11264, 12288, 13312}},
      {"no gap", 10240, 1024, 1024, 11264, 0, std::nullopt, {}},
      {"frame of 2048 samples", 0, 2048, 2048, 8192, 0, std::nullopt, {2048, 4096, 6144}},
      {"short last frame", 0, 512, 1024, 2600, 0, std::nullopt, {512, 1536, 2560}},
      {"unknown frame size", 0, 960, 0, 3000, 0, std::nullopt, {960, 1920, 2880}},
      {"before the first frame", std::nullopt, 1024, 1024, 9000, 0, 4096, {0, 1024, 2048, 3072}},
      {"before the first frame, off the frame grid", std::nullopt, 1024, 1024, 9000, 0, 4000,
       {928, 1952, 2976}},
      {"nothing to fill from", std::nullopt, 1024, 1024, 9000, 0, std::nullopt, {}},
      {"no step", 0, 0, 0, 9000, 0, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AudioGapFillPts(c.lastPts, c.lastDuration, c.frameSize, c.endPts, c.startPts, c.firstPts),
              c.expected)
        << c.name;
  }
}

TEST(VideoGapFill, FillsUpToTwoMillisecondsOfTheEnds) {
  EXPECT_EQ(VideoGapFillSrcTimes(100.0, 250.0, 40.0, 0, std::nullopt),
            (std::vector<double>{140, 180, 220}));
  EXPECT_EQ(VideoGapFillSrcTimes(100.0, 222.0, 40.0, 0, std::nullopt), (std::vector<double>{140, 180}));
  EXPECT_EQ(VideoGapFillSrcTimes(std::nullopt, 500.0, 40.0, 0, 120.0),
            (std::vector<double>{0, 40, 80}));
  EXPECT_EQ(VideoGapFillSrcTimes(std::nullopt, 500.0, 40.0, 0, 121.0),
            (std::vector<double>{1, 41, 81}));
  EXPECT_TRUE(VideoGapFillSrcTimes(std::nullopt, 500.0, 40.0, 0, std::nullopt).empty());
}

}  // namespace
}  // namespace wek
