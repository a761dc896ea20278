// Packed YUV 4:4:4 (bytes Y, U, V per pixel) to packed RGB.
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

// The Y, U, V split, the chroma terms of the key and LumaToRGB16, 16 pixels at a time.
template <int Key>
ULV_SSE41 void RowBlocks(const uint8_t* s, uint8_t* d, int simd_width, int dcn, int b_idx) {
  // The range is part of the key, so the luma variant is chosen at compile time.
  constexpr bool kLimited = YuvToRgb<Key>::c.range != 0;
  alignas(16) int32_t rt[16], gt[16], bt[16];
  // Advances in steps of 16 up to simd_width, so simd_width must be a multiple of 16 no greater
  // than the width. Otherwise the last block would run past the columns meant for it.
  for (int x = 0; x < simd_width; x += 16) {
    // The split only separates bytes by their position in the pixel, so on this source p0 is Y, p1
    // is U and p2 is V.
    const Planes3 yuv = SplitRGB16(s + static_cast<ptrdiff_t>(x) * 3, 3);
    ChromaToRGBTermsOfKey<Key>(yuv.p1, yuv.p2, rt, gt, bt);
    Planes3 rgb;
    LumaToRGB16<kLimited>(yuv.p0, rt, gt, bt, &rgb.p0, &rgb.p1, &rgb.p2);
    StoreRGB16(d + static_cast<ptrdiff_t>(x) * dcn, rgb, dcn, b_idx);
  }
}

// Every pixel has its own chroma, so rows are independent tasks and neither width nor height has
// to be even.
template <int Key>
void CvtYUV444toRGB(int width, int height, const uint8_t* src, int src_step, uint8_t* dst,
                    int dst_step, int dcn, int b_idx) {
  constexpr YuvToRgbCoeffs k = YuvToRgb<Key>::c;
  const int simd_width = SimdWidth(width);
  if (height < 1) return;
  tbb::parallel_for(0, height, [&](int row) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(row) * src_step;
    uint8_t* d = dst + static_cast<ptrdiff_t>(row) * dst_step;
    if (simd_width > 0) RowBlocks<Key>(s, d, simd_width, dcn, b_idx);
    // Finishes the columns after the last block. With width 20 and simd_width 16 these are columns
    // 16 to 19; with simd_width 0 it is the whole row.
    for (int x = simd_width; x < width; ++x) {
      const uint8_t* p = s + static_cast<ptrdiff_t>(x) * 3;
      StorePixel(d + static_cast<ptrdiff_t>(x) * dcn, LumaTerm(k, p[0]),
                 PixelChromaTerms(k, p[1], p[2]), dcn, b_idx);
    }
  });
}

}  // namespace
}  // namespace cvt

// Gives nullptr for a standard and range without an instantiation; ConvertYUV444toRGB turns that
// into code -2.
PackedCvtFun GetYUV444toRGBCvtFun(int standard, int range) {
  switch (cvt::MakeKey(standard, range)) {
    case cvt::kKey601Full: return cvt::CvtYUV444toRGB<cvt::kKey601Full>;
    case cvt::kKey601Limited: return cvt::CvtYUV444toRGB<cvt::kKey601Limited>;
    case cvt::kKey709Full: return cvt::CvtYUV444toRGB<cvt::kKey709Full>;
    case cvt::kKey709Limited: return cvt::CvtYUV444toRGB<cvt::kKey709Limited>;
    default: return nullptr;
  }
}

aError ConvertYUV444toRGB(const cv::Mat& src, cv::Mat& dst, int /*src_format*/, int dst_format,
                          int range, int standard) {
  const char* function = ULV_FUNCTION_NAME("ConvertYUV444toRGB");
  ULV_FAIL_IF(src.depth() != CV_8U, -3, function);
  ULV_FAIL_IF(src.channels() != 3, -10, function);
  // Looked up before dst.create, so an unsupported standard or range leaves dst as it was.
  const PackedCvtFun cvt_fun = GetYUV444toRGBCvtFun(standard, range);
  ULV_FAIL_IF(!cvt_fun, -2, function);
  // Formats other than the two with alpha are written with three channels; the place of blue comes
  // from BlueIndex.
  const int dcn = (dst_format == BGRA32 || dst_format == RGBA32) ? 4 : 3;
  dst.create(src.rows, src.cols, CV_8UC(dcn));
  // The steps are passed in bytes and read after create, so padded rows and views of wider images
  // work on both sides.
  cvt_fun(src.cols, src.rows, src.data, static_cast<int>(src.step[0]), dst.data,
          static_cast<int>(dst.step[0]), dcn, cvt::BlueIndex(dst_format));
  return aError::Ok();
}

}  // namespace ulv
