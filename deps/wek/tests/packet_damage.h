// Damaged copies of ffmpeg-made files, as a repair hands them on: packets
// the container still lists whose bytes are zeroed, so their decoder
// refuses them.
#pragma once

#include <string>
#include <vector>

namespace wek::testing {

// A copy of `source` with the bytes of the packets at `indices` (in file
// order) of one stream ("v:0", "a:0") zeroed. Made once and reused.
std::string WithZeroedPackets(const std::string& source, const std::string& stream, const std::vector<int>& indices);

// A copy with every packet of the stream zeroed.
std::string WithZeroedStream(const std::string& source, const std::string& stream);

// A copy with the packets that overlap `bytes` bytes from `fraction` of the
// file zeroed, whole (the container's boxes outside the media data kept).
std::string WithZeroedStretch(const std::string& source, double fraction, int bytes);

// The byte range [pos, pos + size) of every packet of a stream, file order.
struct PacketSpan {
  long long pos = 0;
  int size = 0;
};
std::vector<PacketSpan> Packets(const std::string& path, const std::string& stream);

}  // namespace wek::testing
