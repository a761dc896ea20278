// Recordings laid out the way cameras write them, made by our own MP4 writer
// from ffmpeg-encoded streams: beside the video and the AAC audio a timecode
// track of one sample, a telemetry track of key-length-value records (one
// sample a second) and a descriptor track whose constant-size samples stand
// directly before (or after) every video and audio sample; or two video tracks
// of one encoder (two lenses) in chunks of several pictures.
#pragma once

#include <string>

namespace cvn::mp4repair::testing {

struct CameraLayout {
  const char* name;
  const char* video;  // ffmpeg encoder arguments of every video track
  // Bytes of every descriptor sample; 0: no descriptor track.
  int descriptor_size = 16;
  // The descriptor follows its sample instead of preceding it.
  bool descriptor_after = false;
  // The descriptor begins with a running sample counter instead of a tag.
  bool descriptor_counter = false;
  bool telemetry = true;
  bool timecode = true;
  int video_tracks = 1;
  // Pictures per video chunk (audio frames are chunked to match).
  int video_chunk = 1;
  // The pictures' size and the original's length in seconds.
  const char* size = "160x120";
  int seconds = 5;
};

// The reference: 2 seconds with a version-3 trailer appended.
std::string CameraReference(const CameraLayout& layout);
// The original: `seconds` of other pictures and sound, index last.
std::string CameraOriginal(const CameraLayout& layout);

}  // namespace cvn::mp4repair::testing
