// The audio stage of an export and its music and effect mixers, judged
// against ffmpeg running the same filters on the same signals.
#include "Media/RenderExport/Audio/audio_export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>

#include "Media/RenderExport/Audio/audio_export_mixer.h"
#include "Media/RenderExport/render_input_base.h"
#include "Media/RenderExport/sample_meta_util.h"
#include "audio_signal.h"
#include "test_media.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace wek {
namespace {

using testing::Planes;

// 72500 samples, about 1510.4 ms: 70 whole frames and one of 820 samples, so a stage that handles
// whole frames alone would lose the end.
constexpr size_t kClipSamples = 70 * 1024 + 820;  // ends in a partial frame
constexpr double kClipMs = kClipSamples * 1000.0 / 48000;

// Every output sample's media time follows the previous one without a gap.
void ExpectContinuous(const std::vector<cvn::MediaSamplePtr>& samples, double firstMs) {
  // The expected time is summed from the sample counts and not taken from the previous timestamp,
  // so small errors cannot add up unseen. The tolerance of 0.05 ms is about 2.4 samples at 48 kHz.
  // An empty list passes, which is why callers check the length as well.
  double expected = firstMs;
  for (size_t i = 0; i < samples.size(); ++i) {
    ASSERT_NEAR(GetMediaTimeMs(samples[i]), expected, 0.05) << "sample " << i;
    expected += samples[i]->GetFrame()->nb_samples * 1000.0 / 48000;
  }
}

// For ratios of amplitude, not of power: a quarter of the level is about -12 dB.
double Db(double ratio) { return 20 * std::log10(ratio); }

// Feeds a started clip of `samples` samples in frames of 1024 (`frame`
// makes each from its offset and length), ends it, flushes the mixers and
// gives back everything the stage put out, in order.
std::vector<cvn::MediaSamplePtr> RunClip(AudioExport& stage, size_t samples,
                                         const std::function<cvn::MediaSamplePtr(size_t, int)>& frame) {
  std::vector<cvn::MediaSamplePtr> output;
  // Takes into an empty vector and appends, so the order of the output holds across calls.
  auto take = [&] {
    std::vector<cvn::MediaSamplePtr> taken;
    stage.TakeOutputSamples(taken);
    output.insert(output.end(), taken.begin(), taken.end());
  };
  for (size_t offset = 0; offset < samples; offset += 1024) {
    const int count = static_cast<int>(std::min<size_t>(1024, samples - offset));
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. The run goes on after an error, and callers look at HasFailure.
    EXPECT_EQ(stage.SendSample(frame(offset, count)), kWekNoError) << "at " << offset;
    take();
  }
  // The clip is ended under index 0, so callers must have started it under that index. Ending
  // comes before the flush, because the clip's tail has to enter the mixers before they are
  // emptied.
  EXPECT_EQ(stage.EndClip(0), kWekNoError);
  take();
  EXPECT_EQ(stage.FlushMixers(), kWekNoError);
  take();
  return output;
}

TEST(AudioExport, EveryStageIsFlushedIntoTheNextAtTheClipEnd) {
  struct Case {
    const char* name;
    double fadeOutMs;
    bool denoise;
    int32_t beamforming;
  };
  // Each case after the first switches on one more stage, so a tail left behind can be traced to
  // that stage.
  const Case cases[] = {
      {"speed filter and clip mixer", 0, false, 0},
      {"fade-out", 300, false, 0},
      {"denoise", 0, true, 0},
      {"beam-forming", 0, false, 1},
  };
  const Planes sine = testing::Sine(1000, 0.5, kClipSamples);
  const double volume = 0.8;
  // The clip starts at 2000 ms while its frames count from 0, so the output times show whether the
  // start was added.
  const double clipStartMs = 2000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioExport stage(2, 3);
    stage.InitMixers({}, 0.5, {});
    ASSERT_EQ(stage.StartClip(0, volume, clipStartMs, 0, kClipMs, 0, c.fadeOutMs, {1, 48000},
                              {ExporterTimeScale2(1.0, 0, kClipMs)}, true, c.beamforming, c.denoise,
                              0.0f, 1.0f),
              kWekNoError);
    const std::vector<cvn::MediaSamplePtr> output = RunClip(stage, kClipSamples, [&](size_t offset, int count) {
      // With the time base 1/48000 a timestamp counts samples, so the offset serves as the
      // timestamp too.
      return testing::Frame(sine, offset, count, static_cast<int64_t>(offset));
    });
    // Stops before the comparisons below, which index into the output and would add only noise
    // after a failed run.
    if (HasFailure()) return;

    const Planes ours = testing::Collect(output);
    // An exact count: any stage that kept part of its tail would make the output shorter than the
    // input.
    ASSERT_EQ(ours[0].size(), kClipSamples);
    ExpectContinuous(output, clipStartMs);
    if (c.denoise) continue;  // the denoiser changes the signal; its length is what counts here
    // 1008 samples are 21 whole periods of the 1000 Hz tone, 48 samples each, so the RMS does not
    // depend on the phase at which a window begins.
    const size_t tail = 1008;  // 21 ms
    const double middle = testing::Rms(ours[0], kClipSamples / 2, tail);
    const double last = testing::Rms(ours[0], kClipSamples - tail, tail);
    // A linear fade over 300 ms has about 7 % of the level left 21 ms before its end, which puts
    // the last window near -28 dB, well under the limit. Without a fade both windows must have the
    // same level, which a tail replaced by silence would not.
    if (c.fadeOutMs > 0) {
      EXPECT_LT(Db(last / middle), -12.0) << "the fade's tail";
    } else {
      EXPECT_NEAR(Db(last / middle), 0.0, 1.0);
    }
    std::ostringstream filter;
    // The same chain written for ffmpeg: volume first, then a linear fade placed to end with the
    // clip, here from about 1.21 s for 0.3 s. The speed of 1.0 adds nothing to it.
    filter << "[0:a]volume=volume=" << volume;
    if (c.fadeOutMs > 0) {
      filter << ", afade=t=out:st=" << (kClipMs - c.fadeOutMs) / 1000 << ":d=" << c.fadeOutMs / 1000
             << ":curve=tri";
    }
    filter << "[out]";
    const Planes theirs = testing::FfmpegFilter({sine}, filter.str());
    ASSERT_EQ(theirs[0].size(), kClipSamples);
    const double rms = testing::RmsDifference(ours, 0, theirs, 0, kClipSamples);
    std::cout << c.name << ": RMS difference from ffmpeg " << rms << "\n";
    // The tone at 0.5 times 0.8 has an RMS of about 0.28, so this limit lies roughly 69 dB below
    // it.
    EXPECT_LE(rms, 1e-4);
  }
}

