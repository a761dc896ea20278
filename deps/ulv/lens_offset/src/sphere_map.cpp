/*
 * Builds tables that tell, for each panorama pixel or given direction, where to read in a fisheye
 * image. A direction is turned by a matrix into the lens frame, whose z axis is the optical axis,
 * and its angle from that axis goes through the lens type's radius polynomial to give a distance
 * from the circle centre. Entries are x, y float pairs, and (0, 0) marks a direction the lens does
 * not cover. The create functions allocate and then call the matching calc function, which leaves
 * the buffer untouched when its setup is unusable.
 */
#include "lens_offset/sphere_map.h"

#include <algorithm>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include "Util/lens_defaults.h"
#include "lens_offset/rotation.h"
#include "map_array.h"

namespace cvn {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// The lens type's coefficients as floats, fetched once per map.
struct RadiusCurve {
  explicit RadiusCurve(int lensType) {
    const std::vector<double> c = olmrender::GetDefaultDistortionByLensType(lensType);
    for (int i = 0; i < 5; ++i) k[i] = static_cast<float>(c[i]);
  }
  // t is the angle off the optical axis in degrees, and k[0] is the constant term.
  float operator()(float t) const {
    const float t2 = t * t, t3 = t * t2, t4 = t * t3;
    return (((k[1] * t + k[0]) + k[2] * t2) + k[3] * t3) + k[4] * t4;
  }
  float k[5];
};

// Zero asks for the type's default, looked up by its low byte; calcFisheyeMapFromDirections uses a
// negative value for that instead.
float FieldOfView(float fov, int lensType) {
  return fov == 0.0f ? static_cast<float>(olmrender::GetDefaultFovByLensType(lensType & 0xff)) : fov;
}

struct Region {
  int x0, y0, w, h;
};

// Either size being zero selects the whole panorama and drops x0 and y0 too.
// createFisheye2SphereMap sizes its buffer by this same rule, so that it matches the row stride
// used for filling.
Region RegionOf(int panoW, int panoH, int x0, int y0, int roiW, int roiH) {
  if (roiW == 0 || roiH == 0) return {0, 0, panoW, panoH};
  return {x0, y0, roiW, roiH};
}

// Rows run in no fixed order on several threads, so the callback must write nothing but its own
// row. The call blocks until all rows are done, which is what lets callers capture locals by
// reference.
void ForRows(int begin, int end, const std::function<void(int)>& row) {
  if (end <= begin) return;
  tbb::task_group_context context;
  tbb::parallel_for(
      tbb::blocked_range<int>(begin, end, 1),
      [&](const tbb::blocked_range<int>& r) {
        for (int i = r.begin(); i < r.end(); ++i) row(i);
      },
      tbb::auto_partitioner(), context);
}

}  // namespace

float calcLensRadius(float t, int lensType) { return RadiusCurve(lensType)(t); }

void calcFisheye2SphereMap(float* out, float cx, float cy, float R, int calibW, int calibH,
                           int imgW, int imgH, int panoW, int panoH, int lensType, const float* M,
                           int x0, int y0, int roiW, int roiH, int, float fov, int mode) {
  const RadiusCurve curve(lensType);
  const float F = FieldOfView(fov, lensType);
  const float edge = curve(F * 0.5f);
  if (edge == 0.0f || calibW <= 0 || calibH <= 0) return;
  // Scales the curve so that half the field of view lands on the circle: rho equals R at t = F /
  // 2. An edge of 0 has been turned away above because it is the divisor.
  const double k = static_cast<double>(R) / edge;
  const bool normalised = mode == 1;
  // Mode 1 spreads the columns over panoW - 1 steps, so the first and last columns face the same
  // way; otherwise the last column stops one step short of a full turn.
  const int divW = normalised ? panoW - 1 : panoW;
  const int divH = normalised ? panoH - 1 : panoH;
  if (divW <= 0 || divH <= 0) return;
  const Region roi = RegionOf(panoW, panoH, x0, y0, roiW, roiH);
  const float sx = static_cast<float>(imgW) / static_cast<float>(calibW);
  const float sy = static_cast<float>(imgH) / static_cast<float>(calibH);
  const float lastX = static_cast<float>(imgW - 1), lastY = static_cast<float>(imgH - 1);
  for (int r = roi.y0; r < roi.y0 + roi.h; ++r) {
    const double theta = r * kPi / divH;
    for (int c = roi.x0; c < roi.x0 + roi.w; ++c) {
      float* e = out + 2 * (static_cast<size_t>(r - roi.y0) * roi.w + (c - roi.x0));
      e[0] = e[1] = 0.0f;
      // Longitude falls from 2 pi as the column grows: with divW = 2048, column 512 gives 3 pi /
      // 2, which is direction -y on the equator row.
      const double phi = kTwoPi - c * kTwoPi / divW;
      const double d[3] = {std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta),
                           std::cos(theta)};
      double a = M[0] * d[0] + M[1] * d[1] + M[2] * d[2];
      double b = M[3] * d[0] + M[4] * d[1] + M[5] * d[2];
      double cc = M[6] * d[0] + M[7] * d[1] + M[8] * d[2];
      const double n = std::sqrt(a * a + b * b + cc * cc);
      a /= n;
      b /= n;
      cc /= n;
      const double t = std::acos(cc) * 180.0 / kPi;
      // Written as a negated test so that a NaN angle, as acos gives for an argument rounded just
      // above 1, is rejected too and the entry stays (0, 0).
      if (!(t <= F / 2 && t >= 0.0)) continue;
      const double psi = std::atan2(b, a);
      const double rho = curve(static_cast<float>(t)) * k;
      float x = static_cast<float>(cx + rho * std::cos(psi)) * sx;
      float y = static_cast<float>(cy + rho * std::sin(psi)) * sy;
      if (!(x >= 0.0f && x < lastX && y >= 0.0f && y < lastY)) continue;
      if (normalised) {
        x /= lastX;
        y /= lastY;
        // The fraction must also stay below the last column when multiplied by the full size: for
        // imgW = 100, x = 98 passes with 98.99, while 98.5 gives 99.49 and is dropped.
        if (!(imgW * x < lastX && imgH * y < lastY)) continue;
      }
      e[0] = x;
      e[1] = y;
    }
  }
}

