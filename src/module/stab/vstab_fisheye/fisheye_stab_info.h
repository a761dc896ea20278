// What the repair job tells the fisheye stabiliser about a single-fisheye
// clip: the motion estimator's settings, the output camera and size, and the
// lens calibration with the scale-then-centre-crop that makes it describe the
// input video's frames.
#pragma once

#include <cstdint>
#include <string>

struct FisheyeStabInfo {
  int32_t maxCorners = 500;
  // Horizontal field of view of the stabilised output, degrees.
  double fovDegrees = 0;
  // Parameter of the output camera's unified projection.
  double xi = 0;
  int32_t outputWidth = 0;
  int32_t outputHeight = 0;
  // The clip's lens calibration offset text.
  std::string lensOffset;
  // The offset is scaled to this size, then cropped about its centre to the
  // crop size.
  int32_t offsetScaledWidth = 0;
  int32_t offsetScaledHeight = 0;
  int32_t offsetCropWidth = 0;
  int32_t offsetCropHeight = 0;
  // The input video's frame size.
  int32_t videoWidth = 0;
  int32_t videoHeight = 0;
  double rollingShutterTime = 0;
  int32_t frameRate = 0;
};
