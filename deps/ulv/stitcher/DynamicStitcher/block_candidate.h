// Records shared by the block matcher and the dynamic stitcher.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace cvn::dynamic_stitcher {

// One displacement candidate of a block row: a rectangle of the left belt and
// its flow to the right belt, in belt pixels.
struct BlockCandidate {
  int32_t x = 0, y = 0, width = 0, height = 0;
  float dx = 0, dy = 0;
  float matchScore = 0;
  float rankScore = 0;
};

// Highest rankScore first; equal scores keep their order.
inline void sortByRank(std::vector<BlockCandidate>& v) {
  std::stable_sort(v.begin(), v.end(), [](const BlockCandidate& a, const BlockCandidate& b) {
    return a.rankScore > b.rankScore;
  });
}

}  // namespace cvn::dynamic_stitcher
