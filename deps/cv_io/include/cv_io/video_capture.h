// cv::VideoCapture through the OpenCV file module: the same calls, answered
// by OpenCV's own capture, its properties OpenCV's (cv::CAP_PROP_...).
// Without the module nothing opens.
#pragma once

#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "cv_io/backend.h"

namespace cvio {

class VideoCapture {
 public:
  VideoCapture() = default;
  explicit VideoCapture(const std::string& path) { open(path); }

  bool open(const std::string& path);
  bool isOpened() const { return capture_ && capture_->isOpened(); }
  bool read(cv::Mat& image) { return capture_ && capture_->read(image); }
  double get(int property) const { return capture_ ? capture_->get(property) : 0.0; }
  bool set(int property, double value) { return capture_ && capture_->set(property, value); }
  void release() {
    if (capture_) capture_->release();
  }

 private:
  std::unique_ptr<CaptureBackend> capture_;
};

}  // namespace cvio
