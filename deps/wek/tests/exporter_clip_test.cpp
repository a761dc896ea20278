/*
 * Tests the arithmetic that places clips on an export timeline. Time scale segments are classified
 * and checked, a clip completes them so that they cover its whole source, and Build then settles
 * where the clip and its transitions lie. Source time runs inside a clip and media time along the
 * exported result; a segment's factor is its media length over its source length. Clips get their
 * output frame rate and cut duration before Build, and source times are mapped after it.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Media/RenderExport/exporter_file_clip2.h"
#include "Media/RenderExport/exporter_image_clip2.h"
#include "Media/RenderExport/prores_frame_rate.h"
#include "Media/RenderExport/render_exporter_source.h"

namespace wek {
namespace {

TEST(ExporterTimeScale2, KindFromFactorAndFreezeValue) {
  struct Case {
    ExporterTimeScale2 segment;
    int kind;
  };
  // With factor 2 alone the kind is 1; a fourth argument of 5 makes it 3, and a last argument of 4
  // makes it 4. Slowing to 0.5 stays kind 0 like factor 1. The last row starts 5e-7 ms below zero,
  // which the constructor has to accept as zero.
  const Case cases[] = {
      {ExporterTimeScale2(1, 0, 10000), 0},
      {ExporterTimeScale2(2, 0, 1000), 1},
      {ExporterTimeScale2(2, 0, 1000, 5), 3},
      {ExporterTimeScale2(2, 0, 1000, 0, -1, 0, false, 4), 4},
      {ExporterTimeScale2(0.5, 0, 1000), 0},
      {ExporterTimeScale2(1, -5e-7, 1000), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.segment.scaleType, c.kind) << c.segment.factor;
  const ExporterTimeScale2 plain(1, 0, 10000);
  EXPECT_EQ(plain.repeat, 0);
  EXPECT_EQ(plain.motionBlurCount, -1);
  EXPECT_EQ(plain.cutDurationMedia, 0);
  EXPECT_FALSE(plain.keepOriginal);
}

TEST(ExporterTimeScale2, RangesFromFilesAreCheckedAsResults) {
  EXPECT_EQ(ExporterTimeScale2::CheckRange(0, 1000), kWekNoError);
  EXPECT_EQ(ExporterTimeScale2::CheckRange(-5e-7, 1000), kWekNoError);
  // The tolerance works both ways: a start 5e-7 below zero passes, but a range only 5e-7 long
  // counts as empty. The other rows end before they start, or start a whole millisecond too early.
  for (auto [start, end] : {std::pair{0.0, 5e-7}, std::pair{0.0, -3000.0}, std::pair{-1.0, 1000.0}}) {
    const FErrorPtr error = ExporterTimeScale2::CheckRange(start, end);
    // Success is a null pointer, so the test has to stop here before error->code is read.
    ASSERT_NE(error, kWekNoError) << start << " " << end;
    EXPECT_EQ(error->code, kInvalidClipSetting);
  }
}

TEST(AChoosProresFrameRate, KeepsTheRate) {
  struct Case {
    double rate;
    AVRational expected;
  };
  // Rates near 23.976, 29.97 and 119.88 snap to a fraction over 1001: 29.975 is about 0.005 from
  // 30000/1001 and still snaps. Others become rate * 1000 over 1000, so 25.5 gives 25500/1000.
  // 47.952 and 14.985 also lie close to fractions over 1001 but keep their thousandths.
  const Case cases[] = {
      {29.97, {30000, 1001}},   {29.975, {30000, 1001}}, {23.979, {24000, 1001}},
      {30.0, {30000, 1000}},    {25.0, {25000, 1000}},   {25.5, {25500, 1000}},
      {12.5, {12500, 1000}},    {47.952, {47952, 1000}}, {1.0, {1000, 1000}},
      {119.88, {120000, 1001}}, {14.985, {14985, 1000}},
  };
  for (const Case& c : cases) {
    AVRational out{0, 1};
    AChoosProresFrameRate(c.rate, out);
    // The two parts are compared separately because 30/1 equals 30000/1000 in value but is not the
    // expected form.
    EXPECT_EQ(out.num, c.expected.num) << c.rate;
    EXPECT_EQ(out.den, c.expected.den) << c.rate;
  }
}

std::shared_ptr<ExporterFileClip2> FileClip(std::vector<std::string> urls, double durationMs,
                                            double fps, std::vector<ExporterTimeScale2> scales) {
  // The same duration serves as the clip's end and as the file's length, so the clip covers the
  // whole file.
  auto clip = std::make_shared<ExporterFileClip2>(std::move(urls), 0, durationMs, durationMs, fps,
                                                  scales);
  clip->outputFps_ = fps;
  return clip;
}

TEST(ExporterFileClip2, RepairJobClipMapsSourceToMediaOneToOne) {
  auto clip = FileClip({"a.mp4"}, 10000, 30, {ExporterTimeScale2(1.0, 0, 10000)});
  ASSERT_EQ(clip->Build(0, 0, 0), kWekNoError);
  EXPECT_EQ(clip->GetExtendedStartSrcTimeMs(), 0);
  EXPECT_EQ(clip->GetEndSrcTimeMs(), 10000);
  EXPECT_FALSE(clip->IsCutRepeatTail());
  EXPECT_EQ(clip->GetMediaDurationMs(), 10000);
  for (double src : {0.0, 33.333, 5000.0, 9966.0}) {
    double media = -1;
    EXPECT_TRUE(clip->MapSrcTimeToMediaTime(src, media));
    EXPECT_DOUBLE_EQ(media, src);
  }
  // A source time past the end is held at the clip's last media time: 12000 becomes 10000.
  double clamped = -1;
  clip->MapSrcTimeToMediaTime(12000, clamped);
  EXPECT_EQ(clamped, 10000);
  EXPECT_EQ(clip->GetTimeBase().den, 30000);
}

TEST(ExporterFileClip2, GapsGetFillersAndTheEndIsCut) {
  // The segments come in reverse order and leave 1000 to 2000 uncovered; a filler with factor 1
  // takes that gap.
  auto clip = FileClip({"a.mp4"}, 3000, 30,
                       {ExporterTimeScale2(0.5, 2000, 3000), ExporterTimeScale2(2.0, 0, 1000)});
  const std::vector<ExporterTimeScale2> scales = clip->GetTimeScales();
  ASSERT_EQ(scales.size(), 3u);
  EXPECT_EQ(scales[1].startTimeMs, 1000);
  EXPECT_EQ(scales[1].endTimeMs, 2000);
  EXPECT_EQ(scales[1].factor, 1.0);
  ASSERT_EQ(clip->Build(0, 0, 0), kWekNoError);
  // Each segment adds its source length times its factor: 1000 * 2 + 1000 * 1 + 1000 * 0.5 = 3500.
  EXPECT_EQ(clip->GetDurationMs(), 3500);
  double media = -1;
  clip->MapSrcTimeToMediaTime(2500, media);
  // Source 2500 lies 500 ms into the segment with factor 0.5, which adds 250 to the 3000 before
  // it.
  EXPECT_DOUBLE_EQ(media, 2000 + 1000 + 250);

  // The end of 5000 is beyond the 3000 ms file and is cut to it. An empty list of scales still
  // yields one segment.
  auto longer = std::make_shared<ExporterFileClip2>(std::vector<std::string>{"a.mp4"}, 0, 5000,
                                                    3000, 30, std::vector<ExporterTimeScale2>{});
  EXPECT_EQ(longer->GetEndTimeMs(), 3000);
  ASSERT_EQ(longer->GetTimeScales().size(), 1u);
}

TEST(ExporterFileClip2, TransitionsExtendTheSourceRange) {
  auto second = FileClip({"a.mp4"}, 10000, 25, {ExporterTimeScale2(1.0, 0, 10000)});
  // The outgoing transition lasts 1000 ms, and so does the incoming one given as Build's last
  // argument. Each reaches half its length past the clip's own source: 0 - 500 = -500 and 10000 +
  // 500 = 10500. The incoming one begins at media 9000, so source 0 lands on 9000 + 500 = 9500.
  second->SetCutDurationMediaMs(1000);
  ASSERT_EQ(second->Build(1, 9000, 1000), kWekNoError);
  EXPECT_EQ(second->GetExtendedStartSrcTimeMs(), -500);
  EXPECT_EQ(second->GetExtendedStartMediaMs(), 500);
  EXPECT_EQ(second->GetEndSrcTimeMs(), 10500);
  EXPECT_TRUE(second->IsCutRepeatTail());
  EXPECT_EQ(second->TakePrevCutRepeatHeadSrc(), 0);
  // The value is handed over once; a second call answers -1, so a caller has to keep the first
  // result.
  EXPECT_EQ(second->TakePrevCutRepeatHeadSrc(), -1.0);
  double media = -1;
  second->MapSrcTimeToMediaTime(0, media);
  EXPECT_DOUBLE_EQ(media, 9500);
  EXPECT_TRUE(second->IsMediaInPrevCut(9800));
  EXPECT_TRUE(second->IsMediaInCut(second->GetCutStartMediaMs()));
  // The end of the cut still belongs to the clip; only times after it exceed.
  EXPECT_FALSE(second->IsMediaExceed(second->GetCutEndMediaMs(), "video"));
  EXPECT_TRUE(second->IsMediaExceed(second->GetCutEndMediaMs() + 1, "video"));
}

TEST(ExporterFileClip2, FileDataOutsideTheLimitsIsAnError) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double start, end, duration, fps;
    double realFps = 0;
  };
  // The row with 1e9 frames a second would need a numerator of 1e12 in thousandths, while a 32-bit
  // one ends at 2147483647.
  const Case cases[] = {
      {"zero duration", 0, 1000, 0, 30},
      {"zero frame rate", 0, 1000, 1000, 0},
      {"negative start", -10, 1000, 1000, 30},
      {"negative end", 0, -1000, 1000, 30},
      {"empty range", 0, 0, 1000, 30},
      // Each of these passed, then stopped the program in the constructor or
      // overflowed the frame rate's 32-bit rational.
      {"NaN real frame rate", 0, 1000, 1000, 30, nan},
      {"infinite real frame rate", 0, 1000, 1000, 30, inf},
      {"NaN duration", 0, 1000, nan, 30},
      {"infinite duration", 0, 1000, inf, 30},
      {"infinite frame rate", 0, 1000, 1000, inf},
      {"frame rate past the rational", 0, 1000, 1000, 1e9},
      {"infinite end", 0, inf, 1000, 30},
  };
  for (const Case& c : cases) {
    std::shared_ptr<ExporterFileClip2> clip;
    const FErrorPtr error = ExporterFileClip2::Create({"a.mp4"}, c.start, c.end, c.duration, c.fps,
                                                      {}, c.realFps, 0, clip);
    ASSERT_NE(error, kWekNoError) << c.name;
    EXPECT_EQ(error->code, kInvalidClipSetting) << c.name;
    EXPECT_EQ(clip, nullptr) << c.name;
  }
  std::shared_ptr<ExporterFileClip2> clip;
  ASSERT_EQ(ExporterFileClip2::Create({"a.mp4"}, 0, 1000, 1000, 30, {}, 0, 0, clip), kWekNoError);
  // Create takes no output frame rate, so a zero one can only be refused by Build.
  clip->outputFps_ = 0;
  const FErrorPtr build = clip->Build(0, 0, 0);
  ASSERT_NE(build, kWekNoError);
  EXPECT_EQ(build->code, kInvalidClipSetting);
}

TEST(ExporterImageClip2, ShowsBetweenTwoTransitions) {
  ExporterImageClip2 clip("a.jpg", 3000);
  clip.outputFps_ = 30;
  // An image extends like a file clip: half of each 1000 ms transition gives the source range -500
  // to 3500, and source 0 lands on 2000 + 500 = 2500.
  clip.SetCutDurationMediaMs(1000);
  ASSERT_EQ(clip.Build(1, 2000, 1000), kWekNoError);
  EXPECT_EQ(clip.GetExtendedStartSrcTimeMs(), -500);
  EXPECT_EQ(clip.GetEndSrcTimeMs(), 3500);
  double media = -1;
  clip.MapSrcTimeToMediaTime(0, media);
  EXPECT_EQ(media, 2500);
  clip.MapSrcTimeToMediaTime(3500, media);
  EXPECT_EQ(media, clip.GetCutEndMediaMs());
  double progress = -1;
  // Slightly past the source end of 3500 the time is held there: 3550 gives 3500, while 3700 is
  // too far and is refused.
  EXPECT_TRUE(clip.RepeatTailSrcTimeToSrcProgressTime(3550, 1, progress));
  EXPECT_EQ(progress, 3500);
  EXPECT_FALSE(clip.RepeatTailSrcTimeToSrcProgressTime(3700, 1, progress));
}

}  // namespace
}  // namespace wek
