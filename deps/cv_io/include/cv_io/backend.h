// What the OpenCV file module provides: video capture and writing, image
// files and debug windows. The module is loaded on first use, so a process
// that never touches video or image files does not load OpenCV's video and
// image libraries (and the several hundred libraries they bring) at start.
#pragma once

#include <memory>
#include <string>

#include <opencv2/core.hpp>

namespace cvio {

class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;
  virtual bool open(const std::string& path) = 0;
  virtual bool isOpened() const = 0;
  virtual bool read(cv::Mat& image) = 0;
  virtual double get(int property) const = 0;
  virtual bool set(int property, double value) = 0;
  virtual void release() = 0;
};

class WriterBackend {
 public:
  virtual ~WriterBackend() = default;
  virtual bool open(const std::string& path, int fourcc, double fps, cv::Size size, bool isColor) = 0;
  virtual bool isOpened() const = 0;
  virtual void write(const cv::Mat& image) = 0;
  virtual void release() = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::unique_ptr<CaptureBackend> NewCapture() = 0;
  virtual std::unique_ptr<WriterBackend> NewWriter() = 0;
  virtual bool WriteImage(const std::string& path, const cv::Mat& image) = 0;
  virtual void ShowImage(const std::string& window, const cv::Mat& image) = 0;
  virtual int WaitKey(int delayMs) = 0;
};

// The module's one entry point.
using BackendEntry = Backend* (*)();
constexpr const char* kBackendEntry = "salvora_cv_io_backend";

}  // namespace cvio
