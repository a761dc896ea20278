// The OpenCV file module: OpenCV's capture, writer, image files and windows
// behind the backend interface. It links nothing of ours.
#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "cv_io/backend.h"

namespace {

// Passes calls on to cv::VideoCapture, except a seek to the start when the file is already there.
// The flag is set only by a successful open and cleared by every read, release and forwarded set,
// so when in doubt the seek goes to OpenCV.
class Capture final : public cvio::CaptureBackend {
 public:
  bool open(const std::string& path) override {
    atStart_ = capture_.open(path);
    return atStart_;
  }
  bool isOpened() const override { return capture_.isOpened(); }
  bool read(cv::Mat& image) override {
    // Cleared before the read, so a read that fails also ends the shortcut.
    atStart_ = false;
    return capture_.read(image);
  }
  double get(int property) const override { return capture_.get(property); }
  bool set(int property, double value) override {
    // A file just opened is at its start already; OpenCV's seek there
    // decodes a frame and then starts over.
    const bool toStart = (property == cv::CAP_PROP_POS_MSEC || property == cv::CAP_PROP_POS_FRAMES) && value == 0;
    // Right after open, setting POS_MSEC to 0 returns here; after one read the same call reaches
    // OpenCV.
    if (toStart && atStart_) return true;
    atStart_ = false;
    return capture_.set(property, value);
  }
  void release() override {
    atStart_ = false;
    capture_.release();
  }

 private:
  cv::VideoCapture capture_;
  bool atStart_ = false;
};

class Writer final : public cvio::WriterBackend {
 public:
  bool open(const std::string& path, int fourcc, double fps, cv::Size size, bool isColor) override {
    return writer_.open(path, fourcc, fps, size, isColor);
  }
  bool isOpened() const override { return writer_.isOpened(); }
  void write(const cv::Mat& image) override { writer_.write(image); }
  void release() override { writer_.release(); }

 private:
  cv::VideoWriter writer_;
};

// Holds no state of its own, so one instance can serve all callers; each capture or writer is a
// new object owned by whoever asked for it.
class OpenCvBackend final : public cvio::Backend {
 public:
  std::unique_ptr<cvio::CaptureBackend> NewCapture() override { return std::make_unique<Capture>(); }
  std::unique_ptr<cvio::WriterBackend> NewWriter() override { return std::make_unique<Writer>(); }
  bool WriteImage(const std::string& path, const cv::Mat& image) override { return cv::imwrite(path, image); }
  void ShowImage(const std::string& window, const cv::Mat& image) override { cv::imshow(window, image); }
  int WaitKey(int delayMs) override { return cv::waitKey(delayMs); }
};

}  // namespace

// The C linkage keeps the name unmangled, and it must equal kBackendEntry or the loader's dlsym
// finds nothing. The returned object is static: callers must not delete it.
extern "C" __attribute__((visibility("default"))) cvio::Backend* salvora_cv_io_backend() {
  static OpenCvBackend backend;
  return &backend;
}
