// Planar YUV420 or semi-planar NV12 to packed RGB; one chroma sample serves a
// 2x2 block of pixels.
#include <tbb/parallel_for.h>

#include <cstddef>

#include "Utils/cvt_color.h"
#include "cvt_color_checks.h"
#include "cvt_color_path.h"
#include "Utils/cvt_color_arith.h"
#include "cvt_chroma_terms_of_key.h"
#include "hpc/ulv_log.h"

namespace ulv {
namespace cvt {
namespace {

// The chroma terms of sample 8h + i / 2 for pixel i of half h of a block:
// each sample serves two neighbouring columns.
ULV_SSE41 inline void ExpandTerms(const int32_t* t, int h, int32_t* out) {
  // The aligned loads and stores need t and out on 16-byte boundaries. For h = 1 and q = 0 this
  // loads t[8..11] and writes t8, t8, t9, t9, t10, t10, t11, t11 to out[0..7]; q = 1 fills
  // out[8..15] from t[12..15].
  for (int q = 0; q < 2; ++q) {
    const __m128i four = _mm_load_si128(reinterpret_cast<const __m128i*>(t + 8 * h + 4 * q));
    _mm_store_si128(reinterpret_cast<__m128i*>(out + 8 * q), _mm_unpacklo_epi32(four, four));
    _mm_store_si128(reinterpret_cast<__m128i*>(out + 8 * q + 4), _mm_unpackhi_epi32(four, four));
  }
}

// Blocks of 32 columns of both rows: the chroma terms of 16 samples once, then
// LumaToRGB16 for each 16 pixels of each row. With `Interleaved`, u is the UV row.
template <int Key, bool Interleaved>
ULV_SSE41 void RowPairBlocks(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                             const uint8_t* v, uint8_t* d0, uint8_t* d1, int simd_width,
                             int channels, int b_idx) {
  constexpr bool kLimited = YuvToRgb<Key>::c.range != 0;
  // Gathers the even bytes (U) in the low eight bytes and the odd bytes (V) in the high eight.
  const __m128i deinterleave = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
  const uint8_t* yrows[2] = {y0, y1};
  uint8_t* drows[2] = {d0, d1};
  // ExpandTerms loads from terms and stores to half with aligned instructions, so both arrays need
  // the 16-byte alignment.
  alignas(16) int32_t terms[3][16];
  alignas(16) int32_t half[3][16];
  // Only whole blocks of 32 are done. With simd_width 48 the loop stops after columns 0 to 31, and
  // ConvertRowPair takes up the rest pixel by pixel.
  for (int c = 0; c + 32 <= simd_width; c += 32) {
    __m128i us, vs;
    // 32 columns use 16 chroma samples: 32 bytes of a UV row, which start at byte c, or 16 bytes
    // in each of two planes, which start at byte c / 2.
    if (Interleaved) {
      const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + c)),
                                         deinterleave);
      const __m128i b = _mm_shuffle_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + c + 16)), deinterleave);
      // a holds U0..U7 then V0..V7, and b the same for samples 8 to 15. Joining the low halves
      // gives U0..U15, and joining the high halves gives V0..V15.
      us = _mm_unpacklo_epi64(a, b);
      vs = _mm_unpackhi_epi64(a, b);
    } else {
      us = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + c / 2));
      vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + c / 2));
    }
    ChromaToRGBTermsOfKey<Key>(us, vs, terms[0], terms[1], terms[2]);
    // Half h covers columns c + 16h to c + 16h + 15 and uses samples 8h to 8h + 7. The expanded
    // terms serve both rows, as a chroma sample spans two rows as well as two columns.
    for (int h = 0; h < 2; ++h) {
      for (int k = 0; k < 3; ++k) ExpandTerms(terms[k], h, half[k]);
      for (int r = 0; r < 2; ++r) {
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(yrows[r] + c + 16 * h));
        Planes3 rgb;
        LumaToRGB16<kLimited>(y, half[0], half[1], half[2], &rgb.p0, &rgb.p1, &rgb.p2);
        StoreRGB16(drows[r] + static_cast<ptrdiff_t>(c + 16 * h) * channels, rgb, channels, b_idx);
      }
    }
  }
}

