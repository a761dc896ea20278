/*
 * Spots a software renderer by a case-sensitive search for known driver names anywhere in the
 * string, and separately draws a whole frame on the CPU if the model casts to the plane stitch
 * type.
 */
#include "Renderer/cpu_plane_stitch.h"

extern "C" {
#include <libavutil/frame.h>
}

#include "RenderModel/plane_stitching_render_model.h"

namespace olmrender {

bool IsSoftwareRasterizer(const std::string& rendererName) {
  for (const char* name : {"llvmpipe", "softpipe", "swrast"})
    if (rendererName.find(name) != std::string::npos) return true;
  return false;
}

bool DrawPlaneStitchOnCpu(RenderModel& model, AVFrame& rgba) {
  auto* stitch = dynamic_cast<PlaneStitchingRenderModel*>(&model);
  if (!stitch) return false;
  const Viewport full{0.0f, 0.0f, static_cast<float>(rgba.width), static_cast<float>(rgba.height)};
  return stitch->DrawOnCpu(full, rgba);
}

}  // namespace olmrender
