// The time line tests' recordings and their oracle: recordings of the shapes
// users bring made with the ffmpeg tool or our camera writer, their index
// lost and stretches of their media data zeroed (or overwritten with random
// bytes), repaired by the engine, and every packet that survived the damage
// compared with the original's time.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "camera_recording.h"
#include "picture_time_line.h"

namespace cvn::mp4repair::timeline {

constexpr int64_t kKiB = 1024;
constexpr int64_t kMiB = 1024 * kKiB;

// A zeroed stretch at a share of the media data, or at a file offset; with
// `random`, its bytes overwritten with random ones (a card's sectors
// written over) instead.
struct Hole {
  double share = -1;
  int64_t at = -1;
  int64_t bytes = 0;
  bool random = false;
};

// How a shape's pair of recordings is made.
enum class Maker { kFfmpeg, kCamera };

struct Shape {
  const char* name;
  Maker maker;
  // kFfmpeg: the video encoder's settings, the pictures' size and the
  // original's length; kCamera: the layout.
  const char* video = "";
  const char* size = "";
  int seconds = 0;
  testing::CameraLayout camera{};
  std::vector<Hole> holes;
  int lens = 0;  // kFfmpeg: 1 for the second lens file of a pair
};

// A shape as a test's name shows it.
void PrintTo(const Shape& shape, std::ostream* out);

// The reference (2 seconds of other pictures and sound, a metadata trailer
// after it) or the original of an ffmpeg-made shape; `lens` 1 is the second
// lens of a pair, its pictures mirrored and its sound of another pitch.
std::string FfmpegRecording(const Shape& shape, bool reference, int lens = 0);
std::string ReferenceOf(const Shape& shape, int lens = 0);
std::string OriginalOf(const Shape& shape, int lens = 0);

// Where the media data of a file's bytes begins and ends; -1 without any.
std::pair<int64_t, int64_t> MediaData(const std::vector<uint8_t>& bytes);

// The original without its index, its holes zeroed (or overwritten): the
// damaged ranges. Random bytes are seeded by where they stand.
std::vector<std::pair<int64_t, int64_t>> Damage(const std::string& original, const std::vector<Hole>& holes,
                                                const std::string& damaged);

// One file of a recording: the original, its repair and the ranges of the
// original the damage took.
struct RepairedFile {
  std::string original;
  std::string repaired;
  std::vector<std::pair<int64_t, int64_t>> zeroed;
};

// Per timed stream of the original (pictures, sound, timecode, telemetry; a
// descriptor's samples take the times of what they describe), how many of the
// packets the damage left whole came back, how many of those at their
// original time, and how many moved as far as the recording's pictures did.
struct Timing {
  std::string name;  // "stream 1", or "lens 1 stream 1" in a recording of two files
  bool pictures = false;
  bool sound = false;
  size_t survived = 0;
  size_t found = 0;
  size_t on_time = 0;
  size_t on_shift = 0;
  size_t off = 0;
  std::string first_off;  // the first packets off their time

  bool AllOnTime() const { return found == survived && on_time == found; }
};

// A recording's timing after its repair. A packet is on time at its
// original time. `shift` is the move most of the first file's pictures
// share: where damage took the start and the recording started again
// earlier than it did, every track moved by it alike (MovedAlike). Sound is
// out of step where it moved
// otherwise than the pictures recorded beside it (in its file, between the
// same zeroed ranges) by one of its frames or more, and a track moved against
// another where a picture, timecode or telemetry track did. A sound of
// frames moves by whole frames, its pictures by whole pictures: where a
// stretch's count is off, sound that moved within a frame of its pictures'
// move stands beside them as near as its frames can.
//
// A packet of the repair is foreign where it is not one of the original's
// (at the bytes the repair keeps where they were, of its length, in its
// stream) whose first bytes the damage left, and whose last bytes too, or
// zeros took (a writer may pad a picture with zeros): bytes of the damage,
// or a sample the damage cut, taken as a sample. PCM, which a repair may cut
// at any frame, is not looked at.
struct RecordingTiming {
  std::vector<Timing> streams;
  double shift = 0;
  bool sound_out_of_step = false;
  bool sound_within_a_frame = false;  // off its pictures' move, but by less than a frame
  bool track_moved = false;
  std::string steps;  // the first packets out of step
  size_t foreign = 0;
  std::string first_foreign;

  bool AllOnTime() const;
  // Every surviving packet found, each moved by `shift`, and none out of
  // step or moved against another track.
  bool MovedAlike() const;
};

// Every surviving packet of each original found in its repair where its
// bytes are, and timed as above.
RecordingTiming TimeRecording(const std::vector<RepairedFile>& files);

// The engine's repair of `damaged` with `reference`, into a scratch file
// named after `stem`; throws where it fails. `other_lens`: the pictures of
// the unit's other lens, which the repair job gives a lens file whose own
// clocks left its count open; `counted`, where given, takes the engine's
// count.
std::string Repair(const std::string& reference, const std::string& damaged, const std::string& stem,
                   std::optional<int64_t> other_lens = std::nullopt, PictureTimeLine* counted = nullptr);

// The figures as the failure message and the test's log show them.
std::string Figures(const RecordingTiming& timing);

// A camera layout of the pictures' encoder settings, size and length.
testing::CameraLayout Camera(const char* name, const char* video, const char* size, int seconds);
// An action camera's recording: H.264, AAC, a timecode and a telemetry track,
// about 4 MB in 8 s, a key picture a second.
testing::CameraLayout ActionCameraLayout();

// Encoder settings of the shapes.
extern const char* const kBframes;
extern const char* const kCameraRate8;
extern const char* const kKeys10;
extern const char* const kLensRate16;
extern const char* const kAdaptiveBframes;
extern const char* const kKeys60;
extern const char* const kLensRate16Hevc;

}  // namespace cvn::mp4repair::timeline