// Converts rows row and row + 1 in full: blocks first, then the remaining columns in pairs. It
// reads and writes both rows and both columns of each pair without a check, so width and height
// must be even and row must be an even number. With Interleaved, v is not read and may be null.
template <int Key, bool Interleaved>
void ConvertRowPair(int width, int row, const uint8_t* y, int y_step, const uint8_t* u, int u_step,
                    const uint8_t* v, int v_step, uint8_t* dst, int dst_step, int channels,
                    int b_idx, int simd_width) {
  constexpr YuvToRgbCoeffs k = YuvToRgb<Key>::c;
  const uint8_t* y0 = y + static_cast<ptrdiff_t>(row) * y_step;
  const uint8_t* y1 = y0 + y_step;
  uint8_t* d0 = dst + static_cast<ptrdiff_t>(row) * dst_step;
  uint8_t* d1 = d0 + dst_step;
  // Two luma rows share one chroma row: rows 4 and 5 both read chroma row 2.
  const uint8_t* urow = u + static_cast<ptrdiff_t>(row / 2) * u_step;
  const uint8_t* vrow = Interleaved ? urow : v + static_cast<ptrdiff_t>(row / 2) * v_step;
  if (simd_width > 0)
    RowPairBlocks<Key, Interleaved>(y0, y1, urow, vrow, d0, d1, simd_width, channels, b_idx);
  // Rounds down to a multiple of 32 to match where RowPairBlocks stopped. Starting at simd_width
  // itself would leave columns 32 to 47 unwritten when it is 48. With simd_width 0 the whole row
  // is done here.
  for (int x = simd_width & ~31; x < width; x += 2) {
    const int j = x / 2;
    // In a UV row, sample j is the byte pair 2j, 2j + 1: column 34 gives j = 17 and bytes 34 and
    // 35. The four pixels stored below share these terms and differ only in luma.
    const ChromaTerms t = Interleaved ? PixelChromaTerms(k, urow[2 * j], urow[2 * j + 1])
                                      : PixelChromaTerms(k, urow[j], vrow[j]);
    StorePixel(d0 + static_cast<ptrdiff_t>(x) * channels, LumaTerm(k, y0[x]), t, channels, b_idx);
    StorePixel(d0 + static_cast<ptrdiff_t>(x + 1) * channels, LumaTerm(k, y0[x + 1]), t, channels,
               b_idx);
    StorePixel(d1 + static_cast<ptrdiff_t>(x) * channels, LumaTerm(k, y1[x]), t, channels, b_idx);
    StorePixel(d1 + static_cast<ptrdiff_t>(x + 1) * channels, LumaTerm(k, y1[x + 1]), t, channels,
               b_idx);
  }
}

// Splits the image into row pairs that run in parallel. Each task writes its own two destination
// rows and only reads the planes, so no locking is needed.
template <int Key>
void CvtYUV420toRGB(int width, int height, const uint8_t* y, int y_step, const uint8_t* u,
                    int u_step, const uint8_t* v, int v_step, uint8_t* dst, int dst_step,
                    int channels, int b_idx) {
  const int simd_width = SimdWidth(width);
  if (height < 1) return;
  // The step of 2 hands out rows 0, 2, 4 and so on. Capturing by reference is fine because
  // parallel_for returns only when the tasks are done.
  tbb::parallel_for(0, height, 2, [&](int row) {
    ConvertRowPair<Key, false>(width, row, y, y_step, u, u_step, v, v_step, dst, dst_step,
                               channels, b_idx, simd_width);
  });
}

template <int Key>
void CvtNV12toRGB(int width, int height, const uint8_t* y, int y_step, const uint8_t* uv,
                  int uv_step, uint8_t* dst, int dst_step, int channels, int b_idx) {
  const int simd_width = SimdWidth(width);
  if (height < 1) return;
  tbb::parallel_for(0, height, 2, [&](int row) {
    // The null v plane and its zero step are placeholders; the Interleaved instantiation takes
    // both chroma values from the UV row.
    ConvertRowPair<Key, true>(width, row, y, y_step, uv, uv_step, nullptr, 0, dst, dst_step,
                              channels, b_idx, simd_width);
  });
}

}  // namespace
}  // namespace cvt

