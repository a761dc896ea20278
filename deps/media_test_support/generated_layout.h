// Recordings of random camera-like layouts, written by our own MP4 writer
// from elementary streams that ffmpeg encodes once: one or two video tracks
// (H.264 or H.265, with or without B frames, the second of another size),
// AAC, PCM of either byte order or no audio, and any of a timecode, a
// telemetry, a camera-motion, a text and a descriptor track, interleaved in
// chunks of a few samples, of a second or of a size, with the descriptor's
// small sample before or after each chunk; the file in any of the forms of
// FileForm.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "layout_writer.h"

namespace cvn::mp4repair::testing {

enum class VideoCodec { kH264, kH265 };
enum class AudioCodec { kAac, kPcm, kPcmBigEndian, kNone };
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
  // Which of a codec's two encoded lenses its first video track shows (the
  // other lens's file of a recording of one lens a file).
  int lens = 0;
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
  // Pictures coded out of order, with composition offsets.
  bool b_frames = false;
  // The second video track at twice the first's width and height.
  bool second_larger = false;
  bool motion = false;  // a camera-motion track: a packet a sample
  bool text = false;    // a text track: a sample a second
  // Chunks close at this many bytes instead of after `video_chunk` pictures
  // and `audio_chunk` frames; 0: by count.
  int chunk_bytes = 0;
  FileForm form;
  // The reference alone with its index before its media (a copy made fit
  // for streaming).
  bool reference_index_first = false;

  std::string Describe() const;
};

// Layouts each holding one of the forms cameras and tools write beyond the
// drawn ones (whose seeds keep their layouts), the rest drawn as PlanLayout
// draws it; kMixed draws them all.
enum class Family {
  kBFrames,
  kMixedLenses,
  kBigEndianPcm,
  kSilent,
  kMotion,
  kText,
  kWideOffsets,
  kStreamableReference,
  kSpareBoxes,
  kLargeMedia,
  kSecondChunks,
  kSizedChunks,
  kMixed,
};
const char* FamilyName(Family family);
LayoutPlan PlanFamily(Family family, uint32_t seed);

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