// A four-channel recording exported with the sound following the view: no
// beam-forming DSP is bound here, so its first two channels are the stereo
// sound, at the clip's volume, over the whole clip.
TEST(AudioExport, BeamFormedFourChannelClipKeepsItsFirstTwoChannels) {
  const size_t samples = 20 * 1024 + 300;
  const Planes sine = testing::Sine(1000, 0.5, samples);
  const double volume = 0.8;
  AudioExport stage(2, 3);
  stage.InitMixers({}, 0.5, {});
  ASSERT_EQ(stage.StartClip(0, volume, 0, 0, samples * 1000.0 / 48000, 0, 0, {1, 48000},
                            {ExporterTimeScale2(1.0, 0, samples * 1000.0 / 48000)}, true, 1, false, 0.0f, 1.0f),
            kWekNoError);
  const std::vector<cvn::MediaSamplePtr> output = RunClip(stage, samples, [&](size_t offset, int count) {
    std::shared_ptr<AVFrame> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = 48000;
    // Format, layout and sample count must be set before av_frame_get_buffer, which sizes the
    // planes from them.
    av_channel_layout_default(&frame->ch_layout, 4);
    frame->nb_samples = count;
    frame->pts = static_cast<int64_t>(offset);
    if (av_frame_get_buffer(frame.get(), 0) != 0) {
      // ADD_FAILURE records the failure without leaving the function, as the lambda has to return
      // a sample.
      ADD_FAILURE() << "no frame buffer";
      return cvn::MediaSamplePtr();
    }
    for (int c = 0; c < 4; ++c) {
      auto* data = reinterpret_cast<float*>(frame->extended_data[c]);
      // The third and fourth channels hold a constant 0.9, so even a small share of them mixed
      // into the stereo sound would show in the difference below.
      for (int i = 0; i < count; ++i) data[i] = c < 2 ? sine[size_t(c)][offset + size_t(i)] : 0.9f;
    }
    return std::make_shared<cvn::MediaSample>(frame);
  });
  ASSERT_FALSE(HasFailure());
  const Planes ours = testing::Collect(output);
  ASSERT_EQ(ours[0].size(), samples);
  // The reference is computed here and needs no ffmpeg: the first two channels times the clip's
  // volume.
  Planes expected = sine;
  for (auto& plane : expected) {
    for (float& v : plane) v = static_cast<float>(v * volume);
  }
  EXPECT_LE(testing::RmsDifference(ours, 0, expected, 0, samples), 1e-4);
}

