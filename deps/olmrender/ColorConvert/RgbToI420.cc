#include "ColorConvert/RgbToI420.h"

#include <cstring>
#include <vector>

#include "Utils/cvt_color.h"

namespace olmrender {

namespace {

// The ulv converters take rows and columns in pairs: an odd size goes
// through an even copy whose last row or column is doubled.
struct EvenSource {
  const uint8_t* data;
  int stride;
  int width;
  int height;
  std::vector<uint8_t> copy;
};

bool Normalise(const uint8_t*& rgba, int& stride, int width, int& height) {
  if (width <= 0 || height == 0 || !rgba) return false;
  if (height < 0) {
    height = -height;
    rgba += static_cast<intptr_t>(height - 1) * stride;
    stride = -stride;
  }
  return true;
}

EvenSource MakeEven(const uint8_t* rgba, int stride, int width, int height) {
  EvenSource s{rgba, stride, width, height, {}};
  if (width % 2 == 0 && height % 2 == 0) return s;
  s.width = width + width % 2;
  s.height = height + height % 2;
  s.stride = s.width * 4;
  s.copy.resize(static_cast<size_t>(s.stride) * s.height);
  for (int r = 0; r < s.height; ++r) {
    const uint8_t* src = rgba + static_cast<intptr_t>(r < height ? r : height - 1) * stride;
    uint8_t* dst = &s.copy[static_cast<size_t>(r) * s.stride];
    std::memcpy(dst, src, static_cast<size_t>(width) * 4);
    if (s.width != width) std::memcpy(dst + width * 4, src + (width - 1) * 4, 4);
  }
  s.data = s.copy.data();
  return s;
}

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
  const ulv::RGBtoYUV420CvtFun convert = ulv::GetRGBtoYUV420CvtFun(bt709 ? 1 : 0, fullRange ? 0 : 1);
  if (s.copy.empty()) {
    convert(width, height, s.data, s.stride, y, yStride, u, uStride, v, vStride, 4, 2);
    return 0;
  }
  const int cw = s.width / 2, ch = s.height / 2;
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
  CopyPlane(tuv, s.width, uv, uvStride, s.width, ch);
  return 0;
}

int ConvertRgbaToI420Bt709(const uint8_t* rgba, int rgbaStride, uint8_t* y, int yStride, uint8_t* u, int uStride,
                           uint8_t* v, int vStride, int width, int height) {
  return ConvertRgbaToI420(rgba, rgbaStride, y, yStride, u, uStride, v, vStride, width, height, true, false);
}

int ConvertRgbaToI420Bt709FullRange(const uint8_t* rgba, int rgbaStride, uint8_t* y, int yStride, uint8_t* u,
                                    int uStride, uint8_t* v, int vStride, int width, int height) {
  return ConvertRgbaToI420(rgba, rgbaStride, y, yStride, u, uStride, v, vStride, width, height, true, true);
}

}  // namespace olmrender
