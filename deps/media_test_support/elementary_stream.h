// The packets and sample description of each stream of an ffmpeg-made file:
// the elementary streams our own MP4 writers lay out anew.
#pragma once

#include <string>
#include <vector>

#include "box_bytes.h"

namespace cvn::mp4repair::testing {

struct ElementaryStream {
  std::vector<Bytes> packets;
  std::vector<bool> keys;
  // Per packet, the pictures it is shown after it is decoded (B frames
  // make them more than 0).
  std::vector<int32_t> delays;
  Bytes stsd;  // the sample description box, header included
};

// Every stream of the file at `path`, in track order; throws when the file
// cannot be read.
std::vector<ElementaryStream> ReadStreams(const std::string& path);

}  // namespace cvn::mp4repair::testing
