/*
 * Checks how a clip's own rate and the export rate become a frame scale, an optional repeat
 * interval and a rebuilt rate, and what that means for slowed and frozen segments. The tables pin
 * the scale alone first, then the fields ApplyFrameRateRules writes to a clip, then the freeze and
 * insert flags. The last test runs Calculate on generated media and counts the frames it lists.
 */
#include "Media/RenderExport/export_frame_rate_rules.h"

#include <gtest/gtest.h>

#include "test_media.h"

extern "C" {
#include <libavutil/error.h>
}

namespace wek {
namespace {

using cvn::mp4repair::testing::Media;

TEST(FrameRateRules, FpsScaleWithNtscCorrections) {
  struct Case {
    double input, rebuild, scale;
  };
  // Quotients just under a whole number snap to it: 239.76 / 30 is 7.992 and gives 8. The last two
  // rows mark the edge: 59.945 / 30 becomes 2, while 59.95 / 30 stays at about 1.9983. A clip of
  // 20 at 30 gets 1, not 2/3.
  const Case cases[] = {
      {239.76, 30, 8.0},  {240, 30, 8.0},      {179.82, 30, 6.0}, {119.88, 29.97, 4.0},
      {49.95, 25, 2.0},   {99.9, 25, 4.0},     {20, 30, 1.0},     {59.945, 30, 2.0},
      {59.95, 30, 59.95 / 30},
  };
  for (const Case& c : cases) {
    double scale = 0;
    RenderExporterSource::SyncGetExporterFpsScale(c.input, c.rebuild, scale);
    EXPECT_DOUBLE_EQ(scale, c.scale) << c.input;
  }
}

TEST(FrameRateRules, PerClipDecision) {
  struct Case {
    double realFps;
    double outputFps;
    double scale;
    int interval;  // -1 none
    double rebuildFps;
  };
  // 50 at 30 is rebuilt to 25, so the scale is 50 / 25 = 2, and one repeat per 5 frames gives 25 +
  // 25 / 5 = 30. Likewise 23.976 goes to 24 with interval 4: 24 + 24 / 4 = 30. Rows without an
  // interval expect a rebuilt rate of 0.
  const Case cases[] = {
      {50, 30, 2.0, 5, 25},     {100, 30, 4.0, 5, 25},   {200, 30, 8.0, 5, 25},
      {23.976, 30, 1.0, 4, 24}, {15, 30, 0.5, -1, 0},    {15, 60, 0.25, -1, 0},
      {60, 30, 2.0, -1, 0},     {59.94, 30, 2.0, -1, 0}, {30, 30, 1.0, -1, 0},
      {20, 30, 1.0, -1, 0},     {25, 29.97, 1.0, 5, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.realFps << " at " << c.outputFps);
    ExporterFileClip2 clip("a.mp4", 0, 1000, 1000, c.realFps, {}, c.realFps);
    // Fresh flags and report for each row, so nothing set for an earlier clip can satisfy a later
    // check.
    FrameRateFlags flags;
    std::string report;
    ApplyFrameRateRules(clip, c.outputFps, flags, report);
    EXPECT_DOUBLE_EQ(clip.exporterFpsScale_, c.scale);
    EXPECT_EQ(clip.rebuildInterval_, c.interval);
    EXPECT_EQ(clip.rebuildFps_, c.rebuildFps);
    EXPECT_EQ(flags.hasRepeatInterval, c.interval > 0);
    EXPECT_NE(report.find("\nfpssca "), std::string::npos);
  }
}

TEST(FrameRateRules, SegmentClassesFollowTheScale) {
  const ExporterTimeScale2 slow(2.0, 0, 1000, 0, -1, 0, false, 1);
  const ExporterTimeScale2 freeze(2.0, 0, 1000, 5);
  // The same 2.0 segment needs inserted frames at scale 1 but not at scale 2, where the surplus
  // source frames make up for the stretch.
  EXPECT_FALSE(IsFrameInsertTimescale(slow, 2.0));
  EXPECT_TRUE(IsFrameInsertTimescale(slow, 1.0));
  EXPECT_TRUE(IsFreezeTimescale(freeze, 1.0));
  EXPECT_FALSE(IsFrameInsertTimescale(freeze, 1.0));

  ExporterFileClip2 clip("a.mp4", 0, 1000, 1000, 60, {slow}, 60);
  FrameRateFlags flags;
  std::string report;
  ApplyFrameRateRules(clip, 30, flags, report);
  EXPECT_FALSE(flags.hasFrameInsert);
  EXPECT_FALSE(flags.hasFreeze);

  struct Case {
    double raw, exportFps;
    std::vector<ExporterTimeScale2> segments;
    bool freeze, insert;
  };
  const std::vector<Case> cases = {
      {15, 30, {}, false, true},
      {30, 30, {}, false, false},
      {30, 30, {slow}, false, true},
      {60, 30, {slow}, false, false},
      {50, 30, {freeze}, false, false},  // rebuilt to 25: scale 2, q = 1
      {30, 30, {freeze}, true, false},
  };
  for (const Case& c : cases) {
    bool freezes = false;
    bool inserts = false;
    RenderExporterSource::CheckClipFrameInsert(c.raw, c.exportFps, c.segments, freezes, inserts);
    EXPECT_EQ(freezes, c.freeze) << c.raw;
    EXPECT_EQ(inserts, c.insert) << c.raw;
  }
}

// The index lists decode times: a file without B-frames lists its frames.
TEST(FrameRateRules, CalculateListsTheFramesAnExportUses) {
  const std::string sixty =
      Media("-f lavfi -i testsrc2=size=160x120:rate=60:duration=1 -c:v libx264 -bf 0 -pix_fmt yuv420p",
            "mp4");
  struct Case {
    int motionBlur;
    bool keepMotionBlurTime;
    size_t expected;
    double firstMs;
  };
  // Exporting one second of 60 fps at 30 keeps 30 frames, the first at 16.67 ms, so the frame at 0
  // is not the one chosen. Only motion blur together with keepMotionBlurTime lists all 60 from 0;
  // motion blur alone changes nothing here.
  const Case cases[] = {{-1, false, 30, 1000.0 / 60}, {2, true, 60, 0}, {2, false, 30, 1000.0 / 60}};
  for (const Case& c : cases) {
    cvn::PtsList frames;
    const ExporterTimeScale2 segment(1.0, 0, 1000, 0, c.motionBlur);
    ASSERT_EQ(RenderExporterSource::Calculate(sixty, 0, 1000, 1000, 60, 60, 30, {segment}, frames,
                                              c.keepMotionBlurTime),
              kWekNoError);
    ASSERT_EQ(frames.size(), c.expected) << c.motionBlur << c.keepMotionBlurTime;
    EXPECT_NEAR(frames.front().timelineMs, c.firstMs, 0.01);
  }
  cvn::PtsList frames;
  const FErrorPtr audioOnly =
      RenderExporterSource::Calculate(Media("-f lavfi -i sine=duration=1 -c:a aac", "m4a"), 0, 1000,
                                      1000, 30, 30, 30, {}, frames, false);
  ASSERT_NE(audioOnly, kWekNoError);
  EXPECT_EQ(audioOnly->code, AVERROR_INVALIDDATA);
  EXPECT_EQ(audioOnly->desc, "cal asset missing video track");
  // The file is the one that worked above, so the error can only come from the zero rates.
  const FErrorPtr zeroRate =
      RenderExporterSource::Calculate(sixty, 0, 1000, 1000, 0, 0, 30, {}, frames, false);
  ASSERT_NE(zeroRate, kWekNoError);
  EXPECT_EQ(zeroRate->code, kInvalidClipSetting);
}

}  // namespace
}  // namespace wek
