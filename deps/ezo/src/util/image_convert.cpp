#include "util/image_convert.h"

#include <algorithm>

namespace ezo {
namespace util {

int MatToFloatArray(const cv::Mat& image, float* destination) {
  const int n = image.channels() * image.cols;
  for (int y = 0; y < image.rows; ++y) {
    const uint8_t* row = image.ptr<uint8_t>(y);
    float* out = destination + static_cast<size_t>(y) * n;
    for (int j = 0; j < n; ++j) out[j] = static_cast<float>(row[j]) / 255.0f;
  }
  return 0;
}

int FloatArrayToBytes(const float* source, uint8_t* destination, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const float v = source[i];
    // Not-a-number counts as negative.
    destination[i] = v > 0.0f ? static_cast<uint8_t>(std::min(v, 1.0f) * 255.0f) : 0;
  }
  return 0;
}

}  // namespace util
}  // namespace ezo
