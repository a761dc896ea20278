/*
 * Copies pixels between an OpenCV matrix and a flat byte span, such as mapped buffer memory,
 * either whole rows or one group of channels inside 4-channel pixels. Each copy first proves
 * through Fits that its last byte lies inside the span, and returns false before touching memory
 * if not. The matrix sets the size and type of the transfer and is never reallocated, so a
 * destination must already have its final shape.
 */
#include "vulkan_layer/host_copy.h"

#include <cstring>

namespace ulv {
namespace host_copy {

bool Fits(uint64_t span_size, const SpanLayout& layout, uint64_t rows, uint64_t row_bytes) {
  // An empty image fits anywhere, even with an offset past the end of the span.
  if (rows == 0 || row_bytes == 0) return true;
  if (row_bytes > span_size || layout.offset > span_size) return false;
  // The last row ends at offset + (rows - 1) * pitch + row_bytes; compare without overflow.
  const uint64_t room = span_size - layout.offset;
  if (room < row_bytes) return false;
  if (rows > 1) {
    // Dividing avoids an overflowing product. With a span of 100, offset 10, pitch 20 and 16-byte
    // rows, room is 90 and (90 - 16) / 20 = 3, so 4 rows fit (end at 86) and 5 do not (106).
    if (layout.pitch != 0 && (rows - 1) > (room - row_bytes) / layout.pitch) return false;
  }
  return true;
}

namespace {

uint64_t RowBytes(const cv::Mat& m) { return static_cast<uint64_t>(m.cols) * m.elemSize(); }

}  // namespace

bool MatToSpan(const cv::Mat& src, uint8_t* span, uint64_t span_size, const SpanLayout& layout) {
  // Matrices of more than two dimensions carry rows and cols of -1, which would turn huge in the
  // unsigned arithmetic below.
  if (src.dims > 2 || src.rows < 0 || src.cols < 0) return false;
  const uint64_t row_bytes = RowBytes(src);
  const uint64_t rows = static_cast<uint64_t>(src.rows);
  if (!Fits(span_size, layout, rows, row_bytes)) return false;
  if (rows == 0 || row_bytes == 0) return true;
  // One memcpy is right only when neither side has gaps between rows; a sub-matrix view or a wider
  // pitch needs the row loop.
  if (src.isContinuous() && layout.pitch == row_bytes) {
    std::memcpy(span + layout.offset, src.data, rows * row_bytes);
    return true;
  }
  for (uint64_t r = 0; r < rows; ++r) {
    std::memcpy(span + layout.offset + r * layout.pitch, src.ptr(static_cast<int>(r)), row_bytes);
  }
  return true;
}

bool SpanToMat(const uint8_t* span, uint64_t span_size, const SpanLayout& layout, cv::Mat& dst) {
  if (dst.dims > 2 || dst.rows < 0 || dst.cols < 0) return false;
  const uint64_t row_bytes = RowBytes(dst);
  const uint64_t rows = static_cast<uint64_t>(dst.rows);
  if (!Fits(span_size, layout, rows, row_bytes)) return false;
  if (rows == 0 || row_bytes == 0) return true;
  if (dst.isContinuous() && layout.pitch == row_bytes) {
    std::memcpy(dst.data, span + layout.offset, rows * row_bytes);
    return true;
  }
  for (uint64_t r = 0; r < rows; ++r) {
    std::memcpy(dst.ptr(static_cast<int>(r)), span + layout.offset + r * layout.pitch, row_bytes);
  }
  return true;
}

size_t ChannelBytes(const cv::Mat& image) { return CV_ELEM_SIZE1(image.type()); }

namespace {

// Checks shared by both channel directions.
bool ChannelsFit(const cv::Mat& m, int channel, uint64_t span_size, uint64_t pitch) {
  if (m.dims > 2 || m.rows < 0 || m.cols < 0 || channel < 0 || channel > 3) return false;
  const uint64_t c = ChannelBytes(m);
  const uint64_t e = m.elemSize();
  // The element must stay inside one 4-channel pixel: 3 one-byte channels fit from channel 1 (3 +
  // 1 = 4) but not from channel 2 (5 > 4).
  if (e + static_cast<uint64_t>(channel) * c > 4 * c) return false;
  if (m.rows == 0 || m.cols == 0) return true;
  // Row r's last pixel ends at r * pitch + (cols - 1) * 4c + channel * c + e.
  const uint64_t texel_row = (static_cast<uint64_t>(m.cols) - 1) * 4 * c + channel * c + e;
  return Fits(span_size, SpanLayout{0, pitch}, static_cast<uint64_t>(m.rows), texel_row);
}

}  // namespace

bool MatToChannels(const cv::Mat& src, int channel, uint8_t* span, uint64_t span_size,
                   uint64_t pitch) {
  if (!ChannelsFit(src, channel, span_size, pitch)) return false;
  const size_t c = ChannelBytes(src);
  const size_t e = src.elemSize();
  for (int r = 0; r < src.rows; ++r) {
    const uint8_t* in = src.ptr(r);
    // Only the selected channels are written, so the other bytes of each pixel keep their values.
    uint8_t* out = span + static_cast<uint64_t>(r) * pitch + channel * c;
    if (e == 1) {
      for (int j = 0; j < src.cols; ++j) out[static_cast<size_t>(j) * 4] = in[j];
    } else {
      for (int j = 0; j < src.cols; ++j) std::memcpy(out + static_cast<size_t>(j) * 4 * c, in + j * e, e);
    }
  }
  return true;
}

bool ChannelsToMat(const uint8_t* span, uint64_t span_size, uint64_t pitch, int channel,
                   cv::Mat& dst) {
  if (!ChannelsFit(dst, channel, span_size, pitch)) return false;
  const size_t c = ChannelBytes(dst);
  const size_t e = dst.elemSize();
  for (int r = 0; r < dst.rows; ++r) {
    uint8_t* out = dst.ptr(r);
    const uint8_t* in = span + static_cast<uint64_t>(r) * pitch + channel * c;
    if (e == 1) {
      for (int j = 0; j < dst.cols; ++j) out[j] = in[static_cast<size_t>(j) * 4];
    } else {
      for (int j = 0; j < dst.cols; ++j) std::memcpy(out + j * e, in + static_cast<size_t>(j) * 4 * c, e);
    }
  }
  return true;
}

}  // namespace host_copy
}  // namespace ulv
