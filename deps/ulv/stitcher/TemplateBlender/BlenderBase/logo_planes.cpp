/*
 * Turns a logo of one, three or four channels into three-channel form; alpha is written just for
 * four channels, so gray and BGR input leave the caller's matrix as it was.
 */
#include "TemplateBlender/BlenderBase/logo_planes.h"

#include <vector>

#include <opencv2/imgproc.hpp>

#include "llog/llog.h"

namespace cvn::stitcher {

bool logoToBgr(cv::InputArray logo, cv::Mat& bgr, cv::Mat* alpha) {
  const cv::Mat m = logo.getMat();
  const int n = m.channels();
  if (n == 4) {
    std::vector<cv::Mat> ch;
    cv::split(m, ch);
    if (alpha) *alpha = ch[3];
    cv::merge(std::vector<cv::Mat>{ch[0], ch[1], ch[2]}, bgr);
  } else if (n == 1) {
    cv::cvtColor(m, bgr, cv::COLOR_GRAY2BGR);
  } else if (n == 3) {
    // Shares the input's pixels instead of copying them.
    bgr = m;
  } else {
    LLOG(INFO) << "setLogoImage channels = " << n << ", not supported!";
    return false;
  }
  return true;
}

}  // namespace cvn::stitcher
