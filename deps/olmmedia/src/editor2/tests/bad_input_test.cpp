// Inputs the asset model and the audio filters cannot act on: each is
// answered with a failure, not a crash or samples that are no numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "av_toolbox/frame_util.h"
#include "editor2/EmPlaylist.h"
#include "editor2/MediaAsset.h"
#include "editor2/MediaSample.h"
#include "editor2/MediaSampleTime.h"
#include "editor2/codec/FFmpegEncoder.h"
#include "editor2/utils/AudioMixer.h"
#include "editor2/utils/AudioSampleDenoise.h"
#include "test_media.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace cvn {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The clip has one video and one audio stream, so the valid indexes are 0 and 1. A failure to load
// comes back through the same int as a failure to seek; 0 means that the seek was accepted.
int SeekAsset(int stream) {
  MediaAsset asset(mp4repair::testing::Media("-f lavfi -i testsrc=size=64x48:rate=30:duration=1 -f lavfi "
                                             "-i sine=frequency=440:duration=1 -c:v mpeg4 -threads 1 -c:a aac "
                                             "-shortest",
                                             "mp4"),
                   0);
  if (ErrorPtr error = asset.Load()) return error->code;
  const ErrorPtr error = asset.Seek(stream, 0, 0);
  return error ? error->code : 0;
}

// Gives 1 when the time is mapped and 0 when it is refused. The playlist has real length, two
// segments of 100, so a refusal of NaN is not owed to an empty playlist.
int MapClipTime(double clipMs) {
  const EmPlaylist playlist({EmSegment("a.mp4", 100, true), EmSegment("b.mp4", 100, true)});
  MediaSampleTime time;
  return playlist.MapClipSrcTimeToSegmentSrcTime(clipMs, &time) ? 1 : 0;
}

// The reverse direction of MapClipTime, over the same two segments and with the same 1 or 0
// answer.
int MapSegmentTime(double segmentMs) {
  const EmPlaylist playlist({EmSegment("a.mp4", 100, true), EmSegment("b.mp4", 100, true)});
  double clipMs = 0;
  return playlist.MapSegmentSrcTimeToClipSrcTime(MediaSampleTime(1, segmentMs), &clipMs) ? 1 : 0;
}

// One mono frame of 1024 float samples that peak at 0.25. The phase starts again at zero in every
// frame, so successive tones differ only in pts; callers must step pts by 1024 to keep the stream
// gapless in a 1/48000 time base.
std::shared_ptr<MediaSample> Tone(int64_t pts) {
  std::shared_ptr<AVFrame> frame = NewAudioAVFrame(AV_CH_LAYOUT_MONO, 48000, 1024, AV_SAMPLE_FMT_FLTP);
  float* samples = reinterpret_cast<float*>(frame->data[0]);
  for (int i = 0; i < frame->nb_samples; ++i) samples[i] = 0.25f * std::sin(0.05f * i);
  frame->pts = pts;
  return std::make_shared<MediaSample>(frame);
}

// Two tracks mixed: the error code, else 1 when every mixed sample is a
// finite number.
int Mix(double firstWeight, const std::vector<double>& laterWeights) {
  // AddInput, UpdateWeights and SendSample are called without looking at a result, so a refused
  // starting weight has to show up as the error of GetMixedSamples.
  AudioMixer mixer(48000, AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_MONO);
  mixer.AddInput(0, AVRational{1, 48000}, 48000, AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_MONO, firstWeight);
  mixer.AddInput(1, AVRational{1, 48000}, 48000, AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_MONO, 1.0);
  std::vector<std::shared_ptr<MixedAudioSample>> mixed;
  for (int i = 0; i < 8; ++i) {
    // The update comes after each input has sent one frame, so it meets a mixer already running
    // with its first weights. An empty list means no update at all.
    if (i == 1 && !laterWeights.empty()) mixer.UpdateWeights(laterWeights);
    mixer.SendSample(0, Tone(1024 * i));
    mixer.SendSample(1, Tone(1024 * i));
  }
  // Both inputs are ended before the output is collected, so the mixer is not left waiting for
  // more of either track.
  mixer.SendEOF(0);
  mixer.SendEOF(1);
  if (ErrorPtr error = mixer.GetMixedSamples(mixed)) return error->code;
  // No output counts as a failure; otherwise the loop below would check nothing and the function
  // would answer 1.
  if (mixed.empty()) return 0;
  for (const auto& record : mixed) {
    const AVFrame* frame = record->sample->GetFrame().get();
    // Reading data[0] as floats is enough because the mixer was set up for mono planar float; more
    // channels would need a loop over the planes.
    const float* samples = reinterpret_cast<const float*>(frame->data[0]);
    for (int i = 0; i < frame->nb_samples; ++i) {
      if (!std::isfinite(samples[i])) return 0;
    }
  }
  return 1;
}

