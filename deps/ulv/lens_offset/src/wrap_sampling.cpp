/*
 * Reads images and coordinate maps at fractional positions, blending the four surrounding pixels
 * and wrapping both axes, so that a position past one edge continues at the opposite one. The
 * public samplers differ in pixel type, stride and channel count and meet in Sample, which takes
 * its weights from TapsAt. Lookups through a map sample the map first, then the source at the
 * position found. The Create functions allocate a zeroed array, fill it through the matching
 * function and pass on a null allocation. The lens map functions at the end rewrite x in place.
 */
#include "lens_offset/wrap_sampling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "map_array.h"

namespace cvn {
namespace {

// Brings v into [0, size). With size 8, 9.5 becomes 1.5 and -1.25 becomes fmod -1.25 plus 8, which
// is 6.75.
float Wrap(float v, int size) {
  const float s = static_cast<float>(size);
  if (v < 0.0f) {
    v = std::fmod(v, s) + s;
  } else if (v >= s) {
    v = std::fmod(v, s);
  }
  // The sum above can land on size itself: -8 gives 0 + 8, and a tiny negative value rounds up to
  // 8. The negated test also catches NaN, which fmod returns for an infinite v. All of these
  // become 0, so the cast to int in TapsAt stays defined.
  if (v >= s || !(v >= 0.0f)) v = 0.0f;
  return v;
}

struct Taps {
  int x0, x1, y0, y1;
  float w00, w10, w01, w11;
};

// Finds the two columns and two rows around a position and their weights. For x = 7.25, y = 2.5 in
// an 8 x 8 image the columns are 7 and 0, the rows 2 and 3, and a = 0.75, b = 0.5, so the weights
// are 0.375, 0.125, 0.375 and 0.125.
Taps TapsAt(float x, float y, int W, int H) {
  x = Wrap(x, W);
  y = Wrap(y, H);
  Taps t;
  // A size too large for a float to hold exactly can round up, so the truncated position is held
  // to the last index.
  t.x0 = std::min(static_cast<int>(x), W - 1);
  t.y0 = std::min(static_cast<int>(y), H - 1);
  t.x1 = t.x0 + 1 == W ? 0 : t.x0 + 1;
  t.y1 = t.y0 + 1 == H ? 0 : t.y0 + 1;
  const float a = 1.0f - x + static_cast<float>(t.x0);
  const float b = 1.0f - y + static_cast<float>(t.y0);
  t.w00 = a * b;
  // Equals b * (1 - a) without another multiplication; the next two weights expand the same way,
  // and the four add up to 1 apart from rounding.
  t.w10 = b - t.w00;
  t.w01 = a - t.w00;
  t.w11 = 1.0f - a - b + t.w00;
  return t;
}

template <typename Pixel>
void Blend(const Taps& t, const Pixel* p00, const Pixel* p10, const Pixel* p01, const Pixel* p11,
           float* out, int channels) {
  for (int k = 0; k < channels; ++k) {
    out[k] = t.w00 * p00[k] + t.w10 * p10[k] + t.w01 * p01[k] + t.w11 * p11[k];
  }
}

// step is the distance between neighbouring pixels and channels the number blended, so leading
// channels can be taken from wider pixels. rowStride counts elements of Pixel, not bytes. With an
// empty image or no channels, out is left untouched.
template <typename Pixel>
void Sample(const Pixel* image, float x, float y, float* out, int W, int H, int step, int channels,
            size_t rowStride) {
  if (W <= 0 || H <= 0 || channels <= 0) return;
  const Taps t = TapsAt(x, y, W, H);
  auto at = [&](int px, int py) { return image + py * rowStride + static_cast<size_t>(px) * step; };
  Blend(t, at(t.x0, t.y0), at(t.x1, t.y0), at(t.x0, t.y1), at(t.x1, t.y1), out, channels);
}

void MapPosition(const float* map, float x, float y, int mapW, int mapH, int srcW, int srcH,
                 int mode, float& px, float& py) {
  // Stays (0, 0) when the map is empty, because the sampler then writes nothing.
  float p[2] = {0.0f, 0.0f};
  SampleWrapF32(map, x, y, p, mapW, mapH, 2);
  // In mode 1 the map holds fractions of the source: 0.5 with a width of 2049 becomes pixel 1024.
  // In other modes its values are used as pixel positions.
  if (mode == 1) {
    p[0] *= static_cast<float>(srcW - 1);
    p[1] *= static_cast<float>(srcH - 1);
  }
  px = p[0];
  py = p[1];
}

// Rows run concurrently and in no fixed order, so the callback may write only to its own row.
void ForRows(int rows, const std::function<void(int)>& row) {
  if (rows <= 0) return;
  tbb::parallel_for(tbb::blocked_range<int>(0, rows, 1), [&](const tbb::blocked_range<int>& r) {
    for (int i = r.begin(); i < r.end(); ++i) row(i);
  });
}

// Rounds halves up, 12.5 to 13. The callers pass blends of bytes, so v is not negative and the
// truncating cast acts as a floor.
uint8_t RoundByte(float v) { return static_cast<uint8_t>(static_cast<int>(v + 0.5f)); }


}  // namespace

void SampleWrapF32(const float* image, float x, float y, float* out, int W, int H, int n) {
  Sample(image, x, y, out, W, H, n, n, static_cast<size_t>(W) * n);
}

void SampleWrapF32Strided(const float* image, float x, float y, float* out, int W, int H, int n,
                          int rowStride) {
  Sample(image, x, y, out, W, H, n, n, static_cast<size_t>(rowStride));
}

void SampleWrapU8ToF32(const uint8_t* image, float x, float y, float* out, int W, int H, int n) {
  Sample(image, x, y, out, W, H, n, n, static_cast<size_t>(W) * n);
}

void SampleWrapU8ToF32Limited(const uint8_t* image, float x, float y, float* out, int W, int H,
                              int srcChannels, int outChannels) {
  Sample(image, x, y, out, W, H, srcChannels, std::min(srcChannels, outChannels),
         static_cast<size_t>(W) * srcChannels);
}

void SampleWrapU8(const uint8_t* image, float x, float y, uint8_t* out, int W, int H,
                  int srcChannels, int outChannels) {
  const int n = std::min(srcChannels, outChannels);
  if (n <= 0) return;
  // Up to 16 channels fit on the stack, which spares a heap allocation per sampled pixel.
  float values[16];
  std::vector<float> wide;
  float* v = values;
  if (n > 16) {
    wide.resize(n);
    v = wide.data();
  }
  Sample(image, x, y, v, W, H, srcChannels, n, static_cast<size_t>(W) * srcChannels);
  // Truncates, so 12.9 is stored as 12, whereas the remap functions below round through RoundByte.
  for (int k = 0; k < n; ++k) out[k] = static_cast<uint8_t>(static_cast<int>(v[k]));
}

void SampleThroughMapF32(const uint8_t* src, const float* map, float x, float y, float* out,
                         int srcW, int srcH, int mapW, int mapH, int channels, int mode) {
  float px, py;
  MapPosition(map, x, y, mapW, mapH, srcW, srcH, mode, px, py);
  SampleWrapU8ToF32(src, px, py, out, srcW, srcH, channels);
}

void SampleThroughMapF32Limited(const uint8_t* src, const float* map, float x, float y, float* out,
                                int srcW, int srcH, int mapW, int mapH, int srcChannels,
                                int outChannels, int mode) {
  float px, py;
  MapPosition(map, x, y, mapW, mapH, srcW, srcH, mode, px, py);
  SampleWrapU8ToF32Limited(src, px, py, out, srcW, srcH, srcChannels, outChannels);
}

void SampleThroughMapU8(const uint8_t* src, const float* map, float x, float y, uint8_t* out,
                        int srcW, int srcH, int mapW, int mapH, int srcChannels, int outChannels,
                        int mode) {
  float px, py;
  MapPosition(map, x, y, mapW, mapH, srcW, srcH, mode, px, py);
  SampleWrapU8(src, px, py, out, srcW, srcH, srcChannels, outChannels);
}

void SampleGridF32(const float* image, float* out, const float* points, int W, int H, int columns,
                   int rows) {
  if (columns <= 0 || rows <= 0) return;
  // Widened before multiplying, so large grids do not overflow int.
  const size_t count = static_cast<size_t>(columns) * rows;
  for (size_t i = 0; i < count; ++i) {
    SampleWrapF32(image, points[2 * i], points[2 * i + 1], out + i, W, H, 1);
  }
}

float* CreateSampleGridF32(const float* image, const float* points, int W, int H, int columns,
                           int rows) {
  // The caller owns the array and releases it with delete[].
  float* out = map_array::NewZeroed<float>({columns, rows}, "CreateSampleGridF32");
  if (out) SampleGridF32(image, out, points, W, H, columns, rows);
  return out;
}

// Looks up B at each position stored in A, so out leads straight from A's grid to what B holds.
// Strides count floats, not pairs: a packed map of 100 columns has a stride of 200.
void ComposeMapsStrided(const float* A, const float* B, float* out, int columns, int rows, int bW,
                        int bH, int aStride, int bStride, int outStride) {
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const float* a = A + static_cast<size_t>(r) * aStride + 2 * c;
      const float px = a[0], py = a[1];
      SampleWrapF32Strided(B, px, py, out + static_cast<size_t>(r) * outStride + 2 * c, bW, bH, 2,
                           bStride);
    }
  }
}

