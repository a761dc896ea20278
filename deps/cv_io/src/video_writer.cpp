/*
 * Creates the backend writer at the first open that finds the module; later opens reuse the same
 * object.
 */
#include "cv_io/video_writer.h"

#include "cv_io/module_loader.h"

namespace cvio {

bool VideoWriter::open(const std::string& path, int fourcc, double fps, cv::Size size, bool isColor) {
  if (!writer_) {
    Backend* backend = LoadedBackend();
    if (backend == nullptr) return false;
    writer_ = backend->NewWriter();
  }
  return writer_->open(path, fourcc, fps, size, isColor);
}

}  // namespace cvio
