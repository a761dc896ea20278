// A picture or a map held in system memory: side data of a frame texture
// (stitch and fusion maps, rotation quaternions) or a decoded image.
#pragma once

#include <cstdint>
#include <utility>

#include "awl/buffer_ref.h"

namespace olmrender {

// What a side data is for; a frame texture holds at most one of each.
enum SideDataUsage : int32_t {
  // Not side data: a decoded picture handed back by the texture creation.
  NOT_SIDE_DATA = 0,
  STITCH_UV_MAP = 1,
  STITCH_ALPHA_MAP = 2,
  FUSION_LEFT_MAP = 3,
  FUSION_RIGHT_MAP = 4,
  FISHEYE_ALPHA_MAP = 5,
  REMAP_MAP = 6,
  COLOR_ADJUST_MAP = 7,
  ROTATION_QUAT = 8,
};

class ImageCPUData {
 public:
  // An empty buffer, which the producer replaces once it is filled.
  ImageCPUData(int32_t width, int32_t height, int32_t colorFormat, int32_t usage);
  ImageCPUData(awl::ReadOnlyBufferRef buffer, int32_t width, int32_t height, int32_t colorFormat,
               int32_t usage);

  // Rows one after the other, without gaps.
  const awl::ReadOnlyBufferRef& GetBuffer() const { return buffer_; }
  void SetBuffer(awl::ReadOnlyBufferRef buffer) { buffer_ = std::move(buffer); }
  const uint8_t* Data() const { return buffer_.Data(); }
  int DataSize() const { return buffer_.Size(); }

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // An olmrender::ColorFormat code.
  int32_t GetColorFormat() const { return colorFormat_; }
  int32_t GetUsage() const { return usage_; }

 private:
  awl::ReadOnlyBufferRef buffer_;
  int32_t width_;
  int32_t height_;
  int32_t colorFormat_;
  int32_t usage_;
};

}  // namespace olmrender