void ComposeMaps(const float* A, const float* B, float* out, int columns, int rows, int bW, int bH) {
  ComposeMapsStrided(A, B, out, columns, rows, bW, bH, 2 * columns, 2 * bW, 2 * columns);
}

float* CreateComposedMaps(const float* A, const float* B, int columns, int rows, int bW, int bH) {
  float* out = map_array::NewZeroed<float>({columns, rows, 2}, "CreateComposedMaps");
  if (out) ComposeMaps(A, B, out, columns, rows, bW, bH);
  return out;
}

// The map holds one x, y pair per destination pixel. Destination channels past the smaller of the
// two counts keep what they held.
void RemapWrappedU8Limited(const uint8_t* src, uint8_t* dst, const float* map, int srcW, int srcH,
                           int width, int height, int srcChannels, int dstChannels, int mode) {
  const int n = std::min(srcChannels, dstChannels);
  if (width <= 0 || n <= 0) return;
  ForRows(height, [&](int r) {
    // Local to the row, so concurrent rows share no buffer. It starts at zero, which is what gets
    // written if the source is empty.
    std::vector<float> pixel(n);
    for (int c = 0; c < width; ++c) {
      const float* m = map + (static_cast<size_t>(r) * width + c) * 2;
      float px = m[0], py = m[1];
      if (mode == 1) {
        px *= static_cast<float>(srcW - 1);
        py *= static_cast<float>(srcH - 1);
      }
      SampleWrapU8ToF32Limited(src, px, py, pixel.data(), srcW, srcH, srcChannels, n);
      uint8_t* out = dst + (static_cast<size_t>(r) * width + c) * dstChannels;
      for (int k = 0; k < n; ++k) out[k] = RoundByte(pixel[k]);
    }
  });
}