// A second of a tone denoised: the first error, else the count of samples.
int Denoise(float voiceWeight) {
  AudioSampleDenoise denoise(AVRational{1, 48000}, 1.0f, voiceWeight);
  int samples = 0;
  // Takes out everything that is ready. A null sample without an error means that nothing more is
  // ready for now, which ends the loop without failing.
  auto drain = [&]() -> ErrorPtr {
    for (;;) {
      std::shared_ptr<MediaSample> out;
      if (ErrorPtr error = denoise.RecvSample(out)) return error;
      if (!out) return nullptr;
      // Counts the MediaSample objects received, not the audio samples inside them.
      ++samples;
    }
  };
  // 47 frames of 1024 are 48128 samples, just over one second at 48000 Hz. Draining after each
  // send lets an error surface at the frame where it occurs.
  for (int i = 0; i < 47; ++i) {
    if (ErrorPtr error = denoise.SendSample(Tone(1024 * i))) return error->code;
    if (ErrorPtr error = drain()) return error->code;
  }
  // Flush precedes the last drain so that audio still held in the denoiser is counted too.
  denoise.Flush();
  if (ErrorPtr error = drain()) return error->code;
  return samples;
}

// The error code of reading the inline playlist, 0 when it is read.
int ReadPlaylist(const std::string& text) {
  EmuJsonDeserializer reader;
  const ErrorPtr error = reader.DeserializeContent(text);
  return error ? error->code : 0;
}

// The millisecond conversion of times whose nanoseconds pass 64 bits: the
// integer conversion was undefined (a time of 10^300 ms came out before 0).
int LaterThanAnHourFrom(double ms) {
  const AVRational tb{1, 90000};
  // Compares with one hour, 3600000 ms or 324000000 ticks of 1/90000 s, rather than with an exact
  // value. The test thus asks only that a huge time stays on the late side and does not wrap to a
  // negative one.
  return MsToTimestamp(ms, tb) > MsToTimestamp(3600000.0, tb) ? 1 : 0;
}

int EarlierThanAnHourBefore(double ms) {
  const AVRational tb{1, 90000};
  // AV_NOPTS_VALUE is the smallest 64-bit integer and would pass the comparison by itself, so it
  // is excluded: a very early time must remain a time and not turn into "no timestamp".
  return MsToTimestamp(ms, tb) < MsToTimestamp(-3600000.0, tb) && MsToTimestamp(ms, tb) != AV_NOPTS_VALUE ? 1 : 0;
}

// A ProRes stream of the size opened, sent one frame: the first error, else
// the count of packets.
int EncodeProres(int width, int height, int frameFormat, int frameWidth, int frameHeight) {
  // The stream size and the frame size are separate arguments so that a frame can disagree with
  // the stream it is sent to. The stream itself is fixed to UYVY422.
  InputSettings settings;
  settings[InputSettingKey::kCodecID] = AV_CODEC_ID_PRORES;
  settings[InputSettingKey::kEnableVideoHwaccel] = false;
  settings[InputSettingKey::kTimebase] = AVRational{1, 30};
  settings[InputSettingKey::kVideoFramerate] = AVRational{30, 1};
  settings[InputSettingKey::kVideoWidth] = width;
  settings[InputSettingKey::kVideoHeight] = height;
  settings[InputSettingKey::kVideoPixelFormat] = AV_PIX_FMT_UYVY422;
  FFmpegEncoder encoder;
  // Any failure to open becomes -1, which differs from AVERROR(EINVAL), so the answer tells
  // whether the stream or the frame was refused. The frame is made only after a successful open,
  // so the bad stream sizes never get as far as encoding.
  if (encoder.Open(settings)) return -1;
  std::shared_ptr<AVFrame> frame = NewVideoAVFrame(frameWidth, frameHeight, frameFormat, 32);
  frame->pts = 0;
  std::vector<std::shared_ptr<AVPacket>> packets;
  if (ErrorPtr error = encoder.EncodeFrame(frame, packets)) return error->code;
  // Error codes are negative and a count is not, so the two cannot be confused.
  return static_cast<int>(packets.size());
}

