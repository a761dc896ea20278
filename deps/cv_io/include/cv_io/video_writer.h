// cv::VideoWriter through the OpenCV file module: the same calls, answered
// by OpenCV's own writer. Without the module nothing opens.
#pragma once

#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "cv_io/backend.h"

namespace cvio {

class VideoWriter {
 public:
  VideoWriter() = default;
  VideoWriter(const std::string& path, int fourcc, double fps, cv::Size size, bool isColor = true) {
    open(path, fourcc, fps, size, isColor);
  }

  // The four characters packed as OpenCV packs them, the first in the low byte.
  static constexpr int fourcc(char c1, char c2, char c3, char c4) {
    return (c1 & 255) | ((c2 & 255) << 8) | ((c3 & 255) << 16) | ((c4 & 255) << 24);
  }

  bool open(const std::string& path, int fourcc, double fps, cv::Size size, bool isColor = true);
  bool isOpened() const { return writer_ && writer_->isOpened(); }
  void write(const cv::Mat& image) {
    if (writer_) writer_->write(image);
  }
  void release() {
    if (writer_) writer_->release();
  }

 private:
  std::unique_ptr<WriterBackend> writer_;
};

}  // namespace cvio
