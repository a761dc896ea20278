// The plane rotation of the wearable camera's slow-motion videos, worked out
// from the middle gyro sample of the file.
#pragma once

#include "Source/asset.h"

namespace olmrender {
namespace AssetUtil {

// 0, 90, 180 or 270; 0 for every failure.
int ResolveDartCameraSlowMotionVideoPlaneRotationDegree(Asset* asset);
float ResolveDartCameraSlowMotionVideoPlaneRotationRadian(Asset* asset);

// The quarter turn of a plane angle in radians; a negative angle turns the
// other way round. 0 (logged) for a bound or a non-finite angle.
int PlaneRotationDegreeFromAngle(double angle);

}  // namespace AssetUtil
}  // namespace olmrender
