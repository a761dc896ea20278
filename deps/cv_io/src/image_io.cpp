/*
 * Each function fetches the shared backend first, which may load the module, and answers with its
 * own failure value or does nothing when there is none.
 */
#include "cv_io/image_io.h"

#include "cv_io/module_loader.h"

namespace cvio {

bool imwrite(const std::string& path, const cv::Mat& image) {
  Backend* backend = LoadedBackend();
  return backend != nullptr && backend->WriteImage(path, image);
}

void imshow(const std::string& window, const cv::Mat& image) {
  if (Backend* backend = LoadedBackend()) backend->ShowImage(window, image);
}

int waitKey(int delayMs) {
  Backend* backend = LoadedBackend();
  return backend != nullptr ? backend->WaitKey(delayMs) : -1;
}

}  // namespace cvio
