/*
 * Builds per-pixel blend weights from 0 to 1 for one lens, as a wedge on the sphere, as columns of
 * a panorama or on a cube face. The column and face masks turn a pixel into an azimuth, shift it
 * by 60 degrees per lens index and look the result up in a trapezoid window. The wedge mask
 * measures angles to two rotated axes instead. The arrays are registered with the builder, which
 * frees them, so callers must not.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include "lens_offset/lens_map_builder.h"
#include "lens_offset/rotation.h"
#include "map_array.h"

namespace cvn {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// The window: up between lo and p0, 1 up to p1, down to hi; else 0.
float Window(float o, float lo, float p0, float p1, float hi, float ramp) {
  // The ramp must equal p0 - lo and hi - p1, or the weight jumps at the shoulders. With lo 178, p0
  // 182 and ramp 4, an offset of 180 gives 0.5.
  if (o > lo && o <= p0) return (o - lo) / ramp;
  if (o > p0 && o <= p1) return 1.0f;
  if (o > p1 && o < hi) return 1.0f - (o - p1) / ramp;
  return 0.0f;
}

float FaceAzimuth(int face, int s, int i, int j) {
  // Pixels run from -1 at index 0 to just below 1 at s - 1, with 0 at s / 2. The middle column of
  // face 0 therefore has azimuth 90 and that of face 5 has 0.
  const float X = static_cast<float>((2.0 * j - s) / s);
  const float Y = static_cast<float>((static_cast<double>(s) - 2.0 * i) / s);
  float x = 0.0f, y = 0.0f;
  switch (face) {
    case 0: x = X; y = 1; break;
    case 1: x = -X; y = -1; break;
    case 2: x = Y; y = X; break;
    case 3: x = -Y; y = X; break;
    case 4: x = -1; y = X; break;
    case 5: x = 1; y = -X; break;
    default: break;
  }
  return static_cast<float>(static_cast<double>(std::atan2(y, x) * 180.0f) / kPi);
}

}  // namespace

float* LensMapBuilder::NewMask(int w, int h, const char* builder) {
  return Keep(map_array::NewZeroed<float>({w, h}, builder));
}

float* LensMapBuilder::createWedgeMask(int lensIndex, int mode) {
  float* mask = NewMask(outWidth, outHeight, "LensMapBuilder::createWedgeMask");
  const int n = static_cast<int>(lensParams.size());
  // In mode 1 the last column and row land exactly on the full turn and the pole; otherwise they
  // stop one step short.
  const int divW = mode == 1 ? outWidth - 1 : outWidth;
  const int divH = mode == 1 ? outHeight - 1 : outHeight;
  // Without lenses there is no wedge: the mask stays 0.
  if (!mask || n == 0 || divW <= 0 || divH <= 0) return mask;
  // Six lenses give g = 60 and h = 60, two give g = 180 and h = 0. The two rotations below then
  // sit h to either side of lensIndex * g.
  const float g = 360.0f / static_cast<float>(n);
  const float h = (180.0f - g) * 0.5f;
  cv::Matx33f M1 = cv::Matx33f::eye(), M2 = cv::Matx33f::eye();
  RotationMatrixZ(h + static_cast<float>(lensIndex) * g, M1);
  RotationMatrixZ(static_cast<float>(lensIndex) * g - h, M2);
  const float r1[3] = {M1(0, 0), M1(0, 1), M1(0, 2)};
  const float r2[3] = {M2(0, 0), M2(0, 1), M2(0, 2)};
  const int width = outWidth;
  tbb::task_group_context context;
  // Each task writes just the rows of its own range and the captured values are only read, so no
  // locking is needed.
  tbb::parallel_for(
      tbb::blocked_range<int>(0, outHeight, 1),
      [&](const tbb::blocked_range<int>& range) {
        for (int r = range.begin(); r < range.end(); ++r) {
          const float theta = static_cast<float>(r * kPi / divH);
          const float st = std::sin(theta), ct = std::cos(theta);
          float* row = mask + static_cast<size_t>(r) * width;
          for (int c = 0; c < width; ++c) {
            const float phi = static_cast<float>(kTwoPi - c * kTwoPi / divW);
            const float d[3] = {std::cos(phi) * st, std::sin(phi) * st, ct};
            // phi falls from a full turn at column 0, so roughly the left half of the image is
            // tested against r1 and the right half against r2.
            const float lon =
                static_cast<float>(std::fmod(static_cast<double>(phi * 180.0f) / kPi + 360.0, 360.0));
            const float* rr = nullptr;
            if (lon >= 180.0f && lon <= 360.0f) rr = r1;
            if (lon >= 0.0f && lon < 180.0f) rr = r2;
            if (!rr) continue;
            const float dot = d[0] * rr[0] + d[1] * rr[1] + d[2] * rr[2];
            // The angle is taken to the opposite of the axis. The weight is 1 up to 87 degrees,
            // 0.5 at 90 and 0 from 93 on.
            const float a = static_cast<float>(static_cast<double>(std::acos(-dot) * 180.0f) / kPi);
            if (a >= 0.0f && a <= 93.0f) row[c] = a <= 87.0f ? 1.0f : 1.0f - (a - 87.0f) / 6.0f;
          }
        }
      },
      tbb::auto_partitioner(), context);
  return mask;
}

float* LensMapBuilder::ColumnMask(int lensIndex, int mode, float lo, float p0, float p1, float hi) {
  float* mask = NewMask(outWidth, outHeight, "LensMapBuilder::ColumnMask");
  const int div = mode == 1 ? outWidth - 1 : outWidth;
  if (!mask || div <= 0 || outHeight <= 0) return mask;
  for (int c = 0; c < outWidth; ++c) {
    // The weight depends on the column alone, so one row is computed and then copied down. For
    // lens 1 at azimuth 180 the sum is 600 and the offset 240.
    const float az = static_cast<float>((kTwoPi - c * kTwoPi / div) * 180.0 / kPi);
    const float s = az + static_cast<float>(lensIndex * 60) + 360.0f;
    const float o = static_cast<float>(std::fmod(static_cast<double>(s), 360.0));
    mask[c] = Window(o, lo, p0, p1, hi, 4.0f);
  }
  for (int r = 1; r < outHeight; ++r) {
    std::memcpy(mask + static_cast<size_t>(r) * outWidth, mask, sizeof(float) * outWidth);
  }
  return mask;
}

float* LensMapBuilder::createColumnMask210(int lensIndex, int mode) {
  // The half-weight points 180 and 240 lie 60 degrees apart, the step between lens indexes, so
  // neighbouring ramps add up to 1: offset 179 gives 0.25 and 239 gives 0.75. Changing one edge
  // alone breaks that sum.
  return ColumnMask(lensIndex, mode, 178, 182, 238, 242);
}

float* LensMapBuilder::createColumnMask150(int lensIndex, int mode) {
  return ColumnMask(lensIndex, mode, 118, 122, 178, 182);
}

float* LensMapBuilder::FaceMask(int lensIndex, int face, float lo, float p0, float p1, float hi) {
  const int s = outWidth;
  float* mask = NewMask(s, s, "LensMapBuilder::FaceMask");
  if (!mask || s <= 0) return mask;
  // The face is square: rows past its side would leave the mask.
  const int rows = std::min(outHeight, s);
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < s; ++j) {
      const float az = FaceAzimuth(face, s, i, j);
      // The added 360 keeps the sum positive for lens indexes from 0 up, since atan2 gives
      // azimuths down to -180 and fmod would keep a minus sign.
      const float sum = static_cast<float>(lensIndex * 60) + az + 360.0f;
      const float o = static_cast<float>(std::fmod(static_cast<double>(sum), 360.0));
      mask[static_cast<size_t>(i) * s + j] = Window(o, lo, p0, p1, hi, 10.0f);
    }
  }
  return mask;
}

float* LensMapBuilder::createFaceMask180(int lensIndex, int face, int variant) {
  if (variant == 0) return FaceMask(lensIndex, face, 145, 155, 205, 215);
  // This window is 120 degrees wide between its half-weight points, twice that of variant 0, so
  // the even lenses 0, 2 and 4 cover the circle. Odd lenses and other variants get the zero mask
  // below.
  if (variant == 1 && lensIndex % 2 == 0) return FaceMask(lensIndex, face, 115, 125, 235, 245);
  return NewMask(outWidth, outWidth, "LensMapBuilder::createFaceMask180");
}

float* LensMapBuilder::createFaceMask210(int lensIndex, int face) {
  return FaceMask(lensIndex, face, 175, 185, 235, 245);
}

float* LensMapBuilder::createFaceMask150(int lensIndex, int face) {
  return FaceMask(lensIndex, face, 115, 125, 175, 185);
}

}  // namespace cvn
