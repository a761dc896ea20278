// One block's motion: the displacement from the block in the first frame to
// its best match in the second, in 1/pel pixels (positive right and down), and
// the cost of that match without penalties.
#pragma once

#include <cstdint>

namespace ulv::block_flow {

struct BlockVector {
  int32_t x = 0;
  int32_t y = 0;
  int32_t sad = 0;
};

inline bool operator==(const BlockVector& a, const BlockVector& b) {
  return a.x == b.x && a.y == b.y && a.sad == b.sad;
}

}  // namespace ulv::block_flow
