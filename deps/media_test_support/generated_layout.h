// Recordings of random camera-like layouts, written by our own MP4 writer
// from elementary streams that ffmpeg encodes once: one or two video tracks
// (H.264 or H.265), AAC or PCM audio, and any of a timecode, a telemetry and
// a descriptor track, interleaved in chunks of one or more samples with the
// descriptor's small sample before or after each chunk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "layout_writer.h"

namespace cvn::mp4repair::testing {

enum class VideoCodec { kH264, kH265 };
enum class AudioCodec { kAac, kPcm };
enum class Descriptor {
  kNone,
  // Sizes listed: two large samples open the media data, before the first
  // chunk; then 16 bytes beside every other chunk, each giving the size of
  // the chunk it describes.
  kListed,
  kConstant,
};
enum class Delta { kZero, kTimed, kConstant };

struct LayoutPlan {
  uint32_t seed = 0;
  std::vector<VideoCodec> videos;
  AudioCodec audio = AudioCodec::kAac;
  // The AAC configuration carries three zero bytes after the two that matter.
  bool padded_audio_config = false;
  bool timecode = false;
  bool timecode_first = false;  // else after the first chunk
  bool telemetry = false;
  int telemetry_readings = 200;  // per motion stream and second
  Descriptor descriptor = Descriptor::kNone;
  std::string descriptor_fourcc = "fdsc";
  int descriptor_size = 16;       // of kConstant
  bool descriptor_after = false;  // else before each chunk
  bool descriptor_counter = false;  // begins with a running count (kConstant)
  Delta descriptor_delta = Delta::kZero;
  int video_chunk = 1;  // pictures per chunk
  int audio_chunk = 1;  // the most AAC frames per chunk
  uint32_t video_timescale = 90000;
  uint32_t picture_ticks = 3600;
  bool vendor_boxes = false;

  std::string Describe() const;
};

// The layout drawn from `seed`.
LayoutPlan PlanLayout(uint32_t seed);
// The layout of the action cameras' recordings: H.264 at 29.97 pictures a
// second, AAC with a padded configuration, a timecode, telemetry and a
// descriptor track of listed sizes whose 16-byte samples precede every other
// sample, one sample per chunk, vendor boxes in the user data.
LayoutPlan CameraPlan();

// Pictures of the encoded streams a file holds; a reference is recorded
// apart from the original, with other pictures and sound.
struct Span {
  int first = 0;
  int count = 0;
  bool reference = false;
};
constexpr Span kOriginalSpan{0, 75, false};
constexpr Span kReferenceSpan{0, 45, true};

// The plan laid out over the span; the writer holds the file and its tables.
LayoutWriter WriteLayout(const LayoutPlan& plan, Span span);
// The same written to a file of the test tree named after `name` and the
// process.
std::string LayoutFile(const LayoutPlan& plan, Span span, const std::string& name);

}  // namespace cvn::mp4repair::testing
