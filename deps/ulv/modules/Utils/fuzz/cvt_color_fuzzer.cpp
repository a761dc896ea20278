// ConvertImageFormat over fuzzed formats, keys, sizes, channels, row steps and
// in-place calls: no crash, no exception out, and every success gives the
// bytes of the per-pixel path.
#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Utils/cvt_color.h"

namespace {

// Turns each input into one conversion call and runs it twice on the same source, first with the
// block path allowed, then with it switched off, aborting if the two results differ. The first ten
// bytes pick the parameters and the rest fill the pixels. Reads past the end give zeros, so an
// input of any length makes a complete call.
struct Reader {
  const uint8_t* data;
  size_t size;
  uint8_t Next() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
};

struct Call {
  int src_format, dst_format, range, standard, rows, cols, type, pad;
  bool in_place, deep_copy;
};

// The source: rows x cols of `type` inside a wider buffer (`pad` extra columns).
cv::Mat MakeSource(const Call& c, Reader& in) {
  cv::Mat wide(c.rows, c.cols + c.pad, c.type);
  for (size_t i = 0; i < wide.total() * wide.elemSize(); ++i) wide.data[i] = in.Next();
  return wide.colRange(0, c.cols);
}

ulv::aError Run(const Call& c, const cv::Mat& src, cv::Mat& out) {
  if (c.in_place) {
    // Each run gets its own clone, so overwriting it leaves `src` unchanged for the other run.
    out = src.clone();
    return ulv::ConvertImageFormat(out, c.src_format, c.dst_format, out, c.deep_copy, c.range,
                                   c.standard);
  }
  return ulv::ConvertImageFormat(src, c.src_format, c.dst_format, out, c.deep_copy, c.range,
                                 c.standard);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  static const int kDepths[] = {CV_8U, CV_8U, CV_8U, CV_16U, CV_8S};
  Call c{};
  c.src_format = in.Next() % 12;
  c.dst_format = in.Next() % 12;
  // 2 lies outside the documented 0 and 1, so unsupported keys are tried too.
  c.range = in.Next() % 3;
  c.standard = in.Next() % 3;
  c.rows = in.Next() % 40;
  c.cols = in.Next() % 72;
  const int channels = 1 + in.Next() % 4;
  c.type = CV_MAKETYPE(kDepths[in.Next() % 5], channels);
  c.pad = in.Next() % 8;
  const uint8_t flags = in.Next();
  c.in_place = flags & 1;
  c.deep_copy = flags & 2;
  const cv::Mat src = MakeSource(c, in);

  cv::Mat simd, scalar;
  const ulv::aError a = Run(c, src, simd);
  ulv::SetCvtColorSimdAllowed(false);
  const ulv::aError b = Run(c, src, scalar);
  // The switch outlives this call: left off, it would make the next input compare the per-pixel
  // path with itself.
  ulv::SetCvtColorSimdAllowed(true);
  if (a.code != b.code || a.message != b.message) std::abort();
  if (a.code == 0) {
    if (simd.size() != scalar.size() || simd.type() != scalar.type()) std::abort();
    for (int y = 0; y < simd.rows; ++y)
      if (std::memcmp(simd.ptr(y), scalar.ptr(y), simd.cols * simd.elemSize()) != 0) std::abort();
  }
  return 0;
}
