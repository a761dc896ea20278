// What a repaired lens file's time line tells the unit's other lens file.
#pragma once

#include <cstdint>

namespace cvn::mp4repair {

// A file's pictures on its time line, from the recording's start to the last
// found: those found and those the counts gave the damage. `fixed` where the
// file's own clocks told every count and no damage took the end.
struct PictureTimeLine {
  int64_t pictures = 0;
  bool fixed = false;
};

}  // namespace cvn::mp4repair
