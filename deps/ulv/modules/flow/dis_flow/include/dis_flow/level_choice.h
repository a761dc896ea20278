// The pyramid range of a dense inverse search for an image size.
#pragma once

namespace ulv::flow {

struct LevelChoice {
  int coarsest = 0;
  int finest = 0;
  int patch = 8;
  bool valid = true;  // false: the image is too small for one patch
};

// limit < 0: no cap. Coarser than 9 is capped at 9, the last refinement level.
LevelChoice chooseLevels(int rows, int cols, int patch, int finest, int limit);

}  // namespace ulv::flow
