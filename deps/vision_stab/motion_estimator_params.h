// The settings of one fisheye motion estimator, copied into it when it is
// made.
#pragma once

#include <cstdint>

namespace cvn::visionstab {

struct MotionEstimatorParams {
  // Equalise the contrast of both grey images before detection and tracking.
  bool useClahe = true;
  int32_t maxCorners = 500;
  // Fewer detected corners make tracking fail.
  int32_t minCorners = 50;
  // Fewer kept tracks make tracking fail; 0.4 x minMatches is also the least
  // inlier count either rotation model is accepted with.
  int32_t minMatches = 40;
  // Pixel distance below which a track counts as not moving.
  float staticThreshold = 0.1f;
  // Highest pyramid level of the Lucas-Kanade tracker.
  int32_t pyramidLevels = 5;
  // Carried for the caller; the estimation does not read them.
  double rollingShutterTime = -1.0;
  int32_t frameRate = 30;
  // Diagnostic windows, shown only where there is a display.
  bool showTracking = true;
  bool showRansac = true;
};

}  // namespace cvn::visionstab
