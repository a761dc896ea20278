/*
 * Picks a range of levels and a patch size: the frame's size, the patch and an optional limit set
 * the coarsest level, capped at 9.
 */
#include "dis_flow/level_choice.h"

#include <algorithm>
#include <cmath>

namespace ulv::flow {

LevelChoice chooseLevels(int rows, int cols, int patch, int finest, int limit) {
  LevelChoice choice;
  choice.patch = patch;
  choice.finest = finest;
  const int shortSide = std::min(rows, cols) / patch;
  const int a = shortSide < 1 ? -1 : static_cast<int>(std::floor(std::log(shortSide) / std::log(2.0)));
  const int b = static_cast<int>(
      std::log(static_cast<double>(std::max(rows, cols)) / (4.0 * patch)) / std::log(2.0) + 0.5);
  int coarsest = std::min(a, b);
  if (limit >= 0 && limit < coarsest) coarsest = limit;
  if (coarsest < 0) {
    choice.valid = false;
    return choice;
  }
  // The requested finest level is out of reach, so patch and levels follow from the width. Without
  // a limit, 320 x 240 with patch 8 and finest 4 first gives coarsest 3, then patch 12 and levels
  // 3 down to 0.
  if (coarsest < finest) {
    const float width2 = 2.0f * static_cast<float>(cols);
    if (finest == 3 || finest == 4) {
      choice.patch = 12;
      coarsest = std::max(0, static_cast<int>(std::floor(std::log2(width2 / 60.0f))));
      choice.finest = std::max(coarsest - (finest == 3 ? 4 : 5), 0);
    } else {
      choice.patch = 8;
      coarsest = std::max(0, static_cast<int>(std::floor(std::log2(width2 / 40.0f))));
      choice.finest = std::max(coarsest - 2, 0);
    }
  }
  choice.coarsest = std::min(coarsest, 9);
  choice.finest = std::min(choice.finest, choice.coarsest);
  return choice;
}

}  // namespace ulv::flow
