// 8-bit image values to floats in [0, 1] and back.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace ezo {
namespace util {

// Row after row, each byte / 255; `destination` holds rows x cols x channels floats.
int MatToFloatArray(const cv::Mat& image, float* destination);
// Negative values 0, others min(v, 1) x 255 truncated.
int FloatArrayToBytes(const float* source, uint8_t* destination, int32_t count);

}  // namespace util
}  // namespace ezo
