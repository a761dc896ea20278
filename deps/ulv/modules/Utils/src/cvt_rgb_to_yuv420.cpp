// Packed RGB to planar YUV420 or semi-planar NV12; the chroma of a 2x2 block is
// that of its top-left pixel.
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

// The luma of 16 pixels from x on: the channel split, then RGBtoY16 of the key.
template <int Key>
ULV_SSE41 inline __m128i LumaOf16(const uint8_t* s, int cn, int b_idx, Planes3* planes) {
  *planes = SplitRGB16(s, cn);
  // The split planes also go back through the pointer, so that EvenRowBlocks can take red and blue
  // for the chroma without splitting the pixels again.
  const __m128i r = b_idx == 0 ? planes->p2 : planes->p0, b = b_idx == 0 ? planes->p0 : planes->p2;
  return RGBtoY16<Key>(r, planes->p1, b);
}

template <int Key>
ULV_SSE41 void LumaBlocks(const uint8_t* s, uint8_t* yrow, int simd_width, int cn, int b_idx) {
  // Receives the split planes, which are not needed here: odd rows contribute no chroma.
  Planes3 p;
  for (int x = 0; x < simd_width; x += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(yrow + x),
                     LumaOf16<Key>(s + static_cast<ptrdiff_t>(x) * cn, cn, b_idx, &p));
}

// Even row with chroma: with `Interleaved` u is the UV row (U0 V0 U1 V1 ...).
template <int Key, bool Interleaved>
ULV_SSE41 void EvenRowBlocks(const uint8_t* s, uint8_t* yrow, uint8_t* u, uint8_t* v,
                             int simd_width, int cn, int b_idx) {
  for (int x = 0; x < simd_width; x += 16) {
    Planes3 p;
    const __m128i y = LumaOf16<Key>(s + static_cast<ptrdiff_t>(x) * cn, cn, b_idx, &p);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(yrow + x), y);
    const __m128i r = b_idx == 0 ? p.p2 : p.p0, b = b_idx == 0 ? p.p0 : p.p2;
    if (Interleaved) {
      alignas(16) uint8_t cu[8], cv[8];
      RGBtoUV8<Key>(r, b, y, cu, cv);
      // Sixteen pixels give eight U and eight V bytes. Interleaved they fill 16 bytes, so the UV
      // row advances by x, while the planar rows below advance by x / 2.
      const __m128i uv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cu)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cv)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x), uv);
    } else {
      RGBtoUV8<Key>(r, b, y, u + x / 2, v + x / 2);
    }
  }
}

template <int Key, bool Interleaved>
void ConvertRowPair(int width, int y, const uint8_t* src, int src_step, uint8_t* ydata, int y_step,
                    uint8_t* u, int u_step, uint8_t* v, int v_step, int cn, int b_idx,
                    int simd_width) {
  constexpr RgbToYuvCoeffs k = RgbToYuv<Key>::c;
  const int r_idx = b_idx ^ 2;
  // Two luma rows share one chroma row: y is even, and rows 6 and 7 both belong to chroma row 3.
  const int c = y / 2;
  const uint8_t* s = src + static_cast<ptrdiff_t>(y) * src_step;
  uint8_t* yrow = ydata + static_cast<ptrdiff_t>(y) * y_step;
  uint8_t* urow = u + static_cast<ptrdiff_t>(c) * u_step;
  // For NV12 the caller passes a null v, so no offset is computed from it; the interleaved
  // branches write through urow alone.
  uint8_t* vrow = Interleaved ? nullptr : v + static_cast<ptrdiff_t>(c) * v_step;
  if (simd_width > 0) EvenRowBlocks<Key, Interleaved>(s, yrow, urow, vrow, simd_width, cn, b_idx);
  // simd_width is a multiple of 16 and the width is even, so x stays even and p1 is always inside
  // the row. An odd width would read and write one pixel too far, which is why ConvertRGBtoYUV420
  // rejects it.
  for (int x = simd_width; x < width; x += 2) {
    const uint8_t* p0 = s + static_cast<ptrdiff_t>(x) * cn;
    const uint8_t* p1 = p0 + cn;
    const uint8_t y0 = PixelY(k, p0[r_idx], p0[1], p0[b_idx]);
    yrow[x] = y0;
    yrow[x + 1] = PixelY(k, p1[r_idx], p1[1], p1[b_idx]);
    uint8_t cu, cv;
    // The chroma is computed from the finished luma y0 of the left pixel, so PixelY has to run
    // first. The right pixel adds luma only.
    PixelUV(k, p0[r_idx], p0[b_idx], y0, &cu, &cv);
    if (Interleaved) {
      urow[x] = cu;
      urow[x + 1] = cv;
    } else {
      urow[x / 2] = cu;
      vrow[x / 2] = cv;
    }
  }
  // The second row of the pair exists because the height was checked to be even.
  s += src_step;
  yrow += y_step;
  if (simd_width > 0) LumaBlocks<Key>(s, yrow, simd_width, cn, b_idx);
  for (int x = simd_width; x < width; ++x) {
    const uint8_t* p = s + static_cast<ptrdiff_t>(x) * cn;
    yrow[x] = PixelY(k, p[r_idx], p[1], p[b_idx]);
  }
}

