/*
 * Tests two parts of the audio stage: the AudioPostProcess hooks that can take a sample out of the
 * chain, and the timing of AudioScaleFilter2. The hooks run on null samples, since only the
 * handled flag, the returned error and the hook's lifetime matter. The filter gets real frames
 * from AudioFrame, followed in some tests by a null sample that ends the clip. Its results are
 * judged by output pts and sample counts in one test and by captured log text in the other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Media/RenderExport/Audio/audio_post_process.h"
#include "Media/RenderExport/Audio/audio_scale_filter2.h"
#include "llog/testing/log_capture.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

namespace wek {
namespace {

// The phase comes from `pts`, so frames with consecutive pts join into one unbroken 440 Hz sine.
cvn::MediaSamplePtr AudioFrame(int64_t pts, int count) {
  std::shared_ptr<AVFrame> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  frame->format = AV_SAMPLE_FMT_FLTP;
  frame->sample_rate = 48000;
  av_channel_layout_from_mask(&frame->ch_layout, AV_CH_LAYOUT_STEREO);
  frame->nb_samples = count;
  frame->pts = pts;
  av_frame_get_buffer(frame.get(), 0);
  for (int c = 0; c < 2; ++c) {
    auto* data = reinterpret_cast<float*>(frame->extended_data[c]);
    for (int i = 0; i < count; ++i) data[i] = 0.5f * std::sin(2 * M_PI * 440 * (pts + i) / 48000);
  }
  return std::make_shared<cvn::MediaSample>(frame);
}

TEST(AudioPostProcess, HooksTakeSamplesOutOfTheChain) {
  AudioPostProcess stage;
  bool handled = false;
  EXPECT_EQ(stage.AudioPrevCut(nullptr, &handled), kWekNoError);
  EXPECT_EQ(stage.AudioPrevCutsceneRender(nullptr, &handled), kWekNoError);
  // With no hook set, the stage leaves the flag as the caller set it. That is why the loop below
  // resets it before every call.
  EXPECT_FALSE(handled);

  int calls = 0;
  stage.onCutsceneRender_ = [&](const cvn::MediaSamplePtr&, bool* h) {
    *h = ++calls < 3;  // the cache lasts for two samples
    return kWekNoError;
  };
  for (int i = 0; i < 5; ++i) {
    handled = false;
    stage.AudioPrevCutsceneRender(nullptr, &handled);
    // Calls 1 and 2 set the flag and call 3 clears it, which removes the hook. Rounds 3 and 4 then
    // find none, so the count stays at 3.
    EXPECT_EQ(handled, i < 2) << i;
  }
  EXPECT_EQ(calls, 3);  // dropped once it left a sample unhandled
  EXPECT_FALSE(stage.onCutsceneRender_);

  const FErrorPtr error = NewFError(-1, "cache", "test");
  stage.onPrevCut_ = [&](const cvn::MediaSamplePtr&, bool* h) {
    *h = true;
    return error;
  };
  handled = false;
  EXPECT_EQ(stage.AudioPrevCut(nullptr, &handled), error);
  // An error does not hide the flag: the caller gets both.
  EXPECT_TRUE(handled);
}

TEST(AudioScaleFilter2, NormalSpeedKeepsEverySampleFromTheClipStart) {
  // A clip starting 1 s into its file, played at normal speed.
  AudioScaleFilter2 filter({1, 48000}, {1, 1000000}, 1000.0, {{1000, 3000, 1.0, 30.0, false}});
  filter.SetMinPlayRate(0.125);
  int64_t produced = 0;
  int64_t lastPts = -1;
  double firstMs = -1;
  // Relies on Filter replacing what `out` held. Samples left from an earlier call would be counted
  // twice and fail the check for rising pts.
  auto take = [&](const std::vector<cvn::MediaSamplePtr>& out) {
    for (const auto& sample : out) {
      const AVFrame& f = *sample->GetFrame();
      EXPECT_GT(f.pts, lastPts);
      // Output pts are in microseconds, so dividing by 1000 gives milliseconds.
      if (firstMs < 0) firstMs = f.pts / 1000.0;
      lastPts = f.pts;
      produced += f.nb_samples;
    }
  };
  std::vector<cvn::MediaSamplePtr> out;
  // The input covers 1 s to 3 s in 94 frames, the last running 256 samples past the end. The
  // tolerance of one frame on the total allows for that.
  for (int64_t pts = 48000; pts < 3 * 48000; pts += 1024) {
    ASSERT_EQ(filter.Filter(AudioFrame(pts, 1024), out), kWekNoError);
    take(out);
  }
  ASSERT_EQ(filter.Filter(nullptr, out), kWekNoError);
  take(out);
  // Output time counts from the clip start, so the source time of 1000 ms comes out as 0.
  EXPECT_NEAR(firstMs, 0.0, 1.0);
  EXPECT_NEAR(static_cast<double>(produced), 2 * 48000, 1024);
}

// Counts the lines holding `part` in the captured log.
int CountLines(const std::string& text, const std::string& part) {
  int count = 0;
  // The search moves on by the length of `part`, which therefore must not be empty.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

TEST(AudioScaleFilter2, ReportsInputPtsThatDoNotIncrease) {
  const std::string sent = "audio scale sent error pts less than last  pts ";
  struct Case {
    const char* name;
    std::vector<int64_t> pts;  // -1 stands for the end of the clip
    std::vector<std::string> reports;
  };
  // A report is due when a pts is not above the one before it, equality included. A previous pts
  // of 0 counts as none, so the pair 0, 0 stays silent.
  const std::vector<Case> cases = {
      {"first sample is never compared", {48000}, {}},
      {"increasing pts", {1024, 2048, 4096}, {}},
      {"equal pts", {2048, 2048}, {"2048 < 2048 nb sample 1024.000000"}},
      {"going back", {4096, 3072}, {"3072 < 4096 nb sample 1024.000000"}},
      {"a stored zero is not compared", {0, 0, 1024}, {}},
      {"end of the clip skips the input check", {4096, -1}, {}},
  };
  for (const Case& c : cases) {
    AudioScaleFilter2 filter({1, 48000}, {1, 1000000}, 0.0, {{0, 100000, 1.0, 30.0, false}});
    filter.SetMinPlayRate(0.125);
    // A new capture for each case keeps reports of earlier cases out of its counts.
    llog::testing::LogCapture log;
    std::vector<cvn::MediaSamplePtr> out;
    for (int64_t pts : c.pts) filter.Filter(pts < 0 ? nullptr : AudioFrame(pts, 1024), out);
    const std::string text = log.Text();
    // The total rules out extra reports, and the loop below checks that each expected one appears
    // exactly once.
    EXPECT_EQ(CountLines(text, sent), static_cast<int>(c.reports.size())) << c.name << "\n" << text;
    for (const std::string& report : c.reports) EXPECT_EQ(CountLines(text, sent + report), 1) << c.name << "\n" << text;
  }
}

}  // namespace
}  // namespace wek
