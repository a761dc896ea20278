/*
 * Builds the image record with an empty buffer to be set later or with a given one moved in; sizes
 * are stored as passed, so the caller must make them match the buffer.
 */
#include "Base/ImageCPUData.h"

#include <utility>

namespace olmrender {

ImageCPUData::ImageCPUData(int32_t width, int32_t height, int32_t colorFormat, int32_t usage)
    : width_(width), height_(height), colorFormat_(colorFormat), usage_(usage) {}

ImageCPUData::ImageCPUData(awl::ReadOnlyBufferRef buffer, int32_t width, int32_t height,
                           int32_t colorFormat, int32_t usage)
    : buffer_(std::move(buffer)),
      width_(width),
      height_(height),
      colorFormat_(colorFormat),
      usage_(usage) {}

}  // namespace olmrender
