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
  Bytes stsd;  // the sample description box, header included
};

// Every stream of the file at `path`, in track order; throws when the file
// cannot be read.
std::vector<ElementaryStream> ReadStreams(const std::string& path);

}  // namespace cvn::mp4repair::testing
