// The result of one stitch: the merged uv map, the alpha map and the
// rotation the stitch applied. Copies share the maps.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "Base/ImageCPUData.h"

namespace olmrender {

struct StitchInfo {
  std::shared_ptr<ImageCPUData> uvMap;
  std::shared_ptr<ImageCPUData> alphaMap;
  std::optional<std::array<float, 4>> stabQuat;

  void Reset() {
    stabQuat.reset();
    alphaMap.reset();
    uvMap.reset();
  }
};

}  // namespace olmrender
