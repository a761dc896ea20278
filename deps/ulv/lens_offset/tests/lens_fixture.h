// The left lens of the kLegacy2 rig as a lens record: a 200° fisheye in the
// left half of a 6080 x 3040 two-lens frame.
#pragma once

#include "lens_offset/lens_records.h"

namespace cvn::testing {

inline LensParam LeftLens() {
  LensParam lens;
  lens.centerX = 1520;
  lens.centerY = 1520;
  lens.radius = 1480;
  lens.width = 6080;
  lens.height = 3040;
  lens.lensType = 41;
  lens.fov = 200;
  lens.frameLayout = 2;
  return lens;
}

}  // namespace cvn::testing
