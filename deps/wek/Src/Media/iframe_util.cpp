/*
 * Keeps the colour tags, size and format that renderers give their frames; size and format have to
 * be set before NewFrameSample, as both start at 0.
 */
#include "Media/iframe_util.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "av_toolbox/frame_util.h"
#include "llog/llog.h"

namespace wek {

void IFrameUtil::SetColorInfo(int colorSpace, int colorRange) {
  colorSpace_ = colorSpace;
  colorRange_ = colorRange;
}

void IFrameUtil::ApplyColorInfo(const std::shared_ptr<AVFrame>& frame) const {
  // Without both colour fields the frame keeps the tags it came with, whereas NewFrameSample falls
  // back to defaults.
  if (!frame || !HasColorInfo()) return;
  frame->colorspace = static_cast<AVColorSpace>(*colorSpace_);
  frame->color_range = static_cast<AVColorRange>(*colorRange_);
}

void IFrameUtil::UpdateFrameWidthAndHeight(int width, int height) {
  targetWidth_ = width;
  targetHeight_ = height;
  CHECK(targetWidth_ > 0) << " error target w " << width;
  CHECK(targetHeight_ > 0) << " error target h " << height;
}

cvn::MediaSamplePtr IFrameUtil::NewFrameSample() const {
  std::shared_ptr<AVFrame> frame = cvn::NewVideoAVFrame(targetWidth_, targetHeight_, format_, 32);
  // A failed allocation is still wrapped in a sample, so callers check the sample's frame, not the
  // returned pointer.
  if (frame) {
    frame->colorspace = HasColorInfo() ? static_cast<AVColorSpace>(*colorSpace_) : AVCOL_SPC_SMPTE170M;
    frame->color_range = HasColorInfo() ? static_cast<AVColorRange>(*colorRange_) : AVCOL_RANGE_JPEG;
  }
  return std::make_shared<cvn::MediaSample>(frame);
}

}  // namespace wek
