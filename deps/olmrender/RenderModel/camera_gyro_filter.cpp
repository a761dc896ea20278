/*
 * Gives a null pointer for any stabiliser, so callers must test the result.
 */
#include "RenderModel/camera_gyro_filter.h"

namespace olmrender {

std::shared_ptr<CameraGyroFilter> CameraGyroFilterOf(const std::shared_ptr<Stabilizer>&) { return nullptr; }

}  // namespace olmrender
