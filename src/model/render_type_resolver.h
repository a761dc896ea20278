// Classifies a repair unit as plain, single-fisheye or panoramic footage from
// the camera metadata of its files.
#pragma once

#include <memory>

#include "model/base_repair_unit.h"

namespace repair {

class RenderTypeResolver {
 public:
  // Unknown for a null unit or one without records (logged).
  static BaseRepairUnit::RenderType ResolveRenderType(const std::shared_ptr<BaseRepairUnit>& unit);
  // The render-model type code of a file's metadata: 2 sphere stitching,
  // 4 fisheye dewarp, 11 plane stitching, 12 equirectangular plane, 20 plane.
  static int RenderModelTypeCode(const std::shared_ptr<BaseMetaData>& meta);
  // The image layout of the render model of a file's metadata (2: the
  // recording's lenses lie in two files).
  static int RenderModelImageLayout(const std::shared_ptr<BaseMetaData>& meta);
};

}  // namespace repair
