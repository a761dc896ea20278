// The frame insert, freeze and repeat counts of a unit and of its copies;
// -1 means none.
#pragma once

#include <cstdint>

namespace wek {

struct InsertInfo {
  int32_t freezeCnt = -1;
  int32_t frameInsertNum = -1;
  int32_t repeatCnt = -1;
};

// Motion-blur state of an input unit, owned by the PTS handle's logic.
struct MotionBlur {
  double ratio = 0.0;
  bool target = false;
  int32_t index = 0;
  int32_t discardTotal = 0;
};

}  // namespace wek
