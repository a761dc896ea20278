// Packed RGB to grey: the full-range luma of BT.601 or BT.709.
#include <tbb/parallel_for.h>

#include <cstddef>

#include "Utils/cvt_color.h"
#include "cvt_color_checks.h"
#include "cvt_color_path.h"
#include "Utils/cvt_color_arith.h"
#include "Utils/cvt_color_steps.h"
#include "cvt_color_simd.h"
#include "hpc/ulv_log.h"

namespace ulv {
namespace cvt {
namespace {

// The channel split, then the full-range RGBtoY16 of the key, 16 pixels at a time.
template <int Key>
ULV_SSE41 void RowBlocks(const uint8_t* s, uint8_t* d, int simd_width, int cn, int b_idx) {
  for (int x = 0; x < simd_width; x += 16) {
    const Planes3 p = SplitRGB16(s + static_cast<ptrdiff_t>(x) * cn, cn);
    // SplitRGB16 returns planes in byte order, so red is plane 2 when blue comes first.
    const __m128i r = b_idx == 0 ? p.p2 : p.p0, b = b_idx == 0 ? p.p0 : p.p2;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), RGBtoY16<Key>(r, p.p1, b));
  }
}

template <int Key>
void CvtRGBtoGRAY(int width, int height, const uint8_t* src, int src_step, uint8_t* dst,
                  int dst_step, int rgb_cn, int b_idx) {
  constexpr RgbToYuvCoeffs k = RgbToYuv<Key>::c;
  // Red and blue sit at bytes 0 and 2 in either order, so flipping bit 1 turns one index into the
  // other.
  const int r_idx = b_idx ^ 2;
  // A width of 37 gives 32: the blocks take pixels 0 to 31 and the loop below takes 32 to 36. With
  // 0 the loop does the whole row.
  const int simd_width = SimdWidth(width);
  if (height < 1) return;
  tbb::parallel_for(0, height, [&](int row) {
    // Widened before multiplying, because an int product could overflow: 40000 rows of 60000 bytes
    // exceed 2147483647.
    const uint8_t* s = src + static_cast<ptrdiff_t>(row) * src_step;
    uint8_t* d = dst + static_cast<ptrdiff_t>(row) * dst_step;
    if (simd_width > 0) RowBlocks<Key>(s, d, simd_width, rgb_cn, b_idx);
    for (int x = simd_width; x < width; ++x) {
      const uint8_t* p = s + static_cast<ptrdiff_t>(x) * rgb_cn;
      d[x] = PixelY(k, p[r_idx], p[1], p[b_idx]);
    }
  });
}

}  // namespace
}  // namespace cvt

// Only full-range keys have a function here; the limited ones fall to null, which ConvertFromRgb
// reports as -2.
PackedCvtFun GetRGBtoGRAYCvtFun(int standard, int range) {
  switch (cvt::MakeKey(standard, range)) {
    case cvt::kKey601Full: return cvt::CvtRGBtoGRAY<cvt::kKey601Full>;
    case cvt::kKey709Full: return cvt::CvtRGBtoGRAY<cvt::kKey709Full>;
    default: return nullptr;
  }
}

aError ConvertRGBtoGRAY(const cv::Mat& src, cv::Mat& dst, int src_format, int /*dst_format*/,
                        int range, int standard) {
  return cvt::ConvertFromRgb(src, dst, src_format, CV_8UC1, GetRGBtoGRAYCvtFun(standard, range),
                             ULV_FUNCTION_NAME("ConvertRGBtoGRAY"));
}

}  // namespace ulv
