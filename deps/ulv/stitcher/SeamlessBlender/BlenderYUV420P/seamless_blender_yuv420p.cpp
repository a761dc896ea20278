/*
 * Plugs the YUV420P template blender into the seamless blender, whose other behaviour is
 * inherited.
 */
#include "SeamlessBlender/BlenderYUV420P/seamless_blender_yuv420p.h"

#include "TemplateBlender/BlenderYUV420P/template_blender_yuv420p.h"

namespace cvn::stitcher {

void SeamlessBlenderYUV420P::createTemplateBlender() { makeTemplateBlender<TemplateBlenderYUV420P>(); }

}  // namespace cvn::stitcher
