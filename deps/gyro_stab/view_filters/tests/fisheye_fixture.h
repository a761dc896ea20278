// An equidistant 200° fisheye on a square 1920 image (circle radius 872.7
// px), mounted so that the view's forward direction meets its optical axis.
#pragma once

#include "lens/lens_calib.h"

namespace cvn {
namespace testing_fixture {

inline LensCalib FisheyeRecord() {
  LensCalib c;
  c.distortion = {1, 0, 0, 0};
  c.width = c.height = 1920;
  c.fx = c.fy = 500;
  c.cx = c.cy = 959.5;
  c.lensType = 12;
  c.modelType = 0;
  c.rotation << 0, 0, 1, 0, 1, 0, -1, 0, 0;
  return c;
}

}  // namespace testing_fixture
}  // namespace cvn