void RemapWrappedU8(const uint8_t* src, uint8_t* dst, const float* map, int srcW, int srcH,
                    int width, int height, int channels, int mode) {
  // A negative size cast to size_t would ask memset for an enormous length.
  if (width > 0 && height > 0 && channels > 0) {
    std::memset(dst, 0, static_cast<size_t>(width) * height * channels);
  }
  RemapWrappedU8Limited(src, dst, map, srcW, srcH, width, height, channels, channels, mode);
}

uint8_t* CreateRemapWrappedU8(const uint8_t* src, const float* map, int srcW, int srcH, int width,
                              int height, int channels, int mode) {
  uint8_t* out = map_array::NewZeroed<uint8_t>({width, height, channels}, "CreateRemapWrappedU8");
  if (out) RemapWrappedU8(src, out, map, srcW, srcH, width, height, channels, mode);
  return out;
}

uint8_t* CreateRemapWrappedU8Limited(const uint8_t* src, const float* map, int srcW, int srcH,
                                     int width, int height, int srcChannels, int dstChannels,
                                     int mode) {
  uint8_t* out = map_array::NewZeroed<uint8_t>({width, height, dstChannels}, "CreateRemapWrappedU8Limited");
  if (out) RemapWrappedU8Limited(src, out, map, srcW, srcH, width, height, srcChannels, dstChannels, mode);
  return out;
}

namespace {

// Changes x by a scale and shift chosen per half of the rows; with an odd count the middle row
// belongs to the lower half. y is never changed.
void TransformLensMaps(cv::Mat& map, double upperScale, double upperShift, double lowerScale,
                       double lowerShift, bool shiftFirst) {
  if (map.empty() || map.type() != CV_32FC2) return;
  const int half = map.rows / 2;
  ForRows(map.rows, [&](int r) {
    cv::Vec2f* row = map.ptr<cv::Vec2f>(r);
    const bool lower = r >= half;
    const double scale = lower ? lowerScale : upperScale;
    const double shift = lower ? lowerShift : upperShift;
    for (int c = 0; c < map.cols; ++c) {
      // Pairs with neither coordinate above 0 are skipped, so a (0, 0) entry in the lower half is
      // not moved to 0.5.
      if (!(row[c][0] > 0.0f || row[c][1] > 0.0f)) continue;
      const double x = row[c][0];
      row[c][0] = static_cast<float>(shiftFirst ? (x - shift) * scale : x * scale + shift);
    }
  });
}

}  // namespace

void MergeLensMaps(cv::Mat& map) { TransformLensMaps(map, 0.5, 0.0, 0.5, 0.5, false); }

// Undoes MergeLensMaps apart from rounding. The shift has to come off before scaling: (0.7 - 0.5)
// * 2 gives back 0.4.
void SplitLensMaps(cv::Mat& map) { TransformLensMaps(map, 2.0, 0.0, 2.0, 0.5, true); }

}  // namespace cvn
