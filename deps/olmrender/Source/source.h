// The choice of the render model for a footage: which model type, which
// lens offset and which stitching options its description allows.
#pragma once

#include <string>

#include "RenderModel/render_model_type.h"
#include "Source/asset.h"
#include "Source/asset_info.h"
#include "Util/offset_util.h"

namespace olmrender {

class Source {
 public:
  // An AUTO, SPHERE_AUTO or PLANE_AUTO request becomes a concrete type;
  // any other type is kept. Offsets are rewritten for rendering; options
  // the footage cannot support are repaired (logged).
  static RenderModelType ResolveRenderModelType(const AssetInfo& info,
                                                const OffsetConvertStates& states,
                                                const RenderModelType& preferred);
  static RenderModelType ResolveRenderModelType(const AssetInfo& info,
                                                const RenderModelType& preferred);
  static RenderModelType ResolveRenderModelType(Asset* asset, const RenderModelType& preferred);

  // The render offset of the first of versions 3, 2, 1 the footage holds.
  static std::string ResolveRenderOffset(Asset* asset, const OffsetConvertStates& states);
  static std::string ResolveRenderOffset(const AssetInfo& info, const OffsetConvertStates& states);
};

}  // namespace olmrender
