// Recording pairs drawn from a seed with the sound cameras record: AAC of
// the LC, Main or LTP profile with the encoder's coding tools on or off, or
// raw PCM of several sample formats, one to six channels, one track or a
// stereo track beside a four-channel one; H.264 or H.265 pictures; muxed by
// ffmpeg into MP4 or MOV with its interleaving and chunking options, or laid
// out anew as cameras chunk their pictures and sound. Both
// files of a pair share their settings; the reference is shorter and holds
// other content.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cvn::mp4repair::testing {

enum class AudioContent { kNoise, kSpeech, kTransients, kNearSilence, kSilence, kRumble };

struct AudioTrackDraw {
  // ffmpeg's encoder name: "aac" or one of the "pcm_*" encoders.
  std::string encoder = "aac";
  // AAC: profile and coding-tool options ("-profile:a aac_low -aac_pns 0 …").
  std::string options;
  int channels = 2;
  int rate = 48000;
  int bitrate = 128000;  // AAC only
  AudioContent content = AudioContent::kSpeech;

  bool Pcm() const { return encoder.rfind("pcm_", 0) == 0; }
};

struct AudioRecordingPlan {
  uint32_t seed = 0;
  std::string container = "mp4";  // or "mov"
  std::string video = "h264";     // or "hevc"
  int fps_num = 25;
  int fps_den = 1;
  std::vector<AudioTrackDraw> tracks;
  // Muxer options for both files (interleaving, chunking).
  std::string mux;
  // The reference alone has its index before its media.
  bool faststart_reference = false;
  double reference_seconds = 1.0;
  double original_seconds = 2.0;
  // Above 0: laid out anew by our own writer as cameras write, a chunk per
  // picture and chunks of this many sound frames beside them.
  int camera_frames_per_chunk = 0;

  std::string Describe() const;
  // The ffmpeg arguments before the output file.
  std::string Arguments(bool reference) const;
};

// Seeds from this one on draw recordings laid out as cameras write; those
// below, recordings as ffmpeg muxes them.
constexpr uint32_t kCameraSeeds = 1000;
AudioRecordingPlan PlanAudioRecording(uint32_t seed);

// The pair's files, encoded once and shared between runs; the reference
// carries a metadata trailer as the cameras' files do.
std::string AudioReference(const AudioRecordingPlan& plan);
std::string AudioOriginal(const AudioRecordingPlan& plan);

}  // namespace cvn::mp4repair::testing