TEST(AudioExport, ClipWithoutAudioGetsSilenceThroughItsMixer) {
  AudioExport stage(2, 4);  // mono
  ASSERT_EQ(stage.StartClip(0, 1.0, 0, 0, 1000, 500, 0, {1, 48000}, {}, false, 0, false, 0, 0),
            kWekNoError);
  // Ten frames cover about 213 ms of a clip declared as 1000 ms long. The total checked below is
  // what was sent, so the stage does not pad the clip to its declared end.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(stage.SendSilentSample(i * 1024 / 48.0, 0), kWekNoError);
  ASSERT_EQ(stage.EndClip(0), kWekNoError);
  EXPECT_EQ(stage.EndClip(0), kWekNoError);  // logged, not an error
  std::vector<cvn::MediaSamplePtr> output;
  // No mixers were set up in this test, so the samples can be taken after EndClip without a flush.
  stage.TakeOutputSamples(output);
  int total = 0;
  for (const auto& sample : output) {
    EXPECT_EQ(sample->GetFrame()->ch_layout.nb_channels, 1);
    total += sample->GetFrame()->nb_samples;
  }
  EXPECT_EQ(total, 10 * 1024);
  ExpectContinuous(output, 0);
}

TEST(AudioExport, TransitionCrossFadesAsFfmpegDoes) {
  constexpr size_t kPairs = 24;  // the cached tail of the previous clip
  const Planes prev = testing::Sine(440, 0.5, kPairs * 1024);
  const Planes next = testing::Sine(1000, 0.6, kPairs * 1024);
  const double startMs = 1000;
  // One frame shorter than the 24 pairs, about 0.491 s, so the last pair lies past both fades: the
  // previous clip is silent there and the next one at its full volume.
  const double durationS = (kPairs - 1) * 1024 / 48000.0;
  AudioExport stage(2, 3);
  // The incoming clip is opened first, then the transition from clip 0 to clip 1. StartClip takes
  // its start in milliseconds, StartTransform takes start and duration in seconds.
  ASSERT_EQ(stage.StartClip(1, 0.8, startMs, 0, 5000, 0, 0, {1, 48000}, {}, false, 0, false, 0, 0),
            kWekNoError);
  ASSERT_EQ(stage.StartTransform(0, 1, 1.0, 0.8, startMs / 1000, durationS), kWekNoError);
  for (size_t i = 0; i < kPairs; ++i) {
    cvn::MediaSamplePtr main = testing::Frame(next, i * 1024, 1024, 0);
    cvn::MediaSamplePtr cut = testing::Frame(prev, i * 1024, 1024, 0);
    // Both frames carry the timestamp 0, so the place on the timeline is given by the media time,
    // which is set on the main sample alone.
    SetMediaTimeMs(main, startMs + i * 1024 / 48.0);
    ASSERT_EQ(stage.SendTransform(std::make_shared<InputUnit>(std::vector<cvn::MediaSamplePtr>{main}, cut)),
              kWekNoError);
  }
  ASSERT_EQ(stage.EndTransform(0, 1), kWekNoError);
  EXPECT_EQ(stage.EndTransform(0, 1), kWekNoError);  // logged, not an error
  std::vector<cvn::MediaSamplePtr> output;
  stage.TakeOutputSamples(output);
  ExpectContinuous(output, startMs);
  const Planes ours = testing::Collect(output);
  ASSERT_EQ(ours[0].size(), kPairs * 1024) << "the graph's tail reaches the output";
  const size_t n = static_cast<size_t>(durationS * 48000);
  // The two fades sum to one and the inputs are summed unscaled, so the
  // level stays where it was on both sides of the join.
  const Planes theirs = testing::FfmpegFilter(
      {prev, next}, "[0:a]volume=volume=1, afade=t=out:ss=0:ns=" + std::to_string(n) +
                        ":curve=tri[a];[1:a]volume=volume=0.8, afade=t=in:ss=0:ns=" + std::to_string(n) +
                        ":curve=tri[b];[a][b]amix=inputs=2:duration=longest:normalize=0:weights=1 1[out]");
  ASSERT_EQ(theirs[0].size(), ours[0].size());
  EXPECT_LE(testing::RmsDifference(ours, 0, theirs, 0, ours[0].size()), 1e-4);
}