// The call is stored rather than run while the table is built, so its work happens inside the loop
// under the trace of its own input.
struct BadInputCase {
  const char* input;
  std::function<int()> call;
  int answer;
};

TEST(AssetModelBadInput, AnsweredWithAFailure) {
  const int kInvalid = AVERROR(EINVAL);
  const BadInputCase cases[] = {
      {"asset seek to stream 5 of two", [] { return SeekAsset(5); }, kInvalid},
      {"asset seek to stream -7", [] { return SeekAsset(-7); }, kInvalid},
      {"playlist of two segments of 1e308 ms, infinite together",
       [] {
         // Each duration is a finite double, but their sum of 2e308 exceeds the largest double,
         // about 1.8e308, and becomes infinite. The check therefore has to cover the total as well
         // as the single segments.
         return ReadPlaylist(
             "{\"EmuVersion\":1,\"playlist\":[{\"url\":\"a.mp4\",\"totalSrcDurationMs\":1e308},"
             "{\"url\":\"b.mp4\",\"totalSrcDurationMs\":1e308}]}");
       },
       -57012302},
      {"playlist of one segment of 1e13 ms, past 64-bit nanoseconds",
       [] {
         // 1e13 ms is 1e19 ns, while a signed 64-bit integer ends near 9.22e18.
         return ReadPlaylist(
             "{\"EmuVersion\":1,\"playlist\":[{\"url\":\"a.mp4\",\"totalSrcDurationMs\":1e13}]}");
       },
       -57012302},
      {"playlist clip time NaN", [] { return MapClipTime(kNaN); }, 0},
      {"10^300 ms to a timestamp", [] { return LaterThanAnHourFrom(1e300); }, 1},
      {"9.3·10^12 ms, just past 2^63 ns, to a timestamp", [] { return LaterThanAnHourFrom(9.3e12); }, 1},
      {"+inf ms to a timestamp", [] { return LaterThanAnHourFrom(std::numeric_limits<double>::infinity()); }, 1},
      {"-10^300 ms to a timestamp", [] { return EarlierThanAnHourBefore(-1e300); }, 1},
      {"NaN ms to a timestamp is none", [] { return MsToTimestamp(kNaN, AVRational{1, 90000}) == AV_NOPTS_VALUE ? 1 : 0; },
       1},
      {"playlist segment time NaN", [] { return MapSegmentTime(kNaN); }, 0},
      {"mixer weight NaN", [] { return Mix(kNaN, {}); }, kInvalid},
      {"mixer weight 1e300, infinite as a float", [] { return Mix(1e300, {}); }, kInvalid},
      {"mixer weights updated to NaN keep the last ones", [] { return Mix(0.5, {kNaN, 1.0}); }, 1},
      {"ProRes stream of 0 x 0", [] { return EncodeProres(0, 0, AV_PIX_FMT_UYVY422, 64, 48); }, -1},
      {"ProRes stream of -64 x 48", [] { return EncodeProres(-64, 48, AV_PIX_FMT_UYVY422, 64, 48); }, -1},
      {"ProRes stream of 100000 x 100000", [] { return EncodeProres(100000, 100000, AV_PIX_FMT_UYVY422, 64, 48); }, -1},
      {"ProRes frame of another format", [] { return EncodeProres(64, 48, AV_PIX_FMT_NV12, 64, 48); }, kInvalid},
      {"ProRes frame of another size", [] { return EncodeProres(64, 48, AV_PIX_FMT_UYVY422, 32, 16); }, kInvalid},
      {"denoiser voice weight NaN", [] { return Denoise(std::numeric_limits<float>::quiet_NaN()); }, kInvalid},
  };
  for (const BadInputCase& c : cases) {
    // The table shares one EXPECT, so the trace is what names the failing input. A mismatch does
    // not stop the remaining cases.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(c.call(), c.answer);
  }
}

}  // namespace
}  // namespace cvn
