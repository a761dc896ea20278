// What every export renderer knows of the frames it makes: their colour
// description, target size and pixel format.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "editor2/MediaSample.h"

struct AVFrame;

namespace wek {

class IFrameUtil {
 public:
  virtual ~IFrameUtil() = default;

  void SetColorInfo(int colorSpace, int colorRange);
  // Both colour fields set.
  bool HasColorInfo() const { return colorSpace_.has_value() && colorRange_.has_value(); }
  // Tags the frame with the colour info when both fields are set.
  void ApplyColorInfo(const std::shared_ptr<AVFrame>& frame) const;
  void UpdateFrameWidthAndHeight(int width, int height);
  void SetFrameFormat(int format) { format_ = format; }
  // A sample over a new frame of the target size and format, tagged with
  // the colour info (SMPTE 170M, full range without it); its frame is empty
  // when the allocation failed.
  cvn::MediaSamplePtr NewFrameSample() const;

 protected:
  std::optional<int32_t> colorRange_;
  std::optional<int32_t> colorSpace_;
  int32_t targetWidth_ = 0;
  int32_t targetHeight_ = 0;
  int32_t format_ = 0;
};

}  // namespace wek