TEST(AudioExport, SpeedSegmentsStretchTheClipToItsEnd) {
  const Planes sine = testing::Sine(500, 0.5, kClipSamples);
  AudioExport stage(2, 3);
  // The first half at normal speed, the second played at half speed.
  ASSERT_EQ(stage.StartClip(0, 1.0, 0, 0, kClipMs * 1.5, 0, 0, {1, 48000},
                            {ExporterTimeScale2(1.0, 0, kClipMs / 2), ExporterTimeScale2(2.0, kClipMs / 2, kClipMs)},
                            true, 0, false, 0, 0),
            kWekNoError);
  std::vector<cvn::MediaSamplePtr> output;
  for (size_t offset = 0; offset < kClipSamples; offset += 1024) {
    const int count = static_cast<int>(std::min<size_t>(1024, kClipSamples - offset));
    ASSERT_EQ(stage.SendSample(testing::Frame(sine, offset, count, static_cast<int64_t>(offset))), kWekNoError);
  }
  // Nothing was taken while sending, so the stage has held the whole output up to here.
  ASSERT_EQ(stage.EndClip(0), kWekNoError);
  stage.TakeOutputSamples(output);
  // The speed filter (as it stands) re-times at the segment change: its
  // frames there overlap by part of a frame; the length is what counts.
  ASSERT_FALSE(output.empty());
  EXPECT_NEAR(GetMediaTimeMs(output.front()), 0.0, 0.05);
  const AVFrame& last = *output.back()->GetFrame();
  // The end of the output is the last frame's time plus its length. It may miss the expected end
  // by one frame, 1024 samples or about 21.3 ms, because of the overlap at the segment change.
  EXPECT_NEAR(GetMediaTimeMs(output.back()) + last.nb_samples / 48.0, kClipMs * 1.5, 1024 / 48.0);
  const Planes ours = testing::Collect(output);
  EXPECT_NEAR(static_cast<double>(ours[0].size()), kClipSamples * 1.5, 1024);
}

TEST(AudioExport, AnErrorStaysUntilTheNextClip) {
  AudioExport stage(2, 3);
  // A fade-out longer than the clip would start before 0: afade refuses it.
  const FErrorPtr error =
      stage.StartClip(0, 1.0, 0, 0, 100, 0, 500, {1, 48000}, {}, false, 0, false, 0, 0);
  ASSERT_NE(error, kWekNoError);
  // From here on each call must hand back the very error of the failed start, so a caller that
  // checks late still learns the first cause.
  EXPECT_EQ(stage.SendSilentSample(0, 0), error);
  EXPECT_EQ(stage.SendSample(stage.MakeSilentSample(0)), error);
  EXPECT_EQ(stage.EndClip(0), error);
  EXPECT_EQ(stage.FlushMixers(), error);
  EXPECT_EQ(stage.StartTransform(0, 1, 1, 1, 0, 1), error);
  // Starting a clip clears the error; the calls after it show that the stage works again.
  ASSERT_EQ(stage.StartClip(1, 1.0, 0, 0, 1000, 0, 0, {1, 48000}, {}, false, 0, false, 0, 0), kWekNoError);
  EXPECT_EQ(stage.SendSilentSample(0, 1), kWekNoError);
  EXPECT_EQ(stage.EndClip(1), kWekNoError);
}