float* createFisheye2SphereMap(float cx, float cy, float R, int calibW, int calibH, int imgW,
                               int imgH, int panoW, int panoH, int lensType, const float* M, int x0,
                               int y0, int roiW, int roiH, int unused, float fov, int mode) {
  const Region roi = RegionOf(panoW, panoH, x0, y0, roiW, roiH);
  float* out = map_array::NewZeroed<float>({roi.w, roi.h, 2}, "createFisheye2SphereMap");
  if (out) {
    calcFisheye2SphereMap(out, cx, cy, R, calibW, calibH, imgW, imgH, panoW, panoH, lensType, M, x0, y0, roiW, roiH,
                          unused, fov, mode);
  }
  return out;
}

void calcLensSphereMap(float* out, const LensParam& lens, const LensRotation& rotation, int imgW,
                       int imgH, int panoW, int panoH, int x0, int y0, int roiW, int roiH,
                       float extraRotZ, float fov, int mode) {
  const RadiusCurve curve(lens.lensType);
  const float F = FieldOfView(fov, lens.lensType);
  const float edge = curve(F * 0.5f);
  if (edge == 0.0f || lens.width <= 0 || lens.height <= 0) return;
  const float k = lens.radius / edge;
  cv::Matx33f M = cv::Matx33f::eye();
  // M becomes Ry(rotY + 90) Rz(rotZ) Rx(rotX) Rz(extraRotZ), so the extra turn acts first on the
  // direction. With all angles zero the optical axis is -x, which is the centre of the panorama.
  RotationMatrixY(rotation.rotY + 90.0f, M);
  RotationMatrixZ(rotation.rotZ, M);
  RotationMatrixX(rotation.rotX, M);
  RotationMatrixZ(extraRotZ, M);
  const bool normalised = mode == 1;
  const int divW = normalised ? panoW - 1 : panoW;
  const int divH = normalised ? panoH - 1 : panoH;
  if (divW <= 0 || divH <= 0) return;
  const Region roi = RegionOf(panoW, panoH, x0, y0, roiW, roiH);
  const float sx = static_cast<float>(imgW) / static_cast<float>(lens.width);
  const float sy = static_cast<float>(imgH) / static_cast<float>(lens.height);
  const float lastX = static_cast<float>(imgW - 1), lastY = static_cast<float>(imgH - 1);
  const float middle = static_cast<float>(imgW / 2);
  // The side is judged in calibration pixels, but middle is in image pixels, as x has already been
  // scaled by sx when the two are compared.
  const bool left = lens.centerX < static_cast<float>(lens.width / 2);
  const float twoPi = static_cast<float>(kTwoPi);
  const float pi = static_cast<float>(kPi);
  ForRows(roi.y0, roi.y0 + roi.h, [&](int r) {
    const float theta = static_cast<float>(r * kPi / divH);
    const float st = std::sin(theta), ct = std::cos(theta);
    for (int c = roi.x0; c < roi.x0 + roi.w; ++c) {
      float* e = out + 2 * (static_cast<size_t>(r - roi.y0) * roi.w + (c - roi.x0));
      const float phi = twoPi - static_cast<float>(c) * twoPi / static_cast<float>(divW);
      const float d[3] = {std::cos(phi) * st, std::sin(phi) * st, ct};
      float a = M(0, 0) * d[0] + M(0, 1) * d[1] + M(0, 2) * d[2];
      float b = M(1, 0) * d[0] + M(1, 1) * d[1] + M(1, 2) * d[2];
      float cc = M(2, 0) * d[0] + M(2, 1) * d[1] + M(2, 2) * d[2];
      const float n = std::sqrt(a * a + b * b + cc * cc);
      a /= n;
      b /= n;
      cc /= n;
      const float t = std::acos(cc) * 180.0f / pi;
      if (!(t <= F / 2 && t >= 0.0f)) {
        e[0] = e[1] = 0.0f;
        continue;
      }
      const float psi = std::atan2(b, a);
      const float rho = curve(t) * k;
      float x = (lens.centerX + rho * std::cos(psi)) * sx;
      float y = (lens.centerY + rho * std::sin(psi)) * sy;
      bool accepted = y >= 0.0f && y < lastY;
      if (lens.frameLayout == 1) {
        accepted = accepted && x >= 0.0f && x < lastX;
      } else if (lens.frameLayout == 2) {
        accepted = accepted && (left ? (x >= 0.0f && x < middle) : (x >= middle && x < lastX));
      } else {
        // A layout other than 1 or 2 writes nothing for a pixel within the field of view, so the
        // entry keeps what the buffer held.
        continue;
      }
      if (accepted && normalised) {
        x /= lastX;
        y /= lastY;
        accepted = imgW * x < lastX && imgH * y < lastY;
      }
      e[0] = accepted ? x : 0.0f;
      e[1] = accepted ? y : 0.0f;
    }
  });
}

