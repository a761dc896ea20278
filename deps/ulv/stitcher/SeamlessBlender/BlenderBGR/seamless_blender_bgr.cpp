/*
 * Turns one colour or grey image into the single-channel picture that updateSeamMap works on, and
 * has the blender render through the BGR template blender. Both image entries pass the same
 * fish2SphereMap_ and differ in the last argument, false for a still image and true for a video
 * frame.
 */
#include "SeamlessBlender/BlenderBGR/seamless_blender_bgr.h"

#include <iostream>

#include <opencv2/imgproc.hpp>

#include "TemplateBlender/BlenderBGR/template_blender_bgr.h"
#include "llog/llog.h"

namespace cvn::stitcher {
namespace {

// The input as one matrix; empty for a kind that is not a single image.
cv::Mat singleImage(cv::InputArray in) {
  const int kind = in.kind();
  // An empty cv::Mat reports one channel, so an input of another kind takes the grey branch of
  // both setters and reaches updateSeamMap without pixels.
  if (kind != cv::_InputArray::MAT && kind != cv::_InputArray::UMAT) return cv::Mat();
  return in.getMat();
}

}  // namespace

int SeamlessBlenderBGR::setImage(cv::InputArray image) {
  const int64 start = cv::getTickCount();
  const cv::Mat in = singleImage(image);
  cv::Mat grey;
  if (in.channels() == 3 || in.channels() == 4) {
    cv::cvtColor(in, grey, cv::COLOR_BGR2GRAY);
  } else if (in.channels() == 1) {
    grey = in;
  } else {
    LLOG(INFO) << "cvn::stitcher::SeamlessBlenderBGR::setImage" << "wrong input!";
    return -1;
  }
  if (updateSeamMap(grey, fish2SphereMap_, false).code != 0) return -1;
  std::cout << "cvn::stitcher::SeamlessBlenderBGR::setImage" << " time:"
            << static_cast<double>(cv::getTickCount() - start) / cv::getTickFrequency() << std::endl;
  return 0;
}

int SeamlessBlenderBGR::setFrame(cv::InputArray image) {
  const cv::Mat in = singleImage(image);
  cv::Mat grey;
  if (in.channels() == 3) {
    cv::cvtColor(in, grey, cv::COLOR_BGR2GRAY);
  } else if (in.channels() == 1) {
    grey = in;
  }
  return updateSeamMap(grey, fish2SphereMap_, true).code == 0 ? 0 : -1;
}

void SeamlessBlenderBGR::createTemplateBlender() { makeTemplateBlender<TemplateBlenderBGR>(); }

}  // namespace cvn::stitcher
