/*
 * Checks AudioResampler's output frames: their sizes, times and channel layout, across fixed-size
 * framing, a rate conversion, a rate change in mid-stream and a final Flush. Input builds stereo
 * planar-float frames whose pts the test counts in the time base given to the resampler's
 * constructor, and Convert and Flush append what is ready to one list. A last test covers the D3D
 * frame helpers, which return null for each frame tried.
 */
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

// As decoders hand frames out: no time base of their own.
std::shared_ptr<AVFrame> Input(int rate, int samples, int64_t pts) {
  std::shared_ptr<AVFrame> frame = NewAudioAVFrame(AV_CH_LAYOUT_STEREO, rate, samples, AV_SAMPLE_FMT_FLTP);
  frame->pts = pts;
  return frame;
}

TEST(AudioResampler, FixedFrameSizeKeepsTimes) {
  AudioResampler resampler({1, 48000});
  resampler.set_output_frame_size(1024);
  EXPECT_EQ(resampler.GetDelayMs(), 0);
  std::vector<std::shared_ptr<AVFrame>> out;
  // A null frame before any input is no error and gives no output.
  EXPECT_EQ(resampler.Convert(nullptr, &out), 0);
  EXPECT_TRUE(out.empty());
  // 1000 samples do not fill a frame of 1024, so they are held. The second input makes 2000: one
  // frame goes out and 976 stay. The third makes 1976: another goes out and 952 stay for Flush.
  ASSERT_EQ(resampler.Convert(Input(48000, 1000, 0), &out), 0);
  EXPECT_TRUE(out.empty());
  ASSERT_EQ(resampler.Convert(Input(48000, 1000, 1000), &out), 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->nb_samples, 1024);
  EXPECT_EQ(out[0]->pts, 0);
  ASSERT_EQ(resampler.Convert(Input(48000, 1000, 2000), &out), 0);
  ASSERT_EQ(out.size(), 2u);
  // One tick is one sample at 1/48000, so pts advances by the 1024 samples of the frame before.
  EXPECT_EQ(out[1]->pts, 1024);
  ASSERT_EQ(resampler.Flush(&out), 0);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2]->nb_samples, 952);
  EXPECT_EQ(out[2]->pts, 2048);
}

// 44.1 kHz in, 48 kHz out in frames of 1024: times are in the constructor's
// unit, so frames step by 1024 / 48000 s in it (940.8 ticks of 1/44100,
// 21333.3 of 1/1000000).
TEST(AudioResampler, ResampledFramesStepInTheGivenTimeBase) {
  for (const AVRational base : {AVRational{1, 44100}, AVRational{1, 1000000}}) {
    SCOPED_TRACE(base.den);
    // Ticks per second of the time base: 44100 or 1000000.
    const double samplesToTicks = double(base.den) / base.num;
    AudioResampler resampler(base);
    resampler.set_output_sample_rate(48000);
    resampler.set_output_frame_size(1024);
    std::vector<std::shared_ptr<AVFrame>> out;
    for (int i = 0; i < 40; ++i) {
      const int64_t pts = static_cast<int64_t>(i * 1024 * samplesToTicks / 44100);
      ASSERT_EQ(resampler.Convert(Input(44100, 1024, pts), &out), 0);
    }
    ASSERT_EQ(resampler.Flush(&out), 0);
    // 40 inputs of 1024 samples at 44100 Hz become about 44582 samples at 48000 Hz, or 43.5 frames
    // of 1024.
    ASSERT_GT(out.size(), 40u);
    const double step = 1024 * samplesToTicks / 48000;
    // Leaves out the last frame, which Flush may cut short.
    for (size_t k = 1; k + 1 < out.size(); ++k) {
      EXPECT_NEAR(out[k]->pts - out[k - 1]->pts, step, step * 0.002) << k;  // each input's own delay rounds apart
    }
    // Averaging over the whole run spreads the rounding of single frames, so the limit can be 20
    // times tighter than the one per step; a slow drift would show here.
    const double mean = double(out[out.size() - 2]->pts - out[0]->pts) / double(out.size() - 2);
    EXPECT_NEAR(mean, step, step * 1e-4);
    // The last frame ends where the input ended.
    const AVFrame& last = *out.back();
    // Allows one input sample plus one tick: 2 ticks at 1/44100, about 23.7 at 1/1000000.
    EXPECT_NEAR(last.pts + last.nb_samples * samplesToTicks / 48000, 40 * 1024 * samplesToTicks / 44100,
                samplesToTicks / 44100 + 1);
  }
}

TEST(AudioResampler, RateChangeDrainsTheOldContext) {
  AudioResampler resampler({1, 48000});
  resampler.set_output_sample_rate(48000);
  std::vector<std::shared_ptr<AVFrame>> out;
  ASSERT_EQ(resampler.Convert(Input(44100, 4410, 0), &out), 0);
  ASSERT_EQ(out.size(), 1u);
  const int64_t firstEnd = 0 + (4410LL * 48000) / 44100;  // 4800 ticks of 1/48000
  ASSERT_EQ(resampler.Convert(Input(48000, 480, firstEnd), &out), 0);
  // The first input's frame, the tail drained from the 44100 context, and at least one frame from
  // the new context.
  ASSERT_GE(out.size(), 3u);
  // The drained frame ends where the 44100 input ended.
  EXPECT_EQ(out[1]->pts + out[1]->nb_samples, firstEnd);
  int64_t total = 0;
  for (const auto& frame : out) total += frame->nb_samples;
  // 0.1 s of each rate's own input, 4800 and 480 samples at 48000 Hz; losing the drained tail or
  // giving it twice would move the sum.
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
  // The input is stereo, so the first two rows, each with one setting left 0, must ignore the mono
  // request; the third row sets both and gets mono.
  const Case cases[] = {
      {1, 0, 2, AV_CH_LAYOUT_STEREO},
      {0, AV_CH_LAYOUT_MONO, 2, AV_CH_LAYOUT_STEREO},
      {1, AV_CH_LAYOUT_MONO, 1, AV_CH_LAYOUT_MONO},
  };
  for (const Case& c : cases) {
    AudioResampler resampler({1, 48000});
    resampler.set_output_channel_layout(c.channels, c.layout);
    std::vector<std::shared_ptr<AVFrame>> out;
    ASSERT_EQ(resampler.Convert(Input(48000, 1000, 0), &out), 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->ch_layout.nb_channels, c.expectChannels) << c.channels << " " << c.layout;
    // The mask below is meaningful only for a layout in native order.
    EXPECT_EQ(out[0]->ch_layout.order, AV_CHANNEL_ORDER_NATIVE);
    EXPECT_EQ(out[0]->ch_layout.u.mask, c.expectMask);
  }
}

TEST(D3DFrame, EveryFrameIsRefusedHere) {
  llog::testing::LogCapture capture;
  std::shared_ptr<AVFrame> software = NewVideoAVFrame(16, 16, AV_PIX_FMT_NV12, 32);
  EXPECT_EQ(MapD3DFrame(software), nullptr);
  EXPECT_TRUE(capture.Contains("frame is nullptr or non hardware frame"));
  // Has a hardware format but no surface behind it. It passes the check that stops the software
  // frame and fails at the transfer instead, as the different log text shows.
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