// Sound the clip mixer cannot bring to the export's format fails the
// export: it is not left out of the file while the stage reports success.
TEST(AudioExport, SoundTheMixerCannotConvertFailsTheExport) {
  struct Case {
    const char* name;
    std::function<void(AVFrame&)> spoil;
  };
  // Each case damages a frame that was valid when built, so its data and timestamp stay good and
  // one property alone is at fault.
  const Case cases[] = {
      {"no channels", [](AVFrame& f) { av_channel_layout_uninit(&f.ch_layout); }},
      {"an unknown sample format", [](AVFrame& f) { f.format = 99; }},
  };
  const Planes sine = testing::Sine(1000, 0.5, 3 * 1024);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioExport stage(2, 3);
    ASSERT_EQ(stage.StartClip(0, 1.0, 0, 0, 1000, 0, 0, {1, 48000}, {ExporterTimeScale2(1.0, 0, 1000)}, true, 0,
                              false, 0, 0),
              kWekNoError);
    // A good frame goes first, so the failure meets a mixer already at work and not one being set
    // up.
    ASSERT_EQ(stage.SendSample(testing::Frame(sine, 0, 1024, 0)), kWekNoError);
    const cvn::MediaSamplePtr spoilt = testing::Frame(sine, 1024, 1024, 1024);
    c.spoil(*spoilt->GetFrame());
    const FErrorPtr error = stage.SendSample(spoilt);
    // The error must come from the very call that brought the damaged frame, with a negative code,
    // and must name the conversion as the step that failed.
    ASSERT_NE(error, kWekNoError);
    EXPECT_EQ(error->desc, "AudioExportMixer2 convert frame");
    EXPECT_EQ(error->domain, "com.corvana.wek");
    EXPECT_LT(error->code, 0);
    // A good frame afterwards does not recover the clip: sending and ending both repeat the first
    // error.
    EXPECT_EQ(stage.SendSample(testing::Frame(sine, 2048, 1024, 2048)), error);
    EXPECT_EQ(stage.EndClip(0), error);
  }
}

// Writes the planes as interleaved 32-bit floats and lets ffmpeg put them into a WAV file of the
// same sample type, so the music is not rounded on its way to the mixer. Needs two channels of
// equal length.
std::string WriteWav(const Planes& planes, const std::string& name) {
  const std::string raw = cvn::mp4repair::testing::TestDir() + "/" + name + ".raw";
  const std::string wav = cvn::mp4repair::testing::TestDir() + "/" + name + ".wav";
  std::ofstream out(raw, std::ios::binary);
  for (size_t i = 0; i < planes[0].size(); ++i) {
    for (size_t c = 0; c < 2; ++c) out.write(reinterpret_cast<const char*>(&planes[c][i]), 4);
  }
  // Closing flushes the stream; ffmpeg would otherwise read a file that lacks its end.
  out.close();
  EXPECT_EQ(cvn::mp4repair::testing::Run("ffmpeg -nostdin -v error -y -f f32le -ar 48000 -ac 2 -i " + raw +
                                         " -c:a pcm_f32le " + wav),
            0);
  return wav;
}

