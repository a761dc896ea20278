// The CPU draw of a stitched plane in place of the GL draw: on a software
// rasteriser (Mesa's llvmpipe or softpipe, or another swrast device) the
// stitch plane costs several times more to rasterise than to compute on the
// CPU, so a render target that fills a whole frame with a plane stitch model
// whose scene holds the plane alone computes the frame there. Every other
// device, model or scene is drawn.
#pragma once

#include <string>

#include "RenderModel/render_model.h"

struct AVFrame;

namespace olmrender {

// Whether the device of this renderer name is a software rasteriser.
bool IsSoftwareRasterizer(const std::string& rendererName);

// The frame `model` would draw over the whole of `rgba` (RGBA, rows top
// first) computed on the CPU, when the model is a plane stitch model that
// can; false, touching nothing, otherwise.
bool DrawPlaneStitchOnCpu(RenderModel& model, AVFrame& rgba);

}  // namespace olmrender
