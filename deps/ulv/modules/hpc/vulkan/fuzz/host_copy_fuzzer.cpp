/*
 * Turns one fuzz input into a matrix view and a span, then runs the four host copies over them in
 * both directions. The boolean results are ignored because a refused copy is a valid outcome.
 */
#include <opencv2/core.hpp>

#include <vector>

#include "host_copy_input.h"
#include "vulkan_layer/host_copy.h"

using ulv::host_copy::SpanLayout;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HostCopyInput in{};
  if (!ReadHostCopyInput(data, size, &in)) return 0;
  // Small geometry keeps each run quick; the checks see any values.
  const int rows = in.rows % 64, cols = in.cols % 64, margin = in.margin % 8;
  // Bits 0 to 2 give the depth and bits 3 to 4 the channel count less one: 29 is depth 5 with 4
  // channels, CV_32FC4.
  const int type = CV_MAKETYPE(in.type & 7, ((in.type >> 3) & 3) + 1);
  if ((in.type & 7) == 7) return 0;  // no user depth
  const uint32_t span_size = in.span % (1 << 16);
  std::vector<uint8_t> span(span_size);
  for (size_t i = 0; i < span.size(); ++i) span[i] = static_cast<uint8_t>(i);

  cv::Mat parent(rows, cols + margin, type, cv::Scalar::all(1));
  cv::Mat image = parent(cv::Rect(0, 0, cols, rows));  // not continuous when margin > 0
  // Offset and pitch stay unreduced, so they can lie far beyond the span.
  const SpanLayout layout{in.offset, in.pitch};
  ulv::host_copy::MatToSpan(image, span.data(), span.size(), layout);
  ulv::host_copy::SpanToMat(span.data(), span.size(), layout, image);
  // Bytes from 128 up turn negative: 255 tests channel -1.
  const int channel = static_cast<int8_t>(in.channel);
  ulv::host_copy::MatToChannels(image, channel, span.data(), span.size(), in.pitch);
  ulv::host_copy::ChannelsToMat(span.data(), span.size(), in.pitch, channel, image);
  return 0;
}
