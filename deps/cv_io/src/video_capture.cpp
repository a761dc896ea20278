/*
 * Creates the backend capture at the first open that finds the module and reuses it afterwards.
 */
#include "cv_io/video_capture.h"

#include "cv_io/module_loader.h"

namespace cvio {

bool VideoCapture::open(const std::string& path) {
  if (!capture_) {
    Backend* backend = LoadedBackend();
    if (backend == nullptr) return false;
    capture_ = backend->NewCapture();
  }
  return capture_->open(path);
}

}  // namespace cvio
