#include "SeamlessBlender/BlenderBGR/seamless_blender_bgr.h"

#include "TemplateBlender/BlenderBGR/template_blender_bgr.h"

namespace cvn::stitcher {

void SeamlessBlenderBGR::createTemplateBlender() { makeTemplateBlender<TemplateBlenderBGR>(); }

}  // namespace cvn::stitcher
