/*
 * Checks the small value types and helpers that carry samples through an export, without running
 * one. Two builders make a sample around a 16x16 picture; the tests wrap such samples in input and
 * output units or hand them to the time, silence and text helpers, then read back metadata,
 * timestamps and bytes. Frame rate comparison is tested on plain numbers. Each test builds its own
 * objects, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "Foundation/Util/float_util.h"
#include "Media/RenderExport/render_input_base.h"
#include "Media/RenderExport/render_output_base.h"
#include "Media/RenderExport/sample_meta_util.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace wek {
namespace {

// Size and format must be set before av_frame_get_buffer, which derives the plane sizes from them.
// The pixels stay unwritten, so tests may compare frame pointers and metadata but not picture
// content.
std::shared_ptr<AVFrame> VideoFrame() {
  std::shared_ptr<AVFrame> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  frame->width = 16;
  frame->height = 16;
  frame->format = AV_PIX_FMT_YUV420P;
  av_frame_get_buffer(frame.get(), 32);
  return frame;
}

// Clip index 3 differs from the 0 that NewSampleMeta gives, so a lost or reset index shows up. No
// video mark is set here.
cvn::MediaSamplePtr SampleAt(double srcMs) {
  auto sample = std::make_shared<cvn::MediaSample>(VideoFrame());
  sample->GetMeta()->srcTimeMs = srcMs;
  sample->GetMeta()->clipIndex = 3;
  return sample;
}

TEST(InputUnit, EmptyFrameOnlyWithoutFrameAndCutscene) {
  auto empty = std::make_shared<cvn::MediaSample>(std::shared_ptr<AVFrame>());
  EXPECT_TRUE(InputUnit({empty}, nullptr).emptyFrame);
  EXPECT_FALSE(InputUnit({empty}, SampleAt(0)).emptyFrame);
  EXPECT_FALSE(InputUnit({SampleAt(0)}, nullptr).emptyFrame);
}

TEST(InputUnit, CutsceneClipIndexLeavesTheMainSample) {
  InputUnit unit({SampleAt(10)}, SampleAt(20));
  unit.SetCutsceneClipIndex(7);
  EXPECT_EQ(unit.GetCutsceneSample()->GetMeta()->clipIndex, 7);
  EXPECT_EQ(unit.GetClipIndex(), 3);
}

TEST(InputUnit, CloneSharesFramesNotTimes) {
  auto source = std::make_shared<InputUnit>(std::vector<cvn::MediaSamplePtr>{SampleAt(10), SampleAt(11)},
                                            nullptr);
  source->GetSampleMeta()->values[kIsVideoSample] = true;
  source->renderOut = true;
  source->clipMediaMs = 5;
  InputUnit clone(source);
  ASSERT_EQ(clone.GetSamples().size(), 2u);
  EXPECT_EQ(clone.GetFrame(0), source->GetFrame(0));
  EXPECT_EQ(clone.GetFrame(1), source->GetFrame(1));
  EXPECT_TRUE(clone.IsVideoSample());
  EXPECT_TRUE(clone.renderOut);
  // The clone keeps the video mark and renderOut, but its times start again at -1 although the
  // source holds 5 here and 11 in its second sample.
  EXPECT_EQ(clone.clipMediaMs, -1.0);
  EXPECT_EQ(clone.GetSamples()[1]->GetMeta()->srcTimeMs, -1.0);  // fresh meta
  clone.SetMediaTimeMs(99);
  EXPECT_EQ(source->GetMediaTimeMs(), -1.0);
}

TEST(InputUnit, RepeatTailFromAnyNonZero) {
  InputUnit unit({SampleAt(0)}, nullptr);
  // Negative zero compares equal to 0.0, so it must count as no repeat too.
  for (double value : {0.0, -0.0}) {
    unit.SetRepeatTail(value);
    EXPECT_FALSE(unit.repeatTail);
  }
  unit.SetRepeatTail(0.5);
  EXPECT_TRUE(unit.repeatTail);
}

// The frame holds a picture, yet without kIsVideoSample in its meta the sample counts as audio:
// the mark decides, not the frame.
TEST(ExportSample, AudioHasNoVideoMark) {
  auto audio = std::make_shared<cvn::MediaSample>(VideoFrame());
  EXPECT_FALSE(IsVideoSample(audio));
}

TEST(ExportSample, MillisecondsAndPts) {
  auto sample = SampleAt(0);
  struct Case {
    double ms;
    AVRational timeBase;
    int64_t pts;
  };
  // Ticks are ms / 1000 / timeBase: 33.3 ms at 1/30000 gives 33.3 * 30 = 999, and -40 ms at 1/25
  // gives -1, so negative times keep their sign.
  const Case toPts[] = {{1000.0, {1, 48000}, 48000}, {33.3, {1, 30000}, 999}, {-40.0, {1, 25}, -1}};
  for (const Case& c : toPts) {
    SetMediaTimeMs(sample, c.ms);
    UpdatePtsFromMediaTimeMs(sample, c.timeBase);
    EXPECT_EQ(GetFramePts(sample), c.pts) << c.ms;
  }
  sample->GetFrame()->pts = 1001;
  UpdateSrcTimeMsFromPts(sample, {1, 30000});
  // 1001 / 30000 s is 33.3666... ms; the expected value is that rounded to six decimals, and the
  // unrounded quotient would fail this comparison.
  EXPECT_DOUBLE_EQ(GetSrcTimeMs(sample), 33.366667);
}

TEST(ExportSample, SilenceByFormat) {
  struct Case {
    AVSampleFormat format;
    uint8_t silence;
  };
  for (const Case& c : {Case{AV_SAMPLE_FMT_U8P, 0x80}, Case{AV_SAMPLE_FMT_U8, 0x80},
                        Case{AV_SAMPLE_FMT_FLTP, 0}, Case{AV_SAMPLE_FMT_S16, 0}}) {
    std::shared_ptr<AVFrame> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    frame->format = c.format;
    frame->nb_samples = 64;
    av_channel_layout_default(&frame->ch_layout, 2);
    ASSERT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    const int planes = av_sample_fmt_is_planar(c.format) ? 2 : 1;
    // 0x33 is neither silence value, so a byte left unwritten is caught.
    for (int p = 0; p < planes; ++p) memset(frame->extended_data[p], 0x33, frame->linesize[0]);
    SetAudioFrameSilent(frame.get());
    // Planar formats hold one channel per plane, packed ones both in plane 0: FLTP has 64 * 4 =
    // 256 bytes in each of two planes, S16 64 * 2 * 2 = 256 in one. Padding beyond that is not
    // checked.
    const int bytes = 64 * av_get_bytes_per_sample(c.format) * (planes == 1 ? 2 : 1);
    for (int p = 0; p < planes; ++p) {
      for (int i = 0; i < bytes; ++i) ASSERT_EQ(frame->extended_data[p][i], c.silence) << c.format;
    }
  }
}

TEST(ExportSample, NewMetaAndItsText) {
  auto meta = NewSampleMeta(40.0, 90.0);
  EXPECT_EQ(meta->clipIndex, 0);
  EXPECT_EQ(meta->srcTimeMs, 40.0);
  EXPECT_EQ(meta->mediaTimeMs, 40.0);
  EXPECT_EQ(meta->sampleTime.index, 0);
  EXPECT_EQ(meta->sampleTime.timeMs, 40.0);
  EXPECT_EQ(MetaTimeToString(meta),
            " meta time clip 0 meta src 40.000000 src progress 0.000000 media 40.000000 segment "
            "(0,40.000000) seg clip src -1.000000 rotate 90.000000");
}

TEST(FpsCompare, HundredthTolerance) {
  EXPECT_FALSE(fpsEqual(29.97, 29.97 + 0.01));
  EXPECT_TRUE(fpsEqual(29.97, 29.976));
  // 30.005 lies within the tolerance of 30, so it is not greater, yet still greater or equal.
  EXPECT_FALSE(fpsGreate(30.005, 30.0));
  EXPECT_TRUE(fpsGreateEqual(30.005, 30.0));
  EXPECT_TRUE(fpsLess(29.97, 30.0));
}

TEST(OutputUnit, CarriesTheSampleTimes) {
  auto sample = SampleAt(5);
  sample->GetMeta()->mediaTimeMs = 12;
  OutputUnit unit(sample, true);
  EXPECT_TRUE(unit.isCutscene);
  EXPECT_EQ(unit.GetMediaTimeMs(), 12);
  EXPECT_EQ(unit.filterTag, -1);
}

}  // namespace
}  // namespace wek