template <int Key>
void CvtRGBtoYUV420(int width, int height, const uint8_t* src, int src_step, uint8_t* y,
                    int y_step, uint8_t* u, int u_step, uint8_t* v, int v_step, int rgb_cn,
                    int b_idx) {
  const int simd_width = SimdWidth(width);
  if (height < 1) return;
  // The step of 2 gives each call its own two luma rows and one chroma row, so parallel calls do
  // not write to the same row.
  tbb::parallel_for(0, height, 2, [&](int row) {
    ConvertRowPair<Key, false>(width, row, src, src_step, y, y_step, u, u_step, v, v_step, rgb_cn,
                               b_idx, simd_width);
  });
}

template <int Key>
void CvtRGBtoNV12(int width, int height, const uint8_t* src, int src_step, uint8_t* y, int y_step,
                  uint8_t* uv, int uv_step, int rgb_cn, int b_idx) {
  const int simd_width = SimdWidth(width);
  if (height < 1) return;
  tbb::parallel_for(0, height, 2, [&](int row) {
    // The UV plane travels in the u arguments, and v is null with step 0.
    ConvertRowPair<Key, true>(width, row, src, src_step, y, y_step, uv, uv_step, nullptr, 0,
                              rgb_cn, b_idx, simd_width);
  });
}

}  // namespace
}  // namespace cvt

RGBtoYUV420CvtFun GetRGBtoYUV420CvtFun(int standard, int range) {
  switch (cvt::MakeKey(standard, range)) {
    case cvt::kKey601Full: return cvt::CvtRGBtoYUV420<cvt::kKey601Full>;
    case cvt::kKey601Limited: return cvt::CvtRGBtoYUV420<cvt::kKey601Limited>;
    case cvt::kKey709Full: return cvt::CvtRGBtoYUV420<cvt::kKey709Full>;
    case cvt::kKey709Limited: return cvt::CvtRGBtoYUV420<cvt::kKey709Limited>;
    default: return nullptr;
  }
}

RGBtoNV12CvtFun GetRGBtoNV12CvtFun(int standard, int range) {
  switch (cvt::MakeKey(standard, range)) {
    case cvt::kKey601Full: return cvt::CvtRGBtoNV12<cvt::kKey601Full>;
    case cvt::kKey601Limited: return cvt::CvtRGBtoNV12<cvt::kKey601Limited>;
    case cvt::kKey709Full: return cvt::CvtRGBtoNV12<cvt::kKey709Full>;
    case cvt::kKey709Limited: return cvt::CvtRGBtoNV12<cvt::kKey709Limited>;
    default: return nullptr;
  }
}

aError ConvertRGBtoYUV420(const cv::Mat& src, cv::Mat& dst, int src_format, int dst_format,
                          int range, int standard) {
  const char* function = ULV_FUNCTION_NAME("ConvertRGBtoYUV420");
  const aError checked = cvt::CheckRgbSource(src, src_format, function);
  if (!checked.ok()) return checked;
  ULV_FAIL_IF(ePixelFormat::YUV420 != dst_format && ePixelFormat::NV12 != dst_format, -10, function);
  // Each 2x2 block needs both of its rows and columns, so odd sizes are refused before dst is
  // touched.
  ULV_FAIL_IF((src.cols & 1) || (src.rows & 1), -10, function);
  const int rows = src.rows, cols = src.cols;
  // The luma rows and the chroma share one buffer. A 640x480 source gives 720 rows of 640 bytes,
  // 460800 in all.
  cvt::CreateContinuous(dst, rows + rows / 2, cols, CV_8UC1);
  const int b_idx = cvt::BlueIndex(src_format);
  // The buffer is continuous, so the step equals cols; it is therefore even, and step / 2 below is
  // an exact chroma row length.
  const int step = static_cast<int>(dst.step[0]);
  uint8_t* y = dst.data;
  uint8_t* chroma = y + static_cast<ptrdiff_t>(rows) * step;
  const int src_step = static_cast<int>(src.step[0]);
  if (dst_format == ePixelFormat::YUV420) {
    const RGBtoYUV420CvtFun cvt_fun = GetRGBtoYUV420CvtFun(standard, range);
    ULV_FAIL_IF(!cvt_fun, -2, function);
    // V follows a U plane a quarter the size of the luma. For 640x480 the luma takes 307200 bytes,
    // U starts there, and V starts at 307200 * 5 / 4 = 384000 and ends at 460800, the end of the
    // buffer.
    uint8_t* v = y + static_cast<ptrdiff_t>(rows) * step * 5 / 4;
    cvt_fun(cols, rows, src.data, src_step, y, step, chroma, step / 2, v, step / 2, src.channels(),
            b_idx);
  } else {
    const RGBtoNV12CvtFun cvt_fun = GetRGBtoNV12CvtFun(standard, range);
    // By this point dst already has its new size, so -2 does not mean that dst kept its former
    // contents.
    ULV_FAIL_IF(!cvt_fun, -2, function);
    cvt_fun(cols, rows, src.data, src_step, y, step, chroma, step, src.channels(), b_idx);
  }
  return aError::Ok();
}

}  // namespace ulv
