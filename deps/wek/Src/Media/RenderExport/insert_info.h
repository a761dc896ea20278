// The frame insert, freeze and repeat counts of a unit and of its copies;
// -1 means none.
#pragma once

#include <cstdint>

namespace wek {

struct InsertInfo {
  int32_t freezeNum = -1;
  int32_t frameInsertNum = -1;
  int32_t repeatNum = -1;
};

// Motion-blur mark of an input unit: its blend ratio 1/(k+1) at position k
// of its discard group; the target's output is the blended frame.
struct MotionBlur {
  double ratio = 1.0;
  bool isTarget = false;
  int32_t motionblurIndex = 0;
  int32_t discardTotal = 0;
};

}  // namespace wek
