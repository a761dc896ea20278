#include "av_toolbox/audio_resampler.h"

#include <gtest/gtest.h>

#include "av_toolbox/d3d_frame.h"
#include "av_toolbox/frame_util.h"
#include "llog/testing/log_capture.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace cvn {
namespace {

std::shared_ptr<AVFrame> Input(int rate, int samples, int64_t pts, AVRational base = {1, 48000}) {
  std::shared_ptr<AVFrame> frame = NewAudioAVFrame(AV_CH_LAYOUT_STEREO, rate, samples, AV_SAMPLE_FMT_FLTP);
  frame->pts = pts;
  frame->time_base = base;
  return frame;
}

TEST(AudioResampler, FixedFrameSizeKeepsTimes) {
  AudioResampler resampler;
  resampler.set_output_frame_size(1024);
  EXPECT_EQ(resampler.GetDelayMs(), 0);
  std::vector<std::shared_ptr<AVFrame>> out;
  EXPECT_EQ(resampler.Convert(nullptr, &out), 0);
  EXPECT_TRUE(out.empty());
  ASSERT_EQ(resampler.Convert(Input(48000, 1000, 0), &out), 0);
  EXPECT_TRUE(out.empty());
  ASSERT_EQ(resampler.Convert(Input(48000, 1000, 1000), &out), 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->nb_samples, 1024);
  EXPECT_EQ(out[0]->pts, 0);
  ASSERT_EQ(resampler.Convert(Input(48000, 1000, 2000), &out), 0);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1]->pts, 1024);
  ASSERT_EQ(resampler.Flush(&out), 0);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2]->nb_samples, 952);
  EXPECT_EQ(out[2]->pts, 2048);
}

// 44.1 kHz in, 48 kHz out in frames of 1024: times stay in the input's unit
// (its own time base, or 1/44100 when it has none), so frames step by
// 1024 × 44100 / 48000 = 940.8 ticks.
TEST(AudioResampler, ResampledFramesStepInTheInputsUnit) {
  for (const AVRational base : {AVRational{1, 44100}, AVRational{0, 1}}) {
    SCOPED_TRACE(base.num);
    AudioResampler resampler;
    resampler.set_output_sample_rate(48000);
    resampler.set_output_frame_size(1024);
    std::vector<std::shared_ptr<AVFrame>> out;
    for (int i = 0; i < 40; ++i) ASSERT_EQ(resampler.Convert(Input(44100, 1024, i * 1024LL, base), &out), 0);
    ASSERT_EQ(resampler.Flush(&out), 0);
    ASSERT_GT(out.size(), 40u);
    for (size_t k = 1; k + 1 < out.size(); ++k) {
      const int64_t step = out[k]->pts - out[k - 1]->pts;
      EXPECT_NEAR(step, 940.8, 1.5) << k;  // each input's own delay rounds apart
    }
    const double mean = double(out[out.size() - 2]->pts - out[0]->pts) / double(out.size() - 2);
    EXPECT_NEAR(mean, 940.8, 0.1);
    // The last frame ends where the input ended.
    const AVFrame& last = *out.back();
    EXPECT_NEAR(last.pts + last.nb_samples * 44100.0 / 48000, 40 * 1024, 1);
  }
}

TEST(AudioResampler, RateChangeDrainsTheOldContext) {
  AudioResampler resampler;
  resampler.set_output_sample_rate(48000);
  std::vector<std::shared_ptr<AVFrame>> out;
  ASSERT_EQ(resampler.Convert(Input(44100, 4410, 0), &out), 0);
  ASSERT_EQ(out.size(), 1u);
  const int64_t firstEnd = 0 + (4410LL * 48000) / 44100;  // 4800 ticks of 1/48000
  ASSERT_EQ(resampler.Convert(Input(48000, 480, firstEnd), &out), 0);
  ASSERT_GE(out.size(), 3u);
  // The drained frame ends where the 44100 input ended.
  EXPECT_EQ(out[1]->pts + out[1]->nb_samples, firstEnd);
  int64_t total = 0;
  for (const auto& frame : out) total += frame->nb_samples;
  EXPECT_NEAR(total, 4800 + 480, 64);
}

// Count and layout are set together; either left 0 makes both the input's.
TEST(AudioResampler, ChannelSettingsFollowTheInputUnlessBothAreSet) {
  struct Case {
    int channels;
    uint64_t layout;
    int expectChannels;
    uint64_t expectMask;
  };
  const Case cases[] = {
      {1, 0, 2, AV_CH_LAYOUT_STEREO},
      {0, AV_CH_LAYOUT_MONO, 2, AV_CH_LAYOUT_STEREO},
      {1, AV_CH_LAYOUT_MONO, 1, AV_CH_LAYOUT_MONO},
  };
  for (const Case& c : cases) {
    AudioResampler resampler;
    resampler.set_output_channel_layout(c.channels, c.layout);
    std::vector<std::shared_ptr<AVFrame>> out;
    ASSERT_EQ(resampler.Convert(Input(48000, 1000, 0), &out), 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->ch_layout.nb_channels, c.expectChannels) << c.channels << " " << c.layout;
    EXPECT_EQ(out[0]->ch_layout.order, AV_CHANNEL_ORDER_NATIVE);
    EXPECT_EQ(out[0]->ch_layout.u.mask, c.expectMask);
  }
}

TEST(D3DFrame, EveryFrameIsRefusedHere) {
  llog::testing::LogCapture capture;
  std::shared_ptr<AVFrame> software = NewVideoAVFrame(16, 16, AV_PIX_FMT_NV12, 32);
  EXPECT_EQ(MapD3DFrame(software), nullptr);
  EXPECT_TRUE(capture.Contains("frame is nullptr or non hardware frame"));
  std::shared_ptr<AVFrame> dxva = NewAVFrame();
  dxva->format = AV_PIX_FMT_DXVA2_VLD;
  EXPECT_EQ(MapD3DFrame(dxva), nullptr);
  EXPECT_TRUE(capture.Contains("Error transferring d3d frame to system memory, "));
  std::shared_ptr<AVFrame> d3d11 = NewAVFrame();
  d3d11->format = AV_PIX_FMT_D3D11;
  EXPECT_EQ(CopyD3DFrameToDevice(d3d11), nullptr);
  EXPECT_EQ(CopyD3D11FrameToTexture(d3d11, true), nullptr);
}

}  // namespace
}  // namespace cvn
