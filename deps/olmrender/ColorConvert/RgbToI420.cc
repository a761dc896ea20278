/*
 * Converts RGBA pixels to planar or interleaved 4:2:0 in two ways. The general functions pick a
 * ulv routine by matrix and range, and route odd sizes through an even copy of the source and
 * scratch planes. The BT.709 functions share one fixed-point loop that handles odd edges in place
 * and differ only in their constants. Both ways start with Normalise, which rejects bad input and
 * turns a negative height into a negative stride.
 */
#include "ColorConvert/RgbToI420.h"

#include <cstring>
#include <vector>

#include "Utils/cvt_color.h"

namespace olmrender {

namespace {

// The ulv converters take rows and columns in pairs: an odd size goes
// through an even copy whose last row or column is doubled.
struct EvenSource {
  // Points at the caller's pixels, or into copy when that is filled. Moving the struct keeps the
  // vector's buffer and so this pointer; a plain copy would still point into the original's
  // buffer.
  const uint8_t* data;
  int stride;
  int width;
  int height;
  std::vector<uint8_t> copy;
};

// Changes the caller's variables through the references. With height -4 and stride 100, rgba moves
// on 300 bytes to the last row, height becomes 4 and stride -100, so later code walks upwards
// without a special case.
bool Normalise(const uint8_t*& rgba, int& stride, int width, int& height) {
  if (width <= 0 || height == 0 || !rgba) return false;
  if (height < 0) {
    height = -height;
    rgba += static_cast<intptr_t>(height - 1) * stride;
    stride = -stride;
  }
  return true;
}

// An even size is passed through without copying. A 5 x 3 source becomes 6 x 4 with stride 24, a
// copy of 96 bytes.
EvenSource MakeEven(const uint8_t* rgba, int stride, int width, int height) {
  EvenSource s{rgba, stride, width, height, {}};
  if (width % 2 == 0 && height % 2 == 0) return s;
  s.width = width + width % 2;
  s.height = height + height % 2;
  s.stride = s.width * 4;
  s.copy.resize(static_cast<size_t>(s.stride) * s.height);
  for (int r = 0; r < s.height; ++r) {
    // A row past the end reads the last source row again. The offset is signed because the stride
    // may be negative.
    const uint8_t* src = rgba + static_cast<intptr_t>(r < height ? r : height - 1) * stride;
    uint8_t* dst = &s.copy[static_cast<size_t>(r) * s.stride];
    std::memcpy(dst, src, static_cast<size_t>(width) * 4);
    if (s.width != width) std::memcpy(dst + width * 4, src + (width - 1) * 4, 4);
  }
  s.data = s.copy.data();
  return s;
}

// Goes row by row since the strides differ, and leaves the destination's padding bytes untouched.
void CopyPlane(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int rowBytes, int rows) {
  for (int r = 0; r < rows; ++r)
    std::memcpy(dst + static_cast<intptr_t>(r) * dstStride, src + static_cast<intptr_t>(r) * srcStride,
                static_cast<size_t>(rowBytes));
}

}  // namespace

int ConvertRgbaToI420(const uint8_t* rgba, int rgbaStride, uint8_t* y, int yStride, uint8_t* u, int uStride,
                      uint8_t* v, int vStride, int width, int height, bool bt709, bool fullRange) {
  if (!y || !u || !v || !Normalise(rgba, rgbaStride, width, height)) return -1;
  const EvenSource s = MakeEven(rgba, rgbaStride, width, height);
  // The range flag is inverted for ulv: full range passes 0, video range 1.
  const ulv::RGBtoYUV420CvtFun convert = ulv::GetRGBtoYUV420CvtFun(bt709 ? 1 : 0, fullRange ? 0 : 1);
  // An empty copy means the size was even, so ulv can write straight into the caller's planes.
  if (s.copy.empty()) {
    convert(width, height, s.data, s.stride, y, yStride, u, uStride, v, vStride, 4, 2);
    return 0;
  }
  const int cw = s.width / 2, ch = s.height / 2;
  // For an odd size ulv writes the rounded-up luma plane, which would overrun the caller's. At 5 x
  // 3 the scratch holds 24 + 2 x 6 = 36 bytes; luma is cropped to 5 x 3 and the 3 x 2 chroma
  // planes are copied whole.
  std::vector<uint8_t> planes(static_cast<size_t>(s.width) * s.height + 2 * static_cast<size_t>(cw) * ch);
  uint8_t* ty = planes.data();
  uint8_t* tu = ty + static_cast<size_t>(s.width) * s.height;
  uint8_t* tv = tu + static_cast<size_t>(cw) * ch;
  convert(s.width, s.height, s.data, s.stride, ty, s.width, tu, cw, tv, cw, 4, 2);
  CopyPlane(ty, s.width, y, yStride, width, height);
  CopyPlane(tu, cw, u, uStride, cw, ch);
  CopyPlane(tv, cw, v, vStride, cw, ch);
  return 0;
}

int ConvertRgbaToNV12(const uint8_t* rgba, int rgbaStride, uint8_t* y, int yStride, uint8_t* uv, int uvStride,
                      int width, int height, bool bt709, bool fullRange) {
  if (!y || !uv || !Normalise(rgba, rgbaStride, width, height)) return -1;
  const EvenSource s = MakeEven(rgba, rgbaStride, width, height);
  const ulv::RGBtoNV12CvtFun convert = ulv::GetRGBtoNV12CvtFun(bt709 ? 1 : 0, fullRange ? 0 : 1);
  if (s.copy.empty()) {
    convert(width, height, s.data, s.stride, y, yStride, uv, uvStride, 4, 2);
    return 0;
  }
  const int ch = s.height / 2;
  std::vector<uint8_t> planes(static_cast<size_t>(s.width) * s.height + static_cast<size_t>(s.width) * ch);
  uint8_t* ty = planes.data();
  uint8_t* tuv = ty + static_cast<size_t>(s.width) * s.height;
  convert(s.width, s.height, s.data, s.stride, ty, s.width, tuv, s.width, 4, 2);
  CopyPlane(ty, s.width, y, yStride, width, height);
  // A chroma row takes the width rounded up to even: 6 bytes for width 5, three pairs.
  CopyPlane(tuv, s.width, uv, uvStride, s.width, ch);
  return 0;
}

namespace {

// BT.709 in 8-bit fixed point: luma per pixel, chroma from the rounded
// average of each 2 x 2 block (columns' two rows first, then the two
// columns); an odd last row pairs with itself, an odd last column uses its
// two rows only.
struct Bt709Rows {
  // Weights are in 256ths, and each add term holds the channel's offset and any rounding. Video
  // luma adds 4224 = 16 x 256 + 128, so black gives 16 and white (220 x 255 + 4224) >> 8 = 235.
  // With both tables the sums stay within 0 to 255 after the shift, so the casts to a byte lose
  // nothing.
  int lumaR, lumaG, lumaB, lumaAdd;
  int uR, uG, uB, vR, vG, vB, chromaAdd;
};
constexpr Bt709Rows kBt709Video = {47, 157, 16, 4224, -26, -87, 112, 112, -102, -10, 32768};
constexpr Bt709Rows kBt709Full = {54, 183, 18, 128, -29, -99, 127, 127, -116, -12, 32896};

// Halves round up, and nesting the calls rounds twice: columns (0, 1) and (0, 0) give Avg(1, 0) =
// 1. Changing the order of averaging could change the output.
uint8_t Avg(int a, int b) { return static_cast<uint8_t>((a + b + 1) >> 1); }

int ConvertRgbaToI420Bt709Rows(const uint8_t* rgba, int rgbaStride, uint8_t* y, int yStride, uint8_t* u,
                               int uStride, uint8_t* v, int vStride, int width, int height, const Bt709Rows& k) {
  if (!y || !u || !v || !Normalise(rgba, rgbaStride, width, height)) return -1;
  for (int r = 0; r < height; r += 2) {
    const uint8_t* row0 = rgba + static_cast<intptr_t>(r) * rgbaStride;
    const uint8_t* row1 = r + 1 < height ? row0 + rgbaStride : row0;
    // Writes two luma rows, or one when an odd height leaves row r alone.
    for (int rr = r; rr < r + 2 && rr < height; ++rr) {
      const uint8_t* src = rr == r ? row0 : row1;
      uint8_t* dst = y + static_cast<intptr_t>(rr) * yStride;
      for (int x = 0; x < width; ++x, src += 4)
        dst[x] = static_cast<uint8_t>((k.lumaR * src[0] + k.lumaG * src[1] + k.lumaB * src[2] + k.lumaAdd) >> 8);
    }
    uint8_t* du = u + static_cast<intptr_t>(r / 2) * uStride;
    uint8_t* dv = v + static_cast<intptr_t>(r / 2) * vStride;
    for (int x = 0; x < width; x += 2) {
      const uint8_t* a = row0 + x * 4;
      const uint8_t* b = row1 + x * 4;
      int rgb[3];
      for (int c = 0; c < 3; ++c) {
        const uint8_t left = Avg(a[c], b[c]);
        // The width test keeps the last odd column from reading a pixel beyond the row. Using left
        // alone equals doubling the column, since Avg(left, left) is left.
        rgb[c] = x + 1 < width ? Avg(left, Avg(a[4 + c], b[4 + c])) : left;
      }
      du[x / 2] = static_cast<uint8_t>((k.uB * rgb[2] + k.uG * rgb[1] + k.uR * rgb[0] + k.chromaAdd) >> 8);
      dv[x / 2] = static_cast<uint8_t>((k.vR * rgb[0] + k.vG * rgb[1] + k.vB * rgb[2] + k.chromaAdd) >> 8);
    }
  }
  return 0;
}

}  // namespace

int ConvertRgbaToI420Bt709(const uint8_t* rgba, int rgbaStride, uint8_t* y, int yStride, uint8_t* u, int uStride,
                           uint8_t* v, int vStride, int width, int height) {
  return ConvertRgbaToI420Bt709Rows(rgba, rgbaStride, y, yStride, u, uStride, v, vStride, width, height, kBt709Video);
}

int ConvertRgbaToI420Bt709FullRange(const uint8_t* rgba, int rgbaStride, uint8_t* y, int yStride, uint8_t* u,
                                    int uStride, uint8_t* v, int vStride, int width, int height) {
  // With this table black comes out as luma 128 >> 8 = 0.
  return ConvertRgbaToI420Bt709Rows(rgba, rgbaStride, y, yStride, u, uStride, v, vStride, width, height, kBt709Full);
}

}  // namespace olmrender
