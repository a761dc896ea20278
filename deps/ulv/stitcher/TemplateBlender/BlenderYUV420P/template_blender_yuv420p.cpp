/*
 * Turns a logo into three full-size Y, U and V planes, each paired with an opaque alpha of 255.
 */
#include "TemplateBlender/BlenderYUV420P/template_blender_yuv420p.h"

#include <vector>

#include <opencv2/imgproc.hpp>

#include "TemplateBlender/BlenderBase/logo_planes.h"

namespace cvn::stitcher {

void TemplateBlenderYUV420P::setLogoImage(cv::InputArray logo) {
  cv::Mat bgr, yuv;
  // A logo that cannot be converted leaves the planes set earlier untouched.
  if (!logoToBgr(logo, bgr, nullptr)) return;
  cv::cvtColor(bgr, yuv, cv::COLOR_BGR2YUV);
  std::vector<cv::Mat> planes;
  cv::split(yuv, planes);
  const cv::Mat alpha(bgr.rows, bgr.cols, CV_8UC1, cv::Scalar(255));
  setLogoImagesWithAlpha({planes[0], planes[1], planes[2]}, {alpha, alpha, alpha});
}

}  // namespace cvn::stitcher
