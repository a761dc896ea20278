// Row copies between host matrices and mapped GPU memory (a byte span). Every
// copy checks that each byte it touches lies inside both sides; nothing else
// in the layer indexes mapped memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include <opencv2/core.hpp>

namespace ulv {
namespace host_copy {

// Where a matrix lies in the span: `offset` is the byte of its top-left pixel,
// `pitch` the bytes from one row to the next.
struct SpanLayout {
  uint64_t offset = 0;
  uint64_t pitch = 0;
};

// True when rows x `row_bytes` at `layout` stay inside `span_size`.
bool Fits(uint64_t span_size, const SpanLayout& layout, uint64_t rows, uint64_t row_bytes);

// The matrix rows (cols x elemSize bytes each) to or from the span. Contiguous
// rows on both sides move as one block. False, with nothing copied, when a row
// would leave the span.
bool MatToSpan(const cv::Mat& src, uint8_t* span, uint64_t span_size, const SpanLayout& layout);
bool SpanToMat(const uint8_t* span, uint64_t span_size, const SpanLayout& layout, cv::Mat& dst);

// The bytes of one channel of the matrix's depth (1, 2, 4 or 8).
size_t ChannelBytes(const cv::Mat& image);

// Each matrix pixel to or from the texel of four channels at the same place,
// starting at `channel`; the texel row pitch is `pitch`. False, with nothing
// copied, when the pixel does not fit in the channels from `channel` on or a
// texel would leave the span.
bool MatToChannels(const cv::Mat& src, int channel, uint8_t* span, uint64_t span_size,
                   uint64_t pitch);
bool ChannelsToMat(const uint8_t* span, uint64_t span_size, uint64_t pitch, int channel,
                   cv::Mat& dst);

}  // namespace host_copy
}  // namespace ulv