float* createLensSphereMap(const LensParam& lens, const LensRotation& rotation, int imgW, int imgH,
                           int panoW, int panoH, int x0, int y0, int roiW, int roiH,
                           float extraRotZ, float fov, int mode) {
  // The buffer is sized for the whole panorama even when a region is asked for; the region's rows
  // are packed from its start with a stride of roiW entries.
  float* out = map_array::NewZeroed<float>({panoW, panoH, 2}, "createLensSphereMap");
  if (out) calcLensSphereMap(out, lens, rotation, imgW, imgH, panoW, panoH, x0, y0, roiW, roiH, extraRotZ, fov, mode);
  return out;
}

void calcFisheyeMapFromDirections(cv::Mat& out, const cv::Mat& dirs, float cx, float cy, float R,
                                  int lensType, int imgW, int imgH, int cols, int rows,
                                  const cv::Mat& M, float fov) {
  // The views must hold the grid, and the matrix must be a 3 x 3 float one.
  if (rows <= 0 || cols <= 0 || out.type() != CV_32FC2 || dirs.type() != CV_32FC3 ||
      out.rows < rows || out.cols < cols || dirs.rows < rows || dirs.cols < cols ||
      M.type() != CV_32FC1 || M.rows != 3 || M.cols != 3 || imgW <= 0 || imgH <= 0) {
    return;
  }
  const RadiusCurve curve(lensType);
  const float Fd = static_cast<float>(olmrender::GetDefaultFovByLensType(lensType & 0xff));
  const float F = fov < 0.0f ? Fd : fov;
  // The scale comes from the default field of view, and fov only moves the cut-off angle. In the
  // panorama builders above, fov changes both.
  const float edge = curve(Fd * 0.5f);
  if (edge == 0.0f) return;
  const float k = R / edge;
  const cv::Matx33f m(M);
  // Positions are fractions of the image size. One that falls outside the image is pulled to the
  // border, not dropped: for imgW = 1000 the largest x is 0.999, and NaN takes that limit too.
  const float maxX = static_cast<float>(imgW - 1) / static_cast<float>(imgW);
  const float maxY = static_cast<float>(imgH - 1) / static_cast<float>(imgH);
  const float pi = static_cast<float>(kPi);
  auto clamp = [](float v, float hi) {
    v = std::isnan(v) ? hi : std::min(v, hi);
    return std::max(v, 0.0f);
  };
  ForRows(0, rows, [&](int r) {
    const cv::Vec3f* d = dirs.ptr<cv::Vec3f>(r);
    cv::Vec2f* e = out.ptr<cv::Vec2f>(r);
    for (int i = 0; i < cols; ++i) {
      float a = m(0, 0) * d[i][0] + m(0, 1) * d[i][1] + m(0, 2) * d[i][2];
      float b = m(1, 0) * d[i][0] + m(1, 1) * d[i][1] + m(1, 2) * d[i][2];
      float c = m(2, 0) * d[i][0] + m(2, 1) * d[i][1] + m(2, 2) * d[i][2];
      const float n = std::sqrt(a * a + b * b + c * c);
      a /= n;
      b /= n;
      c /= n;
      const float t = std::acos(c) * 180.0f / pi;
      if (!(t <= F / 2 && t >= 0.0f)) {
        e[i] = cv::Vec2f(0.0f, 0.0f);
        continue;
      }
      const float psi = std::atan2(b, a);
      const float rho = curve(t) * k;
      const float x = (cx + rho * std::cos(psi)) / static_cast<float>(imgW);
      const float y = (cy + rho * std::sin(psi)) / static_cast<float>(imgH);
      e[i] = cv::Vec2f(clamp(x, maxX), clamp(y, maxY));
    }
  });
}

}  // namespace cvn
