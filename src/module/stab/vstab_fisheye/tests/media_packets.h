// A file's packets of one kind as FFmpeg's demuxer reads them, to compare
// the sound and the picture timing of a stabilised file with its source's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vstab_fisheye::testing {

struct MediaPacket {
  double pts = 0;  // seconds, as the demuxer presents them (edit lists applied)
  double duration = 0;
  std::string bytes;
};

// In file order; empty when the file or the stream is missing.
std::vector<MediaPacket> AudioPackets(const std::string& path);
// The pictures' presentation times in seconds, in increasing order.
std::vector<double> PictureTimes(const std::string& path);
// What ffmpeg prints decoding the whole file with errors made fatal; empty
// for a file that plays cleanly, "exit N" when it ends with N.
std::string DecodeErrors(const std::string& path);

}  // namespace vstab_fisheye::testing