// Each supported pair of standard and range has its own instantiation, so the coefficients are
// compile-time constants in the pixel loops. Other pairs give nullptr, which the caller must test
// before the call.
YUV420toRGBCvtFun GetYUV420toRGBCvtFun(int standard, int range) {
  switch (cvt::MakeKey(standard, range)) {
    case cvt::kKey601Full: return cvt::CvtYUV420toRGB<cvt::kKey601Full>;
    case cvt::kKey601Limited: return cvt::CvtYUV420toRGB<cvt::kKey601Limited>;
    case cvt::kKey709Full: return cvt::CvtYUV420toRGB<cvt::kKey709Full>;
    case cvt::kKey709Limited: return cvt::CvtYUV420toRGB<cvt::kKey709Limited>;
    default: return nullptr;
  }
}

NV12toRGBCvtFun GetNV12toRGBCvtFun(int standard, int range) {
  switch (cvt::MakeKey(standard, range)) {
    case cvt::kKey601Full: return cvt::CvtNV12toRGB<cvt::kKey601Full>;
    case cvt::kKey601Limited: return cvt::CvtNV12toRGB<cvt::kKey601Limited>;
    case cvt::kKey709Full: return cvt::CvtNV12toRGB<cvt::kKey709Full>;
    case cvt::kKey709Limited: return cvt::CvtNV12toRGB<cvt::kKey709Limited>;
    default: return nullptr;
  }
}

aError ConvertYUV420toRGB(const cv::Mat& src, cv::Mat& dst, int src_format, int dst_format,
                          int range, int standard) {
  const char* function = ULV_FUNCTION_NAME("ConvertYUV420toRGB");
  ULV_FAIL_IF(src.depth() != CV_8U, -3, function);
  // The planes are stacked in one single-channel image with 3/2 as many rows as the picture, hence
  // the division by 3. The width must be even because a chroma row has half as many samples.
  ULV_FAIL_IF((src.cols & 1) || (src.rows % 3 != 0), -10, function);
  ULV_FAIL_IF(src.channels() != 1, -10, function);
  // A dst_format that is none of the formats named here is written as three channels with blue
  // first.
  const int channels = (dst_format == BGRA32 || dst_format == RGBA32) ? 4 : 3;
  const int b_idx = (dst_format == RGB24 || dst_format == RGBA32) ? 2 : 0;
  // With rows a multiple of 3 this is always even (9 rows give 6), which the row pairs of
  // ConvertRowPair rely on.
  const int h = src.rows * 2 / 3, w = src.cols;
  // Keeps the buffer when dst already has this size and type, so a view of a wider image is
  // written in place. That is why dst_step is read after this call.
  dst.create(h, w, CV_8UC(channels));
  const int s = static_cast<int>(src.step[0]);
  const int dst_step = static_cast<int>(dst.step[0]);
  const uint8_t* chroma = src.data + static_cast<ptrdiff_t>(h) * s;
  if (src_format == ePixelFormat::YUV420) {
    const YUV420toRGBCvtFun cvt_fun = GetYUV420toRGBCvtFun(standard, range);
    ULV_FAIL_IF(!cvt_fun, -2, function);
    // Luma takes h * s bytes and the U plane a quarter of that. With h = 4 and s = 8, U starts at
    // byte 32 and V at byte 40, and V ends at 48, the end of the 6 rows.
    const uint8_t* v = src.data + static_cast<ptrdiff_t>(h) * s * 5 / 4;
    cvt_fun(w, h, src.data, s, chroma, s / 2, v, s / 2, dst.data, dst_step, channels, b_idx);
    return aError::Ok();
  }
  if (src_format == ePixelFormat::NV12) {
    const NV12toRGBCvtFun cvt_fun = GetNV12toRGBCvtFun(standard, range);
    ULV_FAIL_IF(!cvt_fun, -2, function);
    // A UV row holds w / 2 pairs, that is w bytes, so its step is the full s and not s / 2.
    cvt_fun(w, h, src.data, s, chroma, s, dst.data, dst_step, channels, b_idx);
    return aError::Ok();
  }
  llog::LogMessage(LLOG_FILE, function, __LINE__, llog::kSeverityERROR).stream()
      << function << ": unsupport format: " << static_cast<ePixelFormat>(src_format);
  return aError(-3, std::string());
}

}  // namespace ulv
