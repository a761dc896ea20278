/*
 * Makes the seamless blender render through the NV12 template blender, inheriting all else.
 */
#include "SeamlessBlender/BlenderNV12/seamless_blender_nv12.h"

#include "TemplateBlender/BlenderNV12/template_blender_nv12.h"

namespace cvn::stitcher {

void SeamlessBlenderNV12::createTemplateBlender() { makeTemplateBlender<TemplateBlenderNV12>(); }

}  // namespace cvn::stitcher
