/*
 * Converts a logo to a Y plane and an interleaved UV plane, both at full logo size, and passes
 * them on with fully opaque masks. If the conversion to BGR fails, the current logo stays.
 */
#include "TemplateBlender/BlenderNV12/template_blender_nv12.h"

#include <vector>

#include <opencv2/imgproc.hpp>

#include "TemplateBlender/BlenderBase/logo_planes.h"

namespace cvn::stitcher {

void TemplateBlenderNV12::setLogoImage(cv::InputArray logo) {
  cv::Mat bgr, yuv;
  if (!logoToBgr(logo, bgr, nullptr)) return;
  cv::cvtColor(bgr, yuv, cv::COLOR_BGR2YUV);
  std::vector<cv::Mat> planes;
  cv::split(yuv, planes);
  cv::Mat uv;
  cv::merge(std::vector<cv::Mat>{planes[1], planes[2]}, uv);
  const cv::Mat alpha(bgr.rows, bgr.cols, CV_8UC1, cv::Scalar(255));
  setLogoImagesWithAlpha({planes[0], uv}, {alpha, alpha});
}

}  // namespace cvn::stitcher
