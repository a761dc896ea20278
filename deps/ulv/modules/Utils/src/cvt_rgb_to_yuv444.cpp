// Packed RGB to packed YUV 4:4:4 (bytes Y, U, V per pixel).
#include <tbb/parallel_for.h>

#include <cstddef>

#include "Utils/cvt_color.h"
#include "cvt_color_checks.h"
#include "cvt_color_path.h"
#include "cvt_simd_rgb_to_yuv.h"
#include "hpc/ulv_log.h"

namespace ulv {
namespace cvt {
namespace {

template <int Key, int Cn>
ULV_SSE41 void RowBlocks(const uint8_t* s, uint8_t* d, int simd_width, int b_idx) {
  const __m128i z = _mm_setzero_si128();
  for (int x = 0; x < simd_width; x += 16) {
    const Planes3 p = SplitRGB16(s + static_cast<ptrdiff_t>(x) * Cn, Cn);
    const __m128i r = b_idx == 0 ? p.p2 : p.p0, b = b_idx == 0 ? p.p0 : p.p2;
    __m128i y[2], u[2], v[2];
    // Each half widens eight pixels to 16-bit words by interleaving with zero: h = 0 takes pixels
    // 0 to 7 and h = 1 takes 8 to 15.
    for (int h = 0; h < 2; ++h) {
      const __m128i r16 = h ? _mm_unpackhi_epi8(r, z) : _mm_unpacklo_epi8(r, z);
      const __m128i g16 = h ? _mm_unpackhi_epi8(p.p1, z) : _mm_unpacklo_epi8(p.p1, z);
      const __m128i b16 = h ? _mm_unpackhi_epi8(b, z) : _mm_unpacklo_epi8(b, z);
      y[h] = LumaOf8<Key>(r16, g16, b16);
      // Needs y[h] from the line above, because chroma is the scaled difference between blue or
      // red and the luma.
      ChromaOf8<Key>(r16, b16, y[h], &u[h], &v[h]);
    }
    // Chroma words may still lie outside 0 to 255; the unsigned pack clamps them and joins the
    // halves in pixel order. Each step writes 48 bytes, hence the offset of 3 per pixel whatever
    // the source's channel count.
    InterleaveStore3(d + static_cast<ptrdiff_t>(x) * 3, _mm_packus_epi16(y[0], y[1]),
                     _mm_packus_epi16(u[0], u[1]), _mm_packus_epi16(v[0], v[1]));
  }
}

template <int Key>
void CvtRGBtoYUV444(int width, int height, const uint8_t* src, int src_step, uint8_t* dst,
                    int dst_step, int rgb_cn, int b_idx) {
  constexpr RgbToYuvCoeffs k = RgbToYuv<Key>::c;
  const int r_idx = b_idx ^ 2;
  const int simd_width = SimdWidth(width);
  if (height < 1) return;
  tbb::parallel_for(0, height, [&](int row) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(row) * src_step;
    uint8_t* d = dst + static_cast<ptrdiff_t>(row) * dst_step;
    if (simd_width > 0) {
      // CheckRgbSource has limited the channel count to 3 or 4, so the other branch means exactly
      // 3.
      if (rgb_cn == 4)
        RowBlocks<Key, 4>(s, d, simd_width, b_idx);
      else
        RowBlocks<Key, 3>(s, d, simd_width, b_idx);
    }
    // Finishes the pixels after the last full block of 16, or the whole row when simd_width is 0.
    for (int x = simd_width; x < width; ++x) {
      const uint8_t* p = s + static_cast<ptrdiff_t>(x) * rgb_cn;
      uint8_t* q = d + static_cast<ptrdiff_t>(x) * 3;
      q[0] = PixelY(k, p[r_idx], p[1], p[b_idx]);
      // Reads q[0] as the luma, so Y has to be stored before U and V are computed.
      PixelUV(k, p[r_idx], p[b_idx], q[0], &q[1], &q[2]);
    }
  });
}

}  // namespace
}  // namespace cvt

// Both standards have full and limited versions; another key gives null, which ConvertFromRgb
// turns into -2 before it allocates dst.
PackedCvtFun GetRGBtoYUV444CvtFun(int standard, int range) {
  switch (cvt::MakeKey(standard, range)) {
    case cvt::kKey601Full: return cvt::CvtRGBtoYUV444<cvt::kKey601Full>;
    case cvt::kKey601Limited: return cvt::CvtRGBtoYUV444<cvt::kKey601Limited>;
    case cvt::kKey709Full: return cvt::CvtRGBtoYUV444<cvt::kKey709Full>;
    case cvt::kKey709Limited: return cvt::CvtRGBtoYUV444<cvt::kKey709Limited>;
    default: return nullptr;
  }
}

aError ConvertRGBtoYUV444(const cv::Mat& src, cv::Mat& dst, int src_format, int /*dst_format*/,
                          int range, int standard) {
  // The destination format is ignored: the result is always three interleaved bytes per pixel, and
  // a fourth source byte is dropped.
  return cvt::ConvertFromRgb(src, dst, src_format, CV_8UC3, GetRGBtoYUV444CvtFun(standard, range),
                             ULV_FUNCTION_NAME("ConvertRGBtoYUV444"));
}

}  // namespace ulv
