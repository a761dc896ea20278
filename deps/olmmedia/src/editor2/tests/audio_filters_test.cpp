/*
 * Runs the audio filters on synthetic signals and measures what comes out. Most tests cut a tone,
 * a constant or noise into frames with FloatFrames or ToneFrame, pass them through a filter one by
 * one, and join the output with Channel to check length, level, pitch or lag. Filters that hold
 * samples back need their closing call (a null sample, Flush or SendEof) before total lengths can
 * be compared. Where a refusal shows up only as a log line, a LogCapture is created before the
 * call that writes it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "av_toolbox/frame_util.h"
#include "av_toolbox/rnn_denoise_sync.h"
#include "editor2/utils/AudioDenoise.h"
#include "editor2/utils/AudioMixer.h"
#include "editor2/utils/AudioSampleDenoise.h"
#include "editor2/utils/AudioScaleFilter.h"
#include "editor2/utils/BeamformingAudioFilter.h"
#include "editor2/utils/MobvoiDspWrapper.h"
#include "llog/testing/log_capture.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace cvn {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Interleaved float frames of 1024 samples of `signal(t)` on every channel.
std::vector<std::shared_ptr<MediaSample>> FloatFrames(int rate, int channels, double seconds,
                                                      const std::function<float(int64_t, int)>& signal,
                                                      int format = AV_SAMPLE_FMT_FLT) {
  std::vector<std::shared_ptr<MediaSample>> samples;
  const int64_t total = static_cast<int64_t>(rate * seconds);
  AVChannelLayout layout{};
  av_channel_layout_default(&layout, channels);
  for (int64_t at = 0; at < total; at += 1024) {
    // The last frame takes the remainder: 0.1 s at 48000 Hz is 4800 samples, four frames of 1024
    // and one of 704.
    const int n = static_cast<int>(std::min<int64_t>(1024, total - at));
    auto frame = NewAudioAVFrame(layout.u.mask, rate, n, format);
    for (int i = 0; i < n; ++i) {
      for (int c = 0; c < channels; ++c) {
        // The signal is asked by absolute sample index, so it runs on across frame borders. Its
        // value is stored unscaled: float formats expect about -1 to 1, while for 16-bit a signal
        // of 1000 is stored as the integer 1000. A format other than these three leaves the
        // samples unwritten.
        const float v = signal(at + i, c);
        if (format == AV_SAMPLE_FMT_FLT) reinterpret_cast<float*>(frame->data[0])[i * channels + c] = v;
        if (format == AV_SAMPLE_FMT_FLTP) reinterpret_cast<float*>(frame->extended_data[c])[i] = v;
        if (format == AV_SAMPLE_FMT_S16) {
          reinterpret_cast<int16_t*>(frame->data[0])[i * channels + c] = static_cast<int16_t>(v);
        }
      }
    }
    // pts counts samples, so it belongs to a time base of 1/rate; at 48000 Hz the second frame has
    // pts 1024 and srcTimeMs 21.33.
    frame->pts = at;
    auto sample = std::make_shared<MediaSample>(frame);
    sample->GetMeta()->srcTimeMs = at * 1000.0 / rate;
    samples.push_back(sample);
  }
  return samples;
}

// Joins one channel of all frames into a flat list, ignoring pts, so a gap in time does not show
// and has to be checked separately. 16-bit values keep their integer range. A frame in a format
// not listed adds nothing.
std::vector<float> Channel(const std::vector<std::shared_ptr<MediaSample>>& samples, int channel) {
  std::vector<float> out;
  for (const auto& s : samples) {
    const AVFrame* f = s->GetFrame().get();
    const int channels = f->ch_layout.nb_channels;
    for (int i = 0; i < f->nb_samples; ++i) {
      if (f->format == AV_SAMPLE_FMT_FLT) out.push_back(reinterpret_cast<const float*>(f->data[0])[i * channels + channel]);
      if (f->format == AV_SAMPLE_FMT_FLTP) out.push_back(reinterpret_cast<const float*>(f->extended_data[channel])[i]);
      if (f->format == AV_SAMPLE_FMT_S16) out.push_back(reinterpret_cast<const int16_t*>(f->data[0])[i * channels + channel]);
      if (f->format == AV_SAMPLE_FMT_S16P) out.push_back(reinterpret_cast<const int16_t*>(f->extended_data[channel])[i]);
    }
  }
  return out;
}

double Frequency(const std::vector<float>& x, size_t from, size_t to, int rate) {
  int crossings = 0;
  // A tone changes sign twice per period: 440 Hz over 0.4 s gives about 352 changes, and 352 / 2 /
  // 0.4 is 440. One change more or less moves the result by 1.25 Hz, well inside the 2% the caller
  // allows.
  for (size_t i = from + 1; i < to; ++i) crossings += (x[i - 1] < 0) != (x[i] < 0);
  return crossings / 2.0 / (double(to - from) / rate);
}

TEST(AudioScaleFilter, TempoChangeKeepsThePitch) {
  const int rate = 48000;
  auto input = FloatFrames(rate, 1, 3.0, [](int64_t t, int) { return float(0.5 * std::sin(2 * kPi * 440 * t / 48000)); });
  AudioScaleFilter filter(AVRational{1, rate}, AVRational{1, rate});
  filter.set_min_scale(0.125);
  // The scale multiplies the duration, so 0.5 turns the second from 1000 to 2000 ms into 500 ms.
  // In the output it lies at 1000 to 1500 ms, and the pitch is measured from 1050 to 1450 ms to
  // stay clear of both changes of speed. 0.5 is also above the minimum scale of 0.125, so the
  // stretch keeps its sound.
  filter.SetTimeScales({PwTimeScaleInfo{1000, 2000, 0.5, 30.0, false}});
  std::vector<std::shared_ptr<MediaSample>> all;
  for (const auto& s : input) {
    std::vector<std::shared_ptr<MediaSample>> out;
    ASSERT_FALSE(filter.Filter(s, out));
    all.insert(all.end(), out.begin(), out.end());
  }
  std::vector<std::shared_ptr<MediaSample>> tail;
  // The null sample makes the filter give out what it still holds; that tail counts towards the
  // 2.5 s expected below.
  ASSERT_FALSE(filter.Filter(nullptr, tail));
  all.insert(all.end(), tail.begin(), tail.end());
  std::vector<float> x = Channel(all, 0);
  // 1000 ms at speed 1, 1000 ms at speed 2, 1000 ms at speed 1.
  EXPECT_NEAR(double(x.size()) / rate, 2.5, 0.03);
  // The sped-up second is about 500 ms from 1000 ms on, at its own pitch.
  EXPECT_NEAR(Frequency(x, rate * 1050 / 1000, rate * 1450 / 1000, rate), 440, 440 * 0.02);
  // mediaTimeMs is the start of a frame, so a full last frame of 1024 samples starts 21.33 ms
  // before the end, at about 2478.67 ms.
  EXPECT_NEAR(all.back()->GetMeta()->mediaTimeMs, 2500 - 1024 * 1000.0 / rate, 30);
  for (const auto& s : all) EXPECT_FALSE(s->GetMeta()->values.count(kIsMuteAudioData));
  // One timeline: every frame starts where the one before it ended, across
  // both changes of speed.
  for (size_t i = 1; i < all.size(); ++i) {
    const AVFrame* before = all[i - 1]->GetFrame().get();
    EXPECT_EQ(all[i]->GetFrame()->pts, before->pts + before->nb_samples) << "frame " << i;
  }
}

TEST(AudioScaleFilter, SlowedOrTooFastStretchesAreSilence) {
  struct Case {
    double scale;
    double outputMs;
  };
  // The two cases reach silence from opposite sides: 2.0 slows the sound down, and 0.1 lies below
  // the minimum scale of 0.125. Either way the length still follows the scale, 2000 ms and 100 ms
  // from one second of input.
  for (const Case& c : {Case{2.0, 2000}, Case{0.1, 100}}) {
    const int rate = 48000;
    auto input = FloatFrames(rate, 1, 1.0, [](int64_t, int) { return 0.25f; });
    AudioScaleFilter filter(AVRational{1, rate}, AVRational{1, rate});
    filter.set_min_scale(0.125);
    filter.SetTimeScales({PwTimeScaleInfo{0, 1000, c.scale, 30.0, false}});
    std::vector<std::shared_ptr<MediaSample>> all;
    for (const auto& s : input) {
      std::vector<std::shared_ptr<MediaSample>> out;
      ASSERT_FALSE(filter.Filter(s, out));
      all.insert(all.end(), out.begin(), out.end());
    }
    std::vector<float> x = Channel(all, 0);
    EXPECT_NEAR(double(x.size()) * 1000 / rate, c.outputMs, 25) << c.scale;
    // The input is a constant 0.25, so a single sample let through would show. ASSERT ends the
    // test at the first one instead of reporting thousands.
    for (float v : x) ASSERT_EQ(v, 0.0f) << c.scale;
    for (const auto& s : all) {
      // Doubling an input frame of 1024 samples makes 2048, so the silence has to be given out in
      // several frames.
      EXPECT_LE(s->GetFrame()->nb_samples, 1024);
      EXPECT_TRUE(any_cast<bool>(s->GetMeta()->values.at(kIsMuteAudioData)));
    }
  }
}

TEST(AudioScaleFilter, PassThroughAndErrors) {
  auto input = FloatFrames(48000, 2, 0.1, [](int64_t, int) { return 100.0f; }, AV_SAMPLE_FMT_S16);
  AudioScaleFilter filter(AVRational{1, 1000}, AVRational{1, 48000});
  filter.set_time_offset(10);
  std::vector<std::shared_ptr<MediaSample>> out;
  ASSERT_FALSE(filter.Filter(input[1], out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->GetFrame()->format, AV_SAMPLE_FMT_S16);
  // input[1] starts at sample 1024, and the offset of 10 ms is 480 samples at 48000 Hz. The
  // remaining 544 samples are 11.33 ms, which rounds to a pts of 11 in the output time base of
  // 1/1000.
  EXPECT_EQ(out[0]->GetFrame()->pts, av_rescale_q(1024 - 480, {1, 48000}, {1, 1000}));

  // A scale of 0 is reported when a sample meets it, not when it is set. The error does not stick:
  // once the list is emptied, the same filter takes the same sample.
  filter.SetTimeScales({PwTimeScaleInfo{0, 1000, 0, 30.0, false}});
  ErrorPtr err = filter.Filter(input[2], out);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->code, -57016301);
  filter.SetTimeScales(std::vector<PwTimeScaleInfo>{});
  EXPECT_FALSE(filter.Filter(input[2], out));

  // A time base with a zero numerator is likewise accepted by the constructor and refused at the
  // first sample, with a code of its own.
  AudioScaleFilter untimed(AVRational{0, 1}, AVRational{1, 48000});
  err = untimed.Filter(input[0], out);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->code, -57016303);
}

TEST(AudioMixer, WeightsAndTheirUpdate) {
  AudioMixer mixer(48000, AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_MONO);
  mixer.AddInput(0, {1, 48000}, 48000, AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_MONO, 1);
  mixer.AddInput(1, {1, 48000}, 48000, AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_MONO, 1);
  auto loud = FloatFrames(48000, 1, 1.0, [](int64_t, int) { return 1000.0f; }, AV_SAMPLE_FMT_S16);
  auto quiet = FloatFrames(48000, 1, 1.0, [](int64_t, int) { return 0.0f; }, AV_SAMPLE_FMT_S16);
  std::vector<std::shared_ptr<MixedAudioSample>> mixed;
  // Fetches what has been mixed since the last call and returns its final sample, where a change
  // of weights has had the longest time to settle. The output stays in `mixed` for the checks on
  // metas. ASSERT needs a function returning void, so an empty result is reported by EXPECT and
  // answered with 0.
  auto lastValue = [&] {
    mixed.clear();
    EXPECT_FALSE(mixer.GetMixedSamples(mixed));
    EXPECT_FALSE(mixed.empty());
    return mixed.empty() ? 0 : Channel({mixed.back()->sample}, 0).back();
  };
  for (size_t i = 0; i < 20; ++i) {
    mixer.SendSample(0, loud[i]);
    mixer.SendSample(1, quiet[i]);
  }
  // Weights are divided by their sum: (1 * 1000 + 1 * 0) / 2 is 500, and after the update to 3 and
  // 1 below, (3 * 1000 + 1 * 0) / 4 is 750.
  EXPECT_NEAR(lastValue(), 500, 2);
  llog::testing::LogCapture log;
  // Three weights for two inputs are refused with a log line naming both counts; the update that
  // follows has the right count.
  mixer.UpdateWeights({3, 1, 1});
  EXPECT_TRUE(log.Contains("AudioMixer UpdateWeights require same size of inputs. Inputs(2) != NewInputs(3)"));
  mixer.UpdateWeights({3, 1});
  EXPECT_FALSE(log.Contains("avfilter_graph_send_command failed"));
  for (size_t i = 20; i < 30; ++i) {
    mixer.SendSample(0, loud[i]);
    mixer.SendSample(1, quiet[i]);
  }
  EXPECT_NEAR(lastValue(), 750, 2);
  EXPECT_EQ(mixed.back()->metas.size(), 2u);
  mixer.SendEOF(1);
  for (size_t i = 30; i < 40; ++i) mixer.SendSample(0, loud[i]);
  // Called only to refill `mixed`. With input 1 ended, the newest mixed sample carries the
  // information of a single contributor.
  lastValue();
  EXPECT_EQ(mixed.back()->metas.size(), 1u);
}

// A sample without a frame only flushes its track's resampler: the track
// mixes on. The callers' frames are left as they came.
TEST(AudioMixer, AFramelessSampleDoesNotEndItsTrack) {
  AudioMixer mixer(48000, AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_MONO);
  mixer.AddInput(0, {1, 48000}, 48000, AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_MONO, 1);
  mixer.AddInput(1, {1, 48000}, 48000, AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_MONO, 1);
  auto loud = FloatFrames(48000, 1, 0.5, [](int64_t, int) { return 1000.0f; }, AV_SAMPLE_FMT_S16);
  auto quiet = FloatFrames(48000, 1, 0.5, [](int64_t, int) { return 0.0f; }, AV_SAMPLE_FMT_S16);
  const AVRational before = loud[0]->GetFrame()->time_base;
  for (size_t i = 0; i < 10; ++i) {
    mixer.SendSample(0, loud[i]);
    mixer.SendSample(1, quiet[i]);
  }
  // The sample exists but its frame is null, which is different from the SendEOF call used in the
  // test above.
  mixer.SendSample(0, std::make_shared<MediaSample>(std::shared_ptr<AVFrame>()));
  for (size_t i = 10; i < 20; ++i) {
    mixer.SendSample(0, loud[i]);
    mixer.SendSample(1, quiet[i]);
  }
  std::vector<std::shared_ptr<MixedAudioSample>> mixed;
  ASSERT_FALSE(mixer.GetMixedSamples(mixed));
  ASSERT_FALSE(mixed.empty());
  // Had track 0 ended at the frameless sample, only the zeros of track 1 would be left at the end;
  // 500 and two metas show that both still take part.
  EXPECT_NEAR(Channel({mixed.back()->sample}, 0).back(), 500, 2);
  EXPECT_EQ(mixed.back()->metas.size(), 2u);
  EXPECT_EQ(av_cmp_q(loud[0]->GetFrame()->time_base, before), 0);
}

// Feeds 0.1 s of four channels through `filter` and expects its first two
// back as left and right, in planar 16-bit stereo.
void ExpectFirstTwoOfFour(BeamformingAudioFilter& filter) {
  // Thousands name the channel and the remainder by 7 names the position. As 1024 leaves 2 when
  // divided by 7, each full frame starts at another point of the pattern, so a lost frame or a
  // swap of neighbours breaks the comparison. Channels 2 and 3 would show up as values from 2000
  // on.
  auto input = FloatFrames(48000, 4, 0.1, [](int64_t t, int c) { return float(c * 1000 + t % 7); }, AV_SAMPLE_FMT_S16);
  std::vector<std::shared_ptr<MediaSample>> out;
  // An ASSERT that fails here leaves only this helper; the calling test goes on with its next
  // line.
  for (const auto& s : input) ASSERT_FALSE(filter.Filter(s, out));
  ASSERT_FALSE(filter.Filter(nullptr, out));
  std::vector<float> left = Channel(out, 0), right = Channel(out, 1);
  ASSERT_EQ(left.size(), 4800u);
  for (size_t i = 0; i < left.size(); ++i) {
    ASSERT_EQ(left[i], float(i % 7));
    ASSERT_EQ(right[i], float(1000 + i % 7));
  }
  EXPECT_EQ(out[0]->GetFrame()->format, AV_SAMPLE_FMT_S16P);
  EXPECT_EQ(out[0]->GetFrame()->ch_layout.nb_channels, 2);
}

TEST(BeamformingAudioFilter, FirstTwoOfFourChannels) {
  BeamformingAudioFilter filter(1, AVRational{1, 48000});
  EXPECT_EQ(filter.mode(), 0);
  ExpectFirstTwoOfFour(filter);

  BeamformingAudioFilter stereo(1, AVRational{1, 48000});
  auto two = FloatFrames(48000, 2, 0.05, [](int64_t, int) { return 1.0f; });
  std::vector<std::shared_ptr<MediaSample>> same;
  for (const auto& s : two) ASSERT_FALSE(stereo.Filter(s, same));
  ASSERT_FALSE(stereo.Filter(nullptr, same));
  // Stereo input passes straight through: 0.05 s makes three frames, which come back as the same
  // objects, and the closing null sample is handed on as a fourth, empty entry.
  ASSERT_EQ(same.size(), two.size() + 1);
  EXPECT_EQ(same[0], two[0]);
  EXPECT_FALSE(same.back());

  llog::testing::LogCapture log;
  filter.SetRotation(3.5f, 0, 0);
  EXPECT_TRUE(log.Contains("invalid value: heading 3.5"));
}

// The export switches the algorithm on for every beam-formed clip; with no
// DSP bound that must not cost the clip its sound.
TEST(BeamformingAudioFilter, SwitchingOnWithoutTheDspKeepsLeftRight) {
  BeamformingAudioFilter filter(1, AVRational{1, 48000});
  llog::testing::LogCapture log;
  filter.EnableBeamFormingAlgorithm(true);
  EXPECT_EQ(filter.mode(), 0);
  EXPECT_TRUE(log.Contains("beam forming dsp not available, keep beamform::left/right"));
  ExpectFirstTwoOfFour(filter);
}

// No DSP library is bound here: every entry of the binding refuses.
TEST(BeamformingAudioFilter, DspBindingRefusesWithoutALibrary) {
  EXPECT_FALSE(BeamformingAudioFilter::IsBeamFormingAvailable());
  EXPECT_EQ(MobvoiDspWrapper::MobvoiDspInit(48000, 4, 2, 1, 0, 0), nullptr);
  // The address of any int serves as a non-null handle, so the refusals below cannot be put down
  // to a null one.
  int token = 0;
  EXPECT_EQ(MobvoiDspWrapper::MobvoiDspSetRotation(&token, 0.5f, 0, 0), -1);
  float input[4][8] = {};
  float output[2][8] = {};
  const float* in[4] = {input[0], input[1], input[2], input[3]};
  float* out[2] = {output[0], output[1]};
  EXPECT_EQ(MobvoiDspWrapper::MobvoiDspProcess(&token, in, out, 8), -1);
  MobvoiDspWrapper::MobvoiDspDestroy(&token);
}

class AudioSampleDenoiseTest : public ::testing::TestWithParam<int> {};

TEST_P(AudioSampleDenoiseTest, ToneKeptNoiseLoweredLengthAndAlignment) {
  const int rate = GetParam();
  // The fixed seed repeats the same noise on each run. It is drawn into a table up front because
  // the signal is called once per channel and both have to get the same noise.
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0f, 0.02f);
  std::vector<float> noiseTrack(rate * 4);
  for (auto& v : noiseTrack) v = noise(random);
  // A tone in bursts, as speech comes in syllables, over steady noise.
  auto burst = [&](int64_t t) { return (t * 4 / rate) % 2 == 0 ? 1.0 : 0.0; };
  auto signal = [&](int64_t t, int) {
    return float(0.3 * burst(t) * std::sin(2 * kPi * 1000 * t / rate)) + noiseTrack[t];
  };
  auto input = FloatFrames(rate, 2, 4.0, signal, AV_SAMPLE_FMT_FLTP);
  AudioSampleDenoise denoise(AVRational{1, rate}, 0.5f, 0.5f);
  std::vector<std::shared_ptr<MediaSample>> out;
  // Takes out what is ready after each send; an empty sample without an error means nothing more
  // for now. It runs once more after Flush, as the length check below needs the samples held back
  // until then.
  auto drain = [&] {
    while (true) {
      std::shared_ptr<MediaSample> s;
      ASSERT_FALSE(denoise.RecvSample(s));
      if (!s) break;
      out.push_back(s);
    }
  };
  for (const auto& s : input) {
    ASSERT_FALSE(denoise.SendSample(s));
    drain();
  }
  denoise.Flush();
  drain();
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0]->GetFrame()->format, AV_SAMPLE_FMT_FLTP);
  EXPECT_EQ(out[0]->GetFrame()->sample_rate, rate);
  for (int channel = 0; channel < 2; ++channel) {
    std::vector<float> in = Channel(input, channel), den = Channel(out, channel);
    EXPECT_EQ(den.size(), in.size());
    // From 2 s on, the suppressor has learnt the noise: bursts of tone in
    // 0.25 s of every 0.5 s, noise alone between them.
    auto power = [&](const std::vector<float>& x, bool tone) {
      // Mean power over the last two seconds, less 2048 samples at the end. The phase is the place
      // within a half-second cycle: 0.1 to 0.4 counts as tone and 0.6 to 0.9 as noise alone. The
      // margin of 0.1 is 50 ms, more than the delay of about 21 ms, so a late burst does not leak
      // into the wrong part.
      double sum = 0;
      size_t n = 0;
      for (size_t i = size_t(rate) * 2; i < size_t(rate) * 4 - 2048; ++i) {
        const double phase = double(i % (rate / 2)) / (rate / 2);
        if (phase < 0.1 || (phase > 0.4 && phase < 0.6) || phase > 0.9) continue;  // away from edges
        if ((phase < 0.5) != tone) continue;
        sum += double(x[i]) * x[i];
        ++n;
      }
      return sum / double(n);
    };
    // The root turns the power ratio into an amplitude ratio for the tone. The noise is compared
    // in decibels of power, where -10 means less than a tenth of it is left.
    const double toneRatio = std::sqrt(power(den, true) / power(in, true));
    EXPECT_NEAR(toneRatio, 0.85, 0.1) << channel;
    EXPECT_LT(10 * std::log10(power(den, false) / power(in, false)), -10.0) << channel;
    // The suppressor's frame is the only delay: the voice track lines up
    // with the background track.
    const size_t from = rate * 2, to = rate * 3;
    double best = -1e300;
    int bestLag = 99999;
    // Finds the shift at which input and output match best; a positive lag means the output is
    // late. Summing only from 2 s to 3 s keeps i + lag inside the four seconds of output for lags
    // up to 2048 either way.
    for (int lag = -2048; lag <= 2048; ++lag) {
      double sum = 0;
      for (size_t i = from; i < to; ++i) sum += in[i] * den[i + lag];
      if (sum > best) {
        best = sum;
        bestLag = lag;
      }
    }
    // The delay is fixed in time, so its sample count follows the rate: 1024 at 48000 Hz and 940.8
    // at 44100 Hz, hence the tolerance.
    EXPECT_NEAR(bestLag, 1024.0 * rate / 48000, 2) << channel;
  }
  EXPECT_NEAR(out.back()->GetMeta()->srcTimeMs, input.back()->GetMeta()->srcTimeMs, 30);
}

// Frames of 480 samples too: each block lands where it was read from, not one block later.
TEST(RnnDenoiseSync, FramesComeBackAlignedOneCallLater) {
  // 480 is the shortest frame the denoiser accepts. 960 holds two such blocks, and 1024 leaves 64
  // samples over, which have to be carried into the next call.
  for (int size : {480, 960, 1024}) {
    SCOPED_TRACE(size);
    RnnDenoiseSync denoiser;
    std::vector<std::shared_ptr<MediaSample>> input;
    // Only whole frames are made, so size 1024 gives 46 frames or 47104 samples. The lag search
    // below reads up to about 37024 and stays inside for each size.
    for (int64_t at = 0; at + size <= 48000; at += size) {
      auto frame = NewAudioAVFrame(AV_CH_LAYOUT_MONO, 48000, size, AV_SAMPLE_FMT_S16);
      for (int i = 0; i < size; ++i) {
        const double t = double(at + i);
        // A sweep rising from 0 to 400 Hz over the second. A steady tone would match itself again
        // one period later, while the sweep has one clear best lag.
        reinterpret_cast<int16_t*>(frame->data[0])[i] = int16_t(8000 * std::sin(2 * kPi * t * t / 48000 / 48000 * 200));
      }
      frame->pts = at;
      input.push_back(std::make_shared<MediaSample>(frame));
    }
    std::vector<float> original = Channel(input, 0);
    std::vector<std::shared_ptr<MediaSample>> out;
    for (size_t i = 0; i < input.size(); ++i) {
      auto copy = CloneAVFrame(input[i]->GetFrame());
      // Gives the denoiser a buffer of its own, so whatever it writes does not reach the frames in
      // `input`.
      ASSERT_EQ(av_frame_make_writable(copy.get()), 0);
      denoiser.SendFrame(copy);
      auto back = denoiser.ReceiveFrame();
      // The first call returns nothing, and from then on each call returns the frame sent before
      // it. SendEof below releases the last one, after which the denoiser is empty.
      EXPECT_EQ(bool(back), i > 0) << i;
      if (back) out.push_back(std::make_shared<MediaSample>(back));
    }
    denoiser.SendEof();
    auto last = denoiser.ReceiveFrame();
    ASSERT_TRUE(last);
    out.push_back(std::make_shared<MediaSample>(last));
    EXPECT_FALSE(denoiser.ReceiveFrame());
    std::vector<float> back = Channel(out, 0);
    ASSERT_EQ(back.size(), original.size());
    double best = -1e300;
    int bestLag = 9999;
    for (int lag = -1024; lag <= 1024; ++lag) {
      double sum = 0;
      for (size_t i = 12000; i < 36000; ++i) sum += double(original[i]) * back[i + lag];
      if (sum > best) {
        best = sum;
        bestLag = lag;
      }
    }
    // Frames arrive one call late, but joined in order their samples must sit exactly where they
    // were, so no lag is tolerated.
    EXPECT_EQ(bestLag, 0);
  }
}

// A mono 16-bit 48 kHz frame of `samples` samples of a tone, starting at `pts`.
std::shared_ptr<AVFrame> ToneFrame(int samples, int64_t pts) {
  auto frame = NewAudioAVFrame(AV_CH_LAYOUT_MONO, 48000, samples, AV_SAMPLE_FMT_S16);
  for (int i = 0; i < samples; ++i) {
    // The phase follows pts + i, so frames with consecutive pts join into one unbroken tone.
    reinterpret_cast<int16_t*>(frame->data[0])[i] = int16_t(6000 * std::sin(2 * kPi * 440 * double(pts + i) / 48000));
  }
  frame->pts = pts;
  return frame;
}

TEST(AudioDenoise, RefusesBadFramesAndStartsAfterTheSecondBlock) {
  llog::testing::LogCapture log;
  AudioDenoise denoise(AVRational{1, 48000}, 0.3f, 0.7f);
  EXPECT_NE(log.Line("audio denoise bgm weight:0.3 voice weight:0.7").find(" I "), std::string::npos);
  denoise.SendFrame(nullptr);
  EXPECT_NE(log.Line("empty audio frame").find(" E "), std::string::npos);
  // A refused frame does not count towards the stream, so the first accepted one can start at pts
  // 0 again.
  denoise.SendFrame(ToneFrame(512, 0));
  EXPECT_NE(log.Line("audio samples:512 != 1024").find(" E "), std::string::npos);
  EXPECT_FALSE(denoise.ReceiveFrame());
  // The voice denoiser hands a block back one call later: nothing to mix yet.
  denoise.SendFrame(ToneFrame(1024, 0));
  EXPECT_FALSE(denoise.ReceiveFrame());
  denoise.SendFrame(ToneFrame(1024, 1024));
  int64_t mixed = 0;
  // Samples are counted rather than frames, so the check does not depend on how the mix is cut up.
  // Of the two blocks sent, 1024 samples come out now and the other 1024 only after SendEof,
  // making 2048.
  while (auto frame = denoise.ReceiveFrame()) {
    EXPECT_EQ(frame->format, AV_SAMPLE_FMT_S16);
    EXPECT_EQ(frame->ch_layout.nb_channels, 1);
    mixed += frame->nb_samples;
  }
  EXPECT_EQ(mixed, 1024);
  denoise.SendEof();
  while (auto frame = denoise.ReceiveFrame()) mixed += frame->nb_samples;
  EXPECT_EQ(mixed, 2048);
  // After the end nothing more is taken.
  denoise.SendFrame(ToneFrame(1024, 2048));
  EXPECT_FALSE(denoise.ReceiveFrame());
}

TEST(RnnDenoiseSync, RefusesShortFramesAndFramesAfterTheEnd) {
  llog::testing::LogCapture log;
  RnnDenoiseSync empty;
  empty.SendEof();  // nothing held: no silent frame is sent
  EXPECT_FALSE(log.Contains("rnndenoisesync recv eof"));
  EXPECT_FALSE(empty.ReceiveFrame());

  RnnDenoiseSync denoiser;
  denoiser.SendFrame(ToneFrame(100, 0));
  EXPECT_NE(log.Line("samples:100 < 480").find(" E "), std::string::npos);
  denoiser.SendFrame(ToneFrame(480, 0));
  denoiser.SendFrame(ToneFrame(480, 480));
  // Two frames went in and the first comes back with its own pts of 0. The second is held until
  // SendEof, and this time the end is logged because something was held.
  auto first = denoiser.ReceiveFrame();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->pts, 0);
  denoiser.SendEof();
  EXPECT_NE(log.Line("rnndenoisesync recv eof").find(" I "), std::string::npos);
  auto last = denoiser.ReceiveFrame();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->pts, 480);
  EXPECT_FALSE(denoiser.ReceiveFrame());
  // Sending after the end is refused with an error line, and nothing comes back for it.
  denoiser.SendFrame(ToneFrame(480, 960));
  EXPECT_NE(log.Line("send frame after send eof").find(" E "), std::string::npos);
  EXPECT_FALSE(denoiser.ReceiveFrame());
}

INSTANTIATE_TEST_SUITE_P(Rates, AudioSampleDenoiseTest, ::testing::Values(44100, 48000));

}  // namespace
}  // namespace cvn
