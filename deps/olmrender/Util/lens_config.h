// How each (lens type, lens version) is rendered: blend angle, flags,
// default facing, gyro type and camera model.
#pragma once

#include "Source/camera_name.h"

namespace olmrender {

struct LensConfig {
  double blenderAngle = 0.0;
  bool optimizeBottomBlend = false;
  bool horizontalFlipLeft = false;
  int defaultFacing = 1;
  int gyroType = 0;
  CameraName camera;
};

// Overwrites the fields the pair's row names; false (logged) for an unknown
// pair. Fields written before a version is refused stay written.
bool GetLensConfig(LensConfig& config, int lensType, int lensVersion);

// Note the argument order: lens version first.
CameraName GetLensConfigCameraName(int lensVersion, int lensType);
int GetLensDefaultFacing(int lensVersion, int lensType);

}  // namespace olmrender
