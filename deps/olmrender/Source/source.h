// What a renderer pulls pictures from, one media texture group per rendered
// frame; and the choice of the render model for a footage: which model
// type, which lens offset and which stitching options its description allows.
#pragma once

#include <memory>
#include <string>

#include "RenderModel/render_model_type.h"
#include "Source/asset.h"
#include "Source/asset_info.h"
#include "Util/offset_util.h"

namespace Kestrel {
class AppContext;
class Gfx;
}  // namespace Kestrel

namespace olmrender {

class MediaTextureGroup;
class SequenceStabilizer;
class SingleGyroStabilizer;
struct ResolveGyroOptions;

// Calling order, all on the render thread that owns `appContext`: set
// `appContext`, `Prepare`, then per rendered frame `Update` only after
// `PrepareAndCheckUpdate` returned true, and `GetTextureGroup`; `Reset`
// before preparing again.
class Source {
 public:
  virtual ~Source() = default;
  virtual void Prepare() = 0;
  virtual void Reset() = 0;
  // True when a new texture group is ready for `Update`.
  virtual bool PrepareAndCheckUpdate(int* status) = 0;
  virtual void Update() = 0;
  // The current group; empty when there is none.
  virtual std::shared_ptr<MediaTextureGroup> GetTextureGroup() = 0;
  virtual void SetTextureFlag(bool) {}

  // The Gfx of `appContext`; without one the engine's assertion aborts.
  Kestrel::Gfx* gfx() const;

  Kestrel::AppContext* appContext = nullptr;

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

  // Stabilisers for an asset: from its gyro stream (the records read from
  // the file as they are consumed when gyroFileBacked), or from its single
  // inertial sample; empty when the asset has none that loads.
  static std::shared_ptr<SequenceStabilizer> ResolveSequenceStabilizer(Asset* asset, bool gyroFileBacked);
  static std::shared_ptr<SequenceStabilizer> ResolveSequenceStabilizer(Asset* asset,
                                                                      const ResolveGyroOptions& options);
  static std::shared_ptr<SingleGyroStabilizer> ResolveSingleGyroStabilizer(Asset* asset,
                                                                          const ResolveGyroOptions& options);
};

}  // namespace olmrender
