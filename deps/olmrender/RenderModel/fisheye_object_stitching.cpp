/*
 * Gives a new fisheye render object the stitcher and fusion stage it needs, keeping those of the
 * previous object where possible. On a type change ReleaseChanged has to run before Equip, because
 * Equip reuses whatever is still held without checking its settings.
 */
#include "RenderModel/fisheye_object_stitching.h"

#include "Algo/DynamicStitcher.h"
#include "Algo/StitchFusion.h"
#include "RenderModel/dynamic_stitcher_setup.h"
#include "RenderModel/render_model_type.h"
#include "RenderObject/Fisheye/fisheye_render_object.h"
#include "llog/llog.h"

namespace olmrender {

void StreamStitching::Equip(FisheyeRenderObject& object, const RenderModelType& type,
                            Kestrel::AppContext* appContext, const std::shared_ptr<Stabilizer>& stabilizer) {
  if (object.NeedDynamicStitcher()) {
    if (stitcher) {
      LLOG(INFO) << "use existing stitcher";
    } else {
      // May yield null for an unsupported accuracy level, hence the test before the stitcher is
      // used below.
      stitcher = CreateDynamicStitcher(type, appContext);
    }
  } else {
    stitcher.reset();
  }
  if (object.NeedStitchFusion()) {
    if (fusion) {
      LLOG(INFO) << "use existing fusion instance";
    } else {
      fusion = std::make_shared<StitchFusion>(type.GetHwaccelFlags());
    }
  } else {
    fusion.reset();
  }
  if (stitcher) {
    stitcher->SetStabilizer(stabilizer);
    // Set again on each call, so a reused stitcher also follows the type's flag.
    stitcher->SetDynamicVertex(type.IsDynamicVertex());
  }
  object.dynamicStitcher_ = stitcher;
  object.stitchFusion_ = fusion;
}

void StreamStitching::ReleaseChanged(const RenderModelType& current, const RenderModelType& next) {
  // Drops only this struct's share; an object equipped earlier keeps its own until it lets go.
  if (StitcherSettingsChanged(current, next)) stitcher.reset();
  if (current.GetHwaccelFlags() != next.GetHwaccelFlags()) fusion.reset();
}

void StreamStitching::SetStabilizer(const std::shared_ptr<Stabilizer>& stabilizer) const {
  if (stitcher) stitcher->SetStabilizer(stabilizer);
}

}  // namespace olmrender
