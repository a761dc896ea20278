// The camera groups the repair rules name, over the render library's
// camera-model handles.
#pragma once

#include "Source/camera_name.h"

namespace repair {

class CameraModels {
 public:
  static bool IsDartGroup(olmrender::CameraName model) {
    return model == olmrender::kCameraNameDart || model == olmrender::kCameraNameDart2 ||
           model == olmrender::kCameraNameDart3;
  }
  static bool IsXGroup(olmrender::CameraName model) {
    return model == olmrender::kCameraNameSoloX2 || model == olmrender::kCameraNameApex3;
  }
  static bool IsSoloRGroup(olmrender::CameraName model) {
    return model == olmrender::kCameraNameSoloR || model == olmrender::kCameraNameSoloRS;
  }
};

}  // namespace repair
