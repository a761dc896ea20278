/*
 * Turns a seed into a plan, the plan into ffmpeg arguments, and those into the reference or
 * original file of a pair. PlanAudioRecording takes its choices from one generator in a fixed
 * order, so adding, removing or moving a draw changes what existing seeds produce. Arguments then
 * builds both files from the same settings, varying the picture source, the sound expressions and
 * the length. Recorded passes the result through the camera relayout when the plan asks for it,
 * and the reference gets its trailer last.
 */
#include "audio_recording.h"

#include <random>
#include <sstream>

#include "camera_relayout.h"
#include "recordings.h"
#include "test_media.h"

namespace cvn::mp4repair::testing {

namespace {

// Choices are equally likely by position, so a repeated entry weighs more: 48000 listed twice
// among five rates is drawn two times in five. The result refers into the array, which must
// outlive its use.
template <typename T, size_t N>
const T& Pick(std::mt19937& random, const T (&choices)[N]) {
  return choices[std::uniform_int_distribution<size_t>(0, N - 1)(random)];
}

bool Chance(std::mt19937& random, double p) {
  return std::uniform_real_distribution<double>(0, 1)(random) < p;
}

const char* ContentName(AudioContent content) {
  switch (content) {
    case AudioContent::kNoise: return "noise";
    case AudioContent::kSpeech: return "speech";
    case AudioContent::kTransients: return "transients";
    case AudioContent::kNearSilence: return "near-silence";
    case AudioContent::kSilence: return "silence";
    case AudioContent::kRumble: return "rumble";
  }
  return "";
}

// The layout must have as many channels as AudioSource writes expressions. The plans draw 1, 2, 4
// or 6 channels, so a new count needs its own case here.
const char* Layout(int channels) {
  switch (channels) {
    case 1: return "mono";
    case 2: return "stereo";
    case 4: return "4.0";
    case 6: return "5.1";
  }
  return "stereo";
}

// Noise whose generator state starts from `key`, so that channels and the
// two files of a pair differ.
std::string Noise(double amplitude, uint32_t key) {
  // At sample 0, st() puts the key into variable 0, which random(0) uses as its state; multiplying
  // by 0 keeps the key itself out of the sound. 2*random(0)-1 then spreads the values from -1 to 1
  // before scaling.
  std::ostringstream e;
  e << "if(eq(n,0),st(0," << key << ")*0,0)+" << amplitude << "*(2*random(0)-1)";
  return e.str();
}

// One channel's expression; `variant` 0 for the reference, 1 for the original.
std::string Expression(AudioContent content, int channel, int variant, uint32_t seed) {
  // Channel 1 of the original under seed 1003 gets 1 + 7919 + 104729 + 3 = 112652. With at most
  // six channels and a seed part below 1000, no two channel and variant pairs of a seed share a
  // key. Seeds that differ by a multiple of 1000 do share keys.
  const uint32_t key = 1 + uint32_t(channel) * 7919u + uint32_t(variant) * 104729u + seed % 1000u;
  std::ostringstream e;
  switch (content) {
    case AudioContent::kNoise: return Noise(0.3, key);
    case AudioContent::kNearSilence: return Noise(0.0005, key);
    case AudioContent::kSilence: return "0";
    case AudioContent::kRumble: return Noise(0.9, key);
    case AudioContent::kSpeech: {
      // Channel 1 of the original gets 140 + 60 + 30 = 230 Hz. The tone wavers in pitch and swells
      // a few times a second, with a weaker part at three times its frequency; the peaks add up to
      // at most 0.65, so nothing clips.
      const int f = 140 + 60 * channel + 30 * variant;
      e << "0.5*sin(2*PI*" << f << "*t+2*sin(2*PI*4*t))*pow(0.5+0.5*sin(2*PI*" << 3 + channel
        << "*t),2)+0.15*sin(2*PI*" << 3 * f << "*t)*(0.5+0.5*sin(2*PI*5*t))";
      return e.str();
    }
    case AudioContent::kTransients:
      // A 4 ms burst every 200 ms over a faint tone. The offset moves the bursts apart: channel 1
      // of the original has 0.05 + 0.03 = 0.08, so its first burst comes at 0.12 s.
      e << "if(lt(mod(t+" << 0.05 * channel + 0.03 * variant
        << ",0.2),0.004),0.9*sin(2*PI*2500*t),0.02*sin(2*PI*300*t))";
      return e.str();
  }
  return "0";
}

std::string AudioSource(const AudioTrackDraw& track, int variant, uint32_t seed, double seconds) {
  std::ostringstream s;
  // The double quotes are for the shell; the single quotes keep the commas inside the expressions
  // from being read as filter separators. The bars part the channels.
  s << "-f lavfi -i \"aevalsrc=exprs='";
  for (int c = 0; c < track.channels; ++c) {
    if (c > 0) s << "|";
    s << Expression(track.content, c, variant, seed);
  }
  s << "':c=" << Layout(track.channels) << ":s=" << track.rate << ":d=" << seconds;
  // Appended inside the shell quotes as further filters of the same graph; two in a row cut the
  // noise above 120 Hz more steeply than one.
  if (track.content == AudioContent::kRumble) s << ",lowpass=f=120,lowpass=f=120";
  s << "\" ";
  return s.str();
}

AudioTrackDraw DrawAac(std::mt19937& random, int channels) {
  AudioTrackDraw track;
  track.channels = channels;
  static const int kRates[] = {48000, 48000, 44100, 32000, 16000};
  track.rate = Pick(random, kRates);
  static const int kBitrates[] = {64000, 96000, 128000, 192000, 256000, 320000};
  track.bitrate = Pick(random, kBitrates);
  static const AudioContent kContents[] = {AudioContent::kNoise,       AudioContent::kSpeech,
                                           AudioContent::kSpeech,      AudioContent::kTransients,
                                           AudioContent::kNearSilence, AudioContent::kSilence,
                                           AudioContent::kRumble};
  track.content = Pick(random, kContents);
  std::ostringstream o;
  static const char* kProfiles[] = {"aac_low", "aac_low", "aac_low", "aac_main", "aac_ltp"};
  const std::string profile = Pick(random, kProfiles);
  // The stream index is not known here, so the options keep "%d" until ForStream fills it in.
  o << "-profile:a:%d " << profile;
  // Prediction and LTP are switched on only with their own profile. Chance is evaluated only when
  // the profile matches, so the profile also decides how many draws are used up.
  if (profile == "aac_main" && Chance(random, 0.6)) o << " -aac_pred:a:%d 1";
  if (profile == "aac_ltp" && Chance(random, 0.8)) o << " -aac_ltp:a:%d 1";
  static const char* kCoders[] = {"twoloop", "twoloop", "fast"};
  o << " -aac_coder:a:%d " << Pick(random, kCoders);
  for (const char* tool : {"aac_pns", "aac_is", "aac_tns", "aac_ms"}) {
    // Each tool keeps the encoder's default in 60% of the draws and is forced on or off in 20%
    // each.
    if (Chance(random, 0.4)) o << " -" << tool << ":a:%d " << (Chance(random, 0.5) ? 1 : 0);
  }
  if (channels > 2 && Chance(random, 0.25)) o << " -aac_pce:a:%d 1";
  track.options = o.str();
  return track;
}

AudioTrackDraw DrawPcm(std::mt19937& random, int channels) {
  AudioTrackDraw track;
  static const char* kEncoders[] = {"pcm_s16le", "pcm_s16be", "pcm_s24le", "pcm_s24be",
                                    "pcm_f32le"};
  track.encoder = Pick(random, kEncoders);
  track.channels = channels;
  static const int kRates[] = {48000, 48000, 44100, 32000, 16000};
  track.rate = Pick(random, kRates);
  static const AudioContent kContents[] = {AudioContent::kNoise, AudioContent::kSpeech,
                                           AudioContent::kNearSilence, AudioContent::kSilence};
  track.content = Pick(random, kContents);
  return track;
}

// `options` with every "%d" replaced by the stream index.
std::string ForStream(const std::string& options, int index) {
  std::string out;
  for (size_t i = 0; i < options.size(); ++i) {
    // At the last character compare sees just that one character, so it cannot match or run past
    // the end. The extra increment skips the "d": with index 1, "-profile:a:%d" becomes
    // "-profile:a:1".
    if (options.compare(i, 2, "%d") == 0) {
      out += std::to_string(index);
      ++i;
    } else {
      out += options[i];
    }
  }
  return out;
}

}  // namespace

AudioRecordingPlan PlanAudioRecording(uint32_t seed) {
  // The product wraps at 32 bits, and as the factor is odd, different seeds still start the
  // generator differently.
  std::mt19937 random(seed * 2654435761u + 12345u);
  AudioRecordingPlan plan;
  plan.seed = seed;
  // 55% of the plans have one AAC track, 20% an AAC pair, 20% one PCM track and 5% a PCM pair.
  const double kind = std::uniform_real_distribution<double>(0, 1)(random);
  if (kind < 0.55) {
    static const int kChannels[] = {1, 2, 2, 2, 4, 6};
    plan.tracks.push_back(DrawAac(random, Pick(random, kChannels)));
  } else if (kind < 0.75) {
    // Stereo beside four-channel ambisonic sound, as 360 cameras record.
    plan.tracks.push_back(DrawAac(random, 2));
    plan.tracks.push_back(DrawAac(random, 4));
    // The second track's own rate is still drawn, then replaced so that both tracks run at one
    // rate.
    plan.tracks[1].rate = plan.tracks[0].rate;
  } else if (kind < 0.95) {
    static const int kChannels[] = {1, 2, 2, 4};
    plan.tracks.push_back(DrawPcm(random, Pick(random, kChannels)));
  } else {
    plan.tracks.push_back(DrawPcm(random, 2));
    plan.tracks.push_back(DrawPcm(random, 4));
  }
  // The first track answers for all, since no branch above mixes AAC with PCM. PCM plans go into
  // MOV without using up a draw.
  const bool pcm = plan.tracks[0].Pcm();
  plan.container = pcm || Chance(random, 0.4) ? "mov" : "mp4";
  plan.video = Chance(random, 0.7) ? "h264" : "hevc";
  static const int kRates[][2] = {{25, 1}, {30, 1}, {30000, 1001}, {50, 1}};
  const auto& fps = Pick(random, kRates);
  plan.fps_num = fps[0];
  plan.fps_den = fps[1];
  static const char* kMux[] = {"",
                               "-max_interleave_delta 0",
                               "-chunk_duration 500000",
                               "-chunk_duration 1000000",
                               "-chunk_size 65536",
                               "-max_interleave_delta 200000 -chunk_duration 250000"};
  plan.mux = Pick(random, kMux);
  plan.faststart_reference = Chance(random, 0.3);
  // The reference lasts 1.0 to 1.5 s and the original 1.5 to 3.0 s, so the reference is never the
  // longer one.
  plan.reference_seconds = 1.0 + 0.1 * std::uniform_int_distribution<int>(0, 5)(random);
  plan.original_seconds = 1.5 + 0.1 * std::uniform_int_distribution<int>(0, 15)(random);
  if (seed >= kCameraSeeds) {
    // AAC in MP4, laid out anew as cameras write.
    for (AudioTrackDraw& track : plan.tracks) {
      // Only the channel count survives from a PCM draw; rate, content and options are drawn
      // afresh, which is why the pair's rates are matched again below.
      if (track.Pcm()) track = DrawAac(random, track.channels);
    }
    if (plan.tracks.size() == 2) plan.tracks[1].rate = plan.tracks[0].rate;
    static const int kFrames[] = {1, 1, 2, 4, 8};
    plan.camera_frames_per_chunk = Pick(random, kFrames);
    plan.container = "mp4";
    // The relayout sets the chunks itself, so the muxer options are dropped.
    plan.mux.clear();
    plan.faststart_reference = false;
  }
  return plan;
}

std::string AudioRecordingPlan::Describe() const {
  std::ostringstream d;
  d << "seed " << seed << ": " << container << " " << video << " " << fps_num << "/" << fps_den
    << " fps, " << original_seconds << " s (reference " << reference_seconds << " s"
    << (faststart_reference ? ", index first" : "") << ")";
  if (!mux.empty()) d << ", mux " << mux;
  if (camera_frames_per_chunk > 0) {
    d << ", camera layout of " << camera_frames_per_chunk << " sound frames a chunk";
  }
  for (size_t i = 0; i < tracks.size(); ++i) {
    const AudioTrackDraw& t = tracks[i];
    d << "\n  audio " << i << ": " << t.encoder << " " << t.channels << " ch " << t.rate << " Hz "
      << ContentName(t.content);
    if (!t.Pcm()) d << " " << t.bitrate / 1000 << "k " << ForStream(t.options, int(i));
  }
  return d.str();
}

std::string AudioRecordingPlan::Arguments(bool reference) const {
  const int variant = reference ? 0 : 1;
  const double seconds = reference ? reference_seconds : original_seconds;
  std::ostringstream a;
  a << "-f lavfi -i " << (reference ? "testsrc" : "testsrc2") << "=size=128x96:rate=" << fps_num
    << "/" << fps_den << " ";
  for (const AudioTrackDraw& t : tracks) a << AudioSource(t, variant, seed, seconds);
  // Standing after the inputs, -t limits the output; the picture source has no end of its own.
  a << "-t " << seconds << " -map 0:v ";
  // Input 0 is the picture source, so track i comes from input i + 1.
  for (size_t i = 0; i < tracks.size(); ++i) a << "-map " << i + 1 << ":a ";
  a << "-pix_fmt yuv420p ";
  if (video == "h264") {
    // B-frames depend on the seed directly, not on a draw, so both files of a pair agree: seed 6
    // gets two, seed 7 none.
    a << "-c:v libx264 -preset veryfast -g 25 -bf " << (seed % 3 == 0 ? 2 : 0) << " ";
  } else {
    a << "-c:v libx265 -preset ultrafast -x265-params log-level=error:keyint=25 -tag:v hvc1 ";
  }
  for (size_t i = 0; i < tracks.size(); ++i) {
    const AudioTrackDraw& t = tracks[i];
    a << "-c:a:" << i << " " << t.encoder << " ";
    if (!t.Pcm()) a << "-b:a:" << i << " " << t.bitrate << " " << ForStream(t.options, int(i)) << " ";
  }
  a << "-strict -2 " << mux;
  if (reference && faststart_reference) a << " -movflags +faststart";
  return a.str();
}

namespace {

std::string Recorded(const AudioRecordingPlan& plan, bool reference) {
  const std::string muxed = Media(plan.Arguments(reference), plan.container);
  if (plan.camera_frames_per_chunk <= 0) return muxed;
  const CameraChunking chunking{plan.fps_num, plan.fps_den, plan.camera_frames_per_chunk};
  // The tag carries the chunk length, so different lengths made from one muxed file stay apart.
  // The lambda refers to the local chunking and must not outlive this call.
  return Derived(muxed, "camera" + std::to_string(plan.camera_frames_per_chunk),
                 [&chunking](const std::string& path) { RelayoutAsCamera(path, chunking); });
}

}  // namespace

std::string AudioReference(const AudioRecordingPlan& plan) {
  // The trailer goes on after any relayout, which therefore works on a file without one.
  return Derived(Recorded(plan, true), "trailer", AppendTrailer);
}

std::string AudioOriginal(const AudioRecordingPlan& plan) { return Recorded(plan, false); }

}  // namespace cvn::mp4repair::testing
