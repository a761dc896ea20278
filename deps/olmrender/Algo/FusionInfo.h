// The result of one stitch fusion: the per-pixel gains of the left and the
// right lens over the stitched sphere image. Copies share the maps.
#pragma once

#include <memory>

#include "Base/ImageCPUData.h"

namespace olmrender {

struct FusionInfo {
  std::shared_ptr<ImageCPUData> leftFusionMapData;
  std::shared_ptr<ImageCPUData> rightFusionMapData;
};

}  // namespace olmrender
