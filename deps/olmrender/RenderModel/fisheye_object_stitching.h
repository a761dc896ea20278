// What a fisheye render object of one video stream stitches with: the sphere
// and plane-stitching models keep a dynamic stitcher and a fusion stage per
// stream, hand them to each new object, and reuse them across type updates
// that leave their settings unchanged.
#pragma once

#include <memory>

namespace Kestrel {
class AppContext;
}

namespace olmrender {

class DynamicStitcher;
class FisheyeRenderObject;
class RenderModelType;
class Stabilizer;
class StitchFusion;

struct StreamStitching {
  std::shared_ptr<DynamicStitcher> stitcher;
  std::shared_ptr<StitchFusion> fusion;

  // For a new object of the type: the stitcher when the object stitches
  // (kept with "use existing stitcher", or made for the type on the
  // context), the fusion stage when it fuses the seam (kept with "use
  // existing fusion instance", or made with the type's flags); what the
  // object does not use is released. The stitcher takes the stabiliser and
  // the type's dynamic-vertex flag; the object takes both shares.
  void Equip(FisheyeRenderObject& object, const RenderModelType& type, Kestrel::AppContext* appContext,
             const std::shared_ptr<Stabilizer>& stabilizer);
  // Before the objects are rebuilt for `next`: the stitcher goes when the
  // stitcher settings change, the fusion stage when the hardware flags do.
  void ReleaseChanged(const RenderModelType& current, const RenderModelType& next);
  // The stitcher, where there is one, takes the stabiliser.
  void SetStabilizer(const std::shared_ptr<Stabilizer>& stabilizer) const;
};

}  // namespace olmrender
