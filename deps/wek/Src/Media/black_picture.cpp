/*
 * Samples the luma plane on a coarse grid and stops as soon as enough lit samples are found, so a
 * bright frame is decided early and only a dark one is scanned in full.
 */
#include "Media/black_picture.h"

#include <cstdint>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace wek {

namespace {

constexpr int kDarkGrey8 = 40;
constexpr int kLitShare = 50;  // 1 in 50 lit samples is a picture
constexpr int kStep = 2;

}  // namespace

std::optional<bool> ShowsPicture(const AVFrame& frame) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
  if (desc == nullptr || frame.width <= 0 || frame.height <= 0 || frame.hw_frames_ctx) return std::nullopt;
  if (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM)) {
    return std::nullopt;
  }
  const AVComponentDescriptor& luma = desc->comp[0];
  const uint8_t* plane = frame.data[luma.plane];
  if (plane == nullptr || luma.depth < 8 || luma.depth > 16) return std::nullopt;
  const bool wide = luma.depth > 8;
  const bool bigEndian = (desc->flags & AV_PIX_FMT_FLAG_BE) != 0;
  // Scales the threshold to the bit depth: 40 at 8 bits becomes 160 at 10 bits.
  const int dark = kDarkGrey8 << (luma.depth - 8);
  const int64_t looked = static_cast<int64_t>((frame.width + kStep - 1) / kStep) * ((frame.height + kStep - 1) / kStep);
  // For 1920x1080 the grid has 960 * 540 = 518400 samples, so 10369 must be lit. The added 1 keeps
  // the need above zero on tiny frames.
  const int64_t needed = looked / kLitShare + 1;
  int64_t lit = 0;
  for (int y = 0; y < frame.height; y += kStep) {
    const uint8_t* row = plane + static_cast<ptrdiff_t>(y) * frame.linesize[luma.plane] + luma.offset;
    for (int x = 0; x < frame.width; x += kStep) {
      const uint8_t* at = row + static_cast<ptrdiff_t>(x) * luma.step;
      int value = at[0];
      if (wide) value = bigEndian ? (at[0] << 8 | at[1]) : (at[1] << 8 | at[0]);
      // Formats such as P010 keep their bits at the top of the word; the shift brings them down
      // and the mask drops the rest.
      value = (value >> luma.shift) & ((1 << luma.depth) - 1);
      if (value > dark && ++lit >= needed) return true;
    }
  }
  return false;
}

}  // namespace wek
