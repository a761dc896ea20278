/*
 * Works out from the pixel format how many rows of how many bytes each plane needs, then compares
 * the address range of those rows with the buffer behind the plane. The first plane that fails
 * ends the check.
 */
#include "Media/FramePlanes.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "llog/llog.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace olmrender {

namespace {

bool PlaneHoldsRows(const AVFrame& frame, int plane, int64_t rowBytes, int rows) {
  const uint8_t* data = frame.data[plane];
  const int64_t lineSize = frame.linesize[plane];
  // A negative line size means rows stored bottom up, so its magnitude is compared. A rowBytes of
  // zero or less also covers an error code from the size calculation.
  if (data == nullptr || rowBytes <= 0 || std::llabs(lineSize) < rowBytes) return false;
  // Memory no buffer of the frame holds (a mapped surface) is taken as it stands.
  const AVBufferRef* buffer = av_frame_get_plane_buffer(const_cast<AVFrame*>(&frame), plane);
  if (buffer == nullptr) return true;
  const uintptr_t start = reinterpret_cast<uintptr_t>(buffer->data);
  const uintptr_t end = start + buffer->size;
  const uintptr_t at = reinterpret_cast<uintptr_t>(data);
  // Offset of the last row from the first. With a line size of -640 and 480 rows it is -306560, so
  // the range begins that far below data and ends after data's own row.
  const int64_t last = lineSize * (rows - 1);
  const uintptr_t first = at + static_cast<uintptr_t>(std::min<int64_t>(last, 0));
  const uintptr_t stop = at + static_cast<uintptr_t>(std::max<int64_t>(last, 0)) + static_cast<uintptr_t>(rowBytes);
  // Comparing first and stop with at catches address arithmetic that wrapped around.
  return at >= start && first >= start && first <= at && stop <= end && stop > at;
}

}  // namespace

bool FrameHoldsPicture(const AVFrame& frame) {
  const auto format = static_cast<AVPixelFormat>(frame.format);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  if (desc == nullptr || (desc->flags & AV_PIX_FMT_FLAG_HWACCEL) || frame.width < 1 || frame.height < 1) {
    LLOG(ERROR) << "a " << frame.width << "x" << frame.height << " frame of format " << frame.format
                << " holds no picture";
    return false;
  }
  const int planes = av_pix_fmt_count_planes(format);
  for (int plane = 0; plane < planes; ++plane) {
    const int rowBytes = av_image_get_linesize(format, frame.width, plane);
    // Chroma rows round up: a height of 5 with a shift of 1 needs 3 rows. A fourth plane has full
    // height.
    const int rows = plane == 1 || plane == 2 ? AV_CEIL_RSHIFT(frame.height, desc->log2_chroma_h) : frame.height;
    if (!PlaneHoldsRows(frame, plane, rowBytes, rows)) {
      LLOG(ERROR) << "plane " << plane << " of a " << frame.width << "x" << frame.height << " frame of format "
                  << frame.format << " does not hold " << rows << " rows of " << rowBytes << " bytes (line size "
                  << frame.linesize[plane] << ")";
      return false;
    }
  }
  return true;
}

}  // namespace olmrender
