// Which template blends the CUDA template blender draws: the plain
// equirectangular alpha blend, without colour adjustment. What it cannot draw
// it refuses with the reason, so that the caller never takes an untouched
// output for a blend.
#pragma once

#include "TemplateBlender/BlenderBase/template_blender_base.h"

namespace cvn::stitcher {

// The reason the CUDA blend kernel cannot draw this set-up, or null.
const char* cudaTemplateBlendRefusal(const TemplateBlenderBase& blender);

}  // namespace cvn::stitcher
