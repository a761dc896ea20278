// Feeds a stream of frames, each of one luma value far from the others so
// that no frame averages with another, and records what every call returned.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "sequence_denoise/sequence_denoise.h"

namespace seqdn_test {

// One call: its code and the stream numbers (from 0) of the frames it gave.
struct Call {
  int32_t code;
  std::vector<int> frames;
  bool operator==(const Call& o) const { return code == o.code && frames == o.frames; }
};
std::ostream& operator<<(std::ostream& os, const Call& c);

// `count` frames and then the flush (and one call after it), through a facade
// opened with `compute_type` and window `window`.
std::vector<Call> FeedNumberedFrames(int32_t compute_type, uint32_t window, int count);

}  // namespace seqdn_test
