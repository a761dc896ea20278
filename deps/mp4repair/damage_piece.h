// A found sample, or a found run of a constant-size track's samples, as the
// time line across damage sees it: where it lies in the found media data and
// when it is decoded.
#pragma once

#include <cstdint>

namespace cvn::mp4repair {

struct DamagePiece {
  size_t track = 0;
  int64_t offset = 0;
  int64_t length = 0;
  int64_t first = 0;    // index of its first sample in the track
  int64_t samples = 0;
  int64_t start = 0;    // decoding time of its first sample, track ticks
  int64_t duration = 0;
  // Zeros within a piece of PCM follow it, or precede it: silence, unless
  // the pictures' numbers say pictures were lost.
  bool silence_follows = false;
  bool silence_precedes = false;

  int64_t End() const { return offset + length; }
};

}  // namespace cvn::mp4repair
