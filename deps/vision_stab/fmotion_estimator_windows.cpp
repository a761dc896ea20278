// The estimator's diagnostic windows. They need a display; without one
// (a service, a test run) nothing is shown.
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <string>

#include "cv_io/image_io.h"
#include "vision_stab/fmotion_estimator.h"

namespace cvn::visionstab {

namespace {

// Both windows draw from the grey images and the tracked points the estimator holds, and return at
// once when HasDisplay says no. On Windows a display is taken for granted; elsewhere one of two
// environment variables must be set. Entry i of the two point lists, and of the inlier mask, must
// belong to the same track.
bool HasDisplay() {
#ifdef _WIN32
  return true;
#else
  return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
#endif
}

void Caption(cv::Mat& image, const std::string& text) {
  cv::putText(image, text, cv::Point(20, 25), cv::FONT_HERSHEY_COMPLEX, 0.6, cv::Scalar(255, 0, 255));
}

void Show(const char* name, const cv::Mat& image) {
  cvio::imshow(name, image);
  cvio::waitKey(1);
}

}  // namespace

void FMotionEstimator::ShowTracking() const {
  if (!HasDisplay()) return;
  cv::Mat pair;
  cv::hconcat(previousGray_, currentGray_, pair);
  cv::cvtColor(pair, pair, cv::COLOR_GRAY2BGR);
  for (size_t i = 0; i < previousPoints_.size(); ++i) {
    cv::circle(pair, previousPoints_[i], 2, cv::Scalar(0, 0, 255), cv::FILLED);
    // The current point is not shifted by the image width, so the line shows the motion within the
    // left image.
    cv::line(pair, previousPoints_[i], currentPoints_[i], cv::Scalar(0, 255, 0));
  }
  Caption(pair, " matches: " + std::to_string(previousPoints_.size()));
  Show("tracking result", pair);
}

void FMotionEstimator::ShowRansac(const Mask& mask, int count) const {
  if (!HasDisplay()) return;
  cv::Mat image;
  cv::cvtColor(previousGray_, image, cv::COLOR_GRAY2BGR);
  for (size_t i = 0; i < previousPoints_.size(); ++i) {
    // A point beyond the end of the mask is drawn as an outlier, in blue, since the colours are in
    // BGR order.
    const bool inlier = i < mask.size() && mask[i];
    cv::circle(image, previousPoints_[i], 2, inlier ? cv::Scalar(0, 255, 0) : cv::Scalar(255, 0, 0), cv::FILLED);
  }
  const cv::Scalar purple(128, 0, 128);
  cv::line(image, {frameWidth_ / 2, 0}, {frameWidth_ / 2, frameHeight_ - 1}, purple);
  cv::line(image, {0, frameHeight_ / 2}, {frameWidth_ - 1, frameHeight_ / 2}, purple);
  Caption(image, " inliers / total:  " + std::to_string(count) + " / " + std::to_string(previousPoints_.size()));
  Show("ransac result", image);
}

}  // namespace cvn::visionstab
