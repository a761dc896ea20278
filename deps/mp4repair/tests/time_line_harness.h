// The time line tests' recordings and their oracle: recordings of the shapes
// users bring made with the ffmpeg tool or our camera writer, their index
// lost and stretches of their media data zeroed, repaired by the engine, and
// every packet that survived the zeros compared with the original's time.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "camera_recording.h"

namespace cvn::mp4repair::timeline {

constexpr int64_t kKiB = 1024;
constexpr int64_t kMiB = 1024 * kKiB;

// A zeroed stretch at a share of the media data, or at a file offset.
struct Hole {
  double share = -1;
  int64_t at = -1;
  int64_t bytes = 0;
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
};

// The reference (2 seconds of other pictures and sound, a metadata trailer
// after it) or the original of an ffmpeg-made shape; `lens` 1 is the second
// lens of a pair, its pictures mirrored and its sound of another pitch.
std::string FfmpegRecording(const Shape& shape, bool reference, int lens = 0);
std::string ReferenceOf(const Shape& shape, int lens = 0);
std::string OriginalOf(const Shape& shape, int lens = 0);

// The original without its index, its holes zeroed: the zeroed ranges.
std::vector<std::pair<int64_t, int64_t>> Damage(const std::string& original, const std::vector<Hole>& holes,
                                                const std::string& damaged);

// Per stream of the original, how many of the packets the zeros left whole
// came back, and how many of those at their original time.
struct Timing {
  size_t survived = 0;
  size_t found = 0;
  size_t on_time = 0;
  size_t off = 0;
  std::string first_off;  // the first packets off their time
};

// The streams' timings: every surviving packet of the original found in the
// repaired file in order by its bytes, on time when its presentation time
// lies where the original's does (the first packet found sets the start).
// `times` gets the repaired times of the surviving pictures (from the start)
// by their original times in milliseconds.
std::map<int, Timing> Timings(const std::string& original, const std::string& repaired,
                              const std::vector<std::pair<int64_t, int64_t>>& zeroed,
                              std::map<int64_t, double>* times = nullptr);

// The streams of pictures and sound, whose times are checked (a descriptor's
// samples take the times of what they describe, timecode and telemetry one
// sample a second or in all).
std::set<int> PicturesAndSound(const std::string& path);

// The engine's repair of `damaged` with `reference`, into a scratch file
// named after `stem`; throws where it fails.
std::string Repair(const std::string& reference, const std::string& damaged, const std::string& stem);

// A stream's figures as the failure message and the test's log show them.
std::string Figures(const std::map<int, Timing>& timings);

// A camera layout of the pictures' encoder settings, size and length.
testing::CameraLayout Camera(const char* name, const char* video, const char* size, int seconds);

// Encoder settings of the shapes.
extern const char* const kBframes;
extern const char* const kCameraRate8;
extern const char* const kKeys10;
extern const char* const kLensRate16;
extern const char* const kAdaptiveBframes;
extern const char* const kLensRate16Hevc;

}  // namespace cvn::mp4repair::timeline