TEST(AudioExportMixer, MixesAClipUnderTheMainAudioAsFfmpegDoes) {
  // 140 frames last about 2987 ms, well past the end of either clip, so main audio is left over to
  // be checked after the mix.
  constexpr size_t kMainFrames = 140;
  const Planes main = testing::Sine(440, 0.5, kMainFrames * 1024);
  const Planes music = testing::Sine(1000, 0.6, 72000);  // 1.5 s
  const std::string url = WriteWav(music, "mixer_music");
  auto info = std::make_shared<AudioSampleInfo>();

  struct Case {
    const char* name;
    std::shared_ptr<AudioExportMixer> mixer;
    size_t mixFrom;   // the first main frame at or after the clip's position
    size_t mixCount;  // samples compared with ffmpeg's mix
    std::string filter;
  };
  // The clip is due at 500 ms, sample 24000, inside frame 23. Mixing begins with the next whole
  // frame, 24 * 1024 = 24576 or 512 ms, which is the mixFrom of its case.
  auto bgm = std::make_shared<ExportBGMClip>();
  bgm->url = url;
  bgm->position = 500;
  bgm->end = 1000;
  bgm->volume = 0.8;
  bgm->fadeIn = 200;
  bgm->fadeOut = 300;
  auto effect = std::make_shared<AudioEffectClip>();
  effect->url = url;
  effect->position = -1;
  effect->weight_ = 0.4;
  // The weights in each filter sum to one, main audio getting what the clip leaves: 0.3 for the
  // music gives 0.7 0.3, and 0.4 for the effect gives 0.6 0.4. The counts compared are the clip's
  // length, 48000 samples for 1000 ms or the file's 72000, less 2048 so as to stop short of its
  // end.
  const Case cases[] = {
      {"background music", std::make_shared<AudioExportMixer>(std::list<ExportAudioClipPtr>{bgm}, info, 0.3),
       24 * 1024, 48000 - 2048,
       "[1:a]volume=volume=0.8, afade=t=in:ss=0:ns=9600:curve=tri[c];[0:a][c]amix=inputs=2:duration="
       "longest:weights=0.7 0.3, afade=t=out:st=0.7:d=0.3:curve=tri[out]"},
      {"sound effect", std::make_shared<AudioExportMixer>(std::list<ExportAudioClipPtr>{effect}, info), 0,
       72000 - 2048, "[0:a][1:a]amix=inputs=2:duration=longest:weights=0.6 0.4[out]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<cvn::MediaSamplePtr> output;
    auto take = [&] {
      std::list<cvn::MediaSamplePtr> taken;
      c.mixer->GetMixedSamples(taken);
      output.insert(output.end(), taken.begin(), taken.end());
    };
    for (size_t frame = 0; frame < kMainFrames; ++frame) {
      cvn::MediaSamplePtr sample = testing::Frame(main, frame * 1024, 1024, 0);
      SetMediaTimeMs(sample, frame * 1024 / 48.0);
      ASSERT_EQ(c.mixer->MixSample(sample), kWekNoError);
      take();
    }
    // Asked before the flush: the main audio alone has carried the mixer past its clip.
    EXPECT_TRUE(c.mixer->IsFinished());
    ASSERT_EQ(c.mixer->Flush(), kWekNoError);
    take();
    ExpectContinuous(output, 0);
    const Planes ours = testing::Collect(output);
    ASSERT_EQ(ours[0].size(), main[0].size());
    // Main audio alone before the clip and after it, unchanged.
    if (c.mixFrom > 0) EXPECT_EQ(testing::RmsDifference(ours, 0, main, 0, c.mixFrom), 0.0);
    // Leaves out 2048 samples on either side of the clip's end. For the music that end is 24576 +
    // 48000 = 72576, and the comparison resumes at 74624.
    const size_t after = c.mixFrom + c.mixCount + 4096;
    // A difference of exactly zero: outside the clip the samples must come through bit for bit,
    // not merely close.
    EXPECT_EQ(testing::RmsDifference(ours, after, main, after, main[0].size() - after), 0.0);

    Planes mainFromClip(2);
    // ffmpeg gets the main audio cut at the place where mixing begins, so both its inputs start at
    // 0 and its first sample matches ours at mixFrom.
    for (size_t ch = 0; ch < 2; ++ch) mainFromClip[ch].assign(main[ch].begin() + c.mixFrom, main[ch].end());
    const Planes theirs = testing::FfmpegFilter({mainFromClip, music}, c.filter);
    // Guards the comparison below, which reads mixCount samples from ffmpeg's output.
    ASSERT_GE(theirs[0].size(), c.mixCount);
    const double rms = testing::RmsDifference(ours, c.mixFrom, theirs, 0, c.mixCount);
    std::cout << c.name << ": RMS difference from ffmpeg " << rms << "\n";
    EXPECT_LE(rms, 1e-4);
  }
}

TEST(AudioExport, MusicAndEffectsGoUnderEveryClipSample) {
  const Planes music = testing::Sine(1000, 0.6, 72000);
  const std::string url = WriteWav(music, "stage_music");
  auto effect = std::make_shared<AudioEffectClip>();
  effect->url = url;
  effect->position = 200;
  effect->end = 500;
  effect->weight_ = 0.4;
  auto bgm = std::make_shared<ExportBGMClip>();
  bgm->url = url;
  bgm->position = -1;
  bgm->loop = true;
  bgm->total = 1500;
  AudioExport stage(2, 3);
  // The mixers are set up once, before the first clip, with the music at a weight of 0.3.
  stage.InitMixers({bgm}, 0.3, {effect});
  const Planes sine = testing::Sine(440, 0.5, kClipSamples);
  ASSERT_EQ(stage.StartClip(0, 1.0, 0, 0, kClipMs, 0, 0, {1, 48000}, {ExporterTimeScale2(1.0, 0, kClipMs)}, true,
                            0, false, 0, 0),
            kWekNoError);
  std::vector<cvn::MediaSamplePtr> output;
  auto take = [&] {
    std::vector<cvn::MediaSamplePtr> taken;
    stage.TakeOutputSamples(taken);
    output.insert(output.end(), taken.begin(), taken.end());
  };
  for (size_t offset = 0; offset < kClipSamples; offset += 1024) {
    const int count = static_cast<int>(std::min<size_t>(1024, kClipSamples - offset));
    ASSERT_EQ(stage.SendSample(testing::Frame(sine, offset, count, static_cast<int64_t>(offset))), kWekNoError);
    take();
  }
  // EndClip pushes the clip's tail into the mixers and FlushMixers then empties them; output is
  // taken after each so that the order holds.
  ASSERT_EQ(stage.EndClip(0), kWekNoError);
  take();
  ASSERT_EQ(stage.FlushMixers(), kWekNoError);
  take();
  ExpectContinuous(output, 0);
  const Planes ours = testing::Collect(output);
  EXPECT_EQ(ours[0].size(), kClipSamples);  // the loop is cut at the last clip sample
  // Under the music the clip is no longer the bare sine.
  EXPECT_GT(testing::RmsDifference(ours, 20000, Planes{sine[0], sine[1]}, 20000, 4096), 0.05);
}

// A music file that cannot be opened fails the export; before, the mixer
// kept its error to itself and swallowed every clip sample after it.
TEST(AudioExport, MusicThatCannotBeOpenedFailsTheExport) {
  auto bgm = std::make_shared<ExportBGMClip>();
  bgm->url = cvn::mp4repair::testing::TestDir() + "/no_such_music.wav";
  bgm->position = -1;
  bgm->loop = true;
  bgm->total = 1500;
  AudioExport stage(2, 3);
  stage.InitMixers({bgm}, 0.3, {});
  // The missing file does not show yet: the clip itself starts without an error.
  ASSERT_EQ(stage.StartClip(0, 1.0, 0, 0, 1000, 0, 0, {1, 48000}, {}, false, 0, false, 0, 0), kWekNoError);
  FErrorPtr error = kWekNoError;
  // The test does not fix which call reports the missing file: one of the silent samples or,
  // failing that, the end of the clip. The loop stops at the first error so that the flush can be
  // compared with it.
  for (int i = 0; i < 10 && !error; ++i) error = stage.SendSilentSample(i * 1024 / 48.0, 0);
  if (!error) error = stage.EndClip(0);
  ASSERT_NE(error, kWekNoError);
  EXPECT_EQ(stage.FlushMixers(), error);
}

}  // namespace
}  // namespace wek
