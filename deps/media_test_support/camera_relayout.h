// An ffmpeg-made recording laid out anew by our own writer as cameras write
// theirs: each picture in a chunk of its own, followed by the sound frames
// that play during it, in chunks of a given number of frames per track.
#pragma once

#include <string>

namespace cvn::mp4repair::testing {

struct CameraChunking {
  int fps_num = 25;
  int fps_den = 1;
  // Sound frames per chunk: 1 (a chunk each) or more, cut where a picture
  // comes between.
  int frames_per_chunk = 1;
};

// Rewrites the file at `path` (H.264 or H.265 and AAC tracks) in place.
void RelayoutAsCamera(const std::string& path, const CameraChunking& chunking);

}  // namespace cvn::mp4repair::testing
