/*
 * Hands the logo over as one BGR plane with its alpha, opaque if it has none; an unconvertible
 * logo changes nothing.
 */
#include "TemplateBlender/BlenderBGR/template_blender_bgr.h"

#include "TemplateBlender/BlenderBase/logo_planes.h"

namespace cvn::stitcher {

void TemplateBlenderBGR::setLogoImage(cv::InputArray logo) {
  cv::Mat bgr, alpha;
  if (!logoToBgr(logo, bgr, &alpha)) return;
  if (alpha.empty()) alpha = cv::Mat(bgr.rows, bgr.cols, CV_8UC1, cv::Scalar(255));
  setLogoImagesWithAlpha({bgr}, {alpha});
}

}  // namespace cvn::stitcher
