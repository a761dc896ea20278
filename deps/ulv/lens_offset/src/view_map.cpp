/*
 * Builds lookup maps for cube faces and flat views, giving for each output pixel its position in a
 * panorama or in a fisheye image. Pixels become directions through a plane at distance 1; the
 * panorama maps convert these to longitude and latitude, while the maps made from a LensParam pass
 * them through a shared projection set up once per map. Entries that the lens or its part of the
 * frame does not cover are left as allocated. The pinhole builder works alone: it reads its lens
 * from an offset text, applies no rotation and fills every entry.
 */
#include "lens_offset/view_map.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "TemplateBlender/lens_radius.h"
#include "Util/lens_defaults.h"
#include "lens_offset/lens_offset.h"
#include "lens_offset/offset_convert.h"
#include "lens_offset/rotation.h"
#include "lens_offset/sphere_map.h"
#include "map_array.h"

namespace cvn {
namespace {

constexpr double kPi = 3.141592653589793;

float* NewMap(int w, int h, const char* builder) { return map_array::NewZeroed<float>({w, h, 2}, builder); }

// One component is fixed at 1 or -1 and X, Y span the other two, so the result is not of unit
// length. Face 4 looks along -x, the optical axis of an unrotated lens. For an unlisted face d
// stays unset and must not be read.
bool FaceDirection(int face, float X, float Y, float d[3]) {
  switch (face) {
    case 0: d[0] = X; d[1] = 1; d[2] = Y; return true;
    case 1: d[0] = -X; d[1] = -1; d[2] = Y; return true;
    case 2: d[0] = Y; d[1] = X; d[2] = 1; return true;
    case 3: d[0] = -Y; d[1] = X; d[2] = -1; return true;
    case 4: d[0] = -1; d[1] = X; d[2] = Y; return true;
    case 5: d[0] = 1; d[1] = -X; d[2] = Y; return true;
    default: return false;
  }
}

// Samples start on one edge of the face and stop one step short of the other: with s = 512, column
// 0 gives -1, column 256 gives 0 and column 511 about 0.996. Y runs the other way, from 1 at the
// top row.
void FaceGrid(int s, int col, int row, float& X, float& Y) {
  X = static_cast<float>((2.0 * col - s) / s);
  Y = static_cast<float>((static_cast<double>(s) - 2.0 * row) / s);
}

void Turn(const float* N, float d[3]) {
  const float x = N[0] * d[0] + N[1] * d[1] + N[2] * d[2];
  const float y = N[3] * d[0] + N[4] * d[1] + N[5] * d[2];
  const float z = N[6] * d[0] + N[7] * d[1] + N[8] * d[2];
  d[0] = x;
  d[1] = y;
  d[2] = z;
}

void PanoPosition(const float d[3], int panoW, int panoH, float* e) {
  const float W = static_cast<float>(panoW), H = static_cast<float>(panoH);
  // The fraction lies between 0.5 and 1.5, and fmod wraps it to one turn: direction -x has atan2 =
  // pi and lands on W / 2, while +x lands on column 0. d must have length 1 for the acos below.
  const double fraction = 1.0 - std::atan2(d[1], d[0]) / (2.0 * kPi);
  e[0] = static_cast<float>(std::fmod(fraction * W + W, static_cast<double>(W)));
  e[1] = static_cast<float>(std::fmod(static_cast<double>(std::acos(d[2]) * H / static_cast<float>(kPi)), H));
}

void Normalise(float d[3]) {
  const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (int i = 0; i < 3; ++i) d[i] /= n;
}

// The projection of a direction into the lens, in calibration pixels.
struct LensProjection {
  // Composes the same matrix as calcLensSphereMap, then N on the right, so N acts on the view
  // direction before the lens rotation does. With extraRotZ at 0 the turn is by the identity, so
  // alwaysTurnZ does not alter the projection.
  LensProjection(const LensParam& lens, const LensRotation& rotation, float extraRotZ,
                 const float* N, bool alwaysTurnZ)
      : lens(lens) {
    const std::vector<double> c = olmrender::GetDefaultDistortionByLensType(lens.lensType);
    for (int i = 0; i < 5; ++i) k[i] = static_cast<float>(c[i]);
    RotationMatrixY(rotation.rotY + 90.0f, M);
    RotationMatrixZ(rotation.rotZ, M);
    RotationMatrixX(rotation.rotX, M);
    if (alwaysTurnZ || extraRotZ != 0.0f) RotationMatrixZ(extraRotZ, M);
    if (N) MatMul33InPlace(M, cv::Matx33f(N));
    const float edge = Radius(lens.fov * 0.5f);
    // Puts half the field of view on the lens circle. A scale of 0 makes Project refuse each
    // direction, so no entry is written. lens.fov is used as it stands; zero is not replaced by a
    // default here.
    scale = edge != 0.0f ? lens.radius / edge : 0.0f;
  }

  float Radius(float t) const {
    const float t2 = t * t, t3 = t * t2, t4 = t * t3;
    return (((k[1] * t + k[0]) + k[2] * t2) + k[3] * t3) + k[4] * t4;
  }

  // False for a direction outside the field of view.
  bool Project(const float d[3], float& x, float& y) const {
    // d may have any ordinary non-zero length, as it is normalised after the turn. x and y are set
    // only when true is returned.
    float a = M(0, 0) * d[0] + M(0, 1) * d[1] + M(0, 2) * d[2];
    float b = M(1, 0) * d[0] + M(1, 1) * d[1] + M(1, 2) * d[2];
    float c = M(2, 0) * d[0] + M(2, 1) * d[1] + M(2, 2) * d[2];
    const float n = std::sqrt(a * a + b * b + c * c);
    a /= n;
    b /= n;
    c /= n;
    const float t = std::acos(c) * 180.0f / static_cast<float>(kPi);
    if (!(t <= lens.fov / 2 && t >= 0.0f) || scale == 0.0f) return false;
    const float psi = std::atan2(b, a);
    const float rho = Radius(t) * scale;
    x = lens.centerX + rho * std::cos(psi);
    y = lens.centerY + rho * std::sin(psi);
    return true;
  }

  // Held by reference, so the lens must outlive the projection.
  const LensParam& lens;
  cv::Matx33f M = cv::Matx33f::eye();
  float k[5];
  float scale = 0.0f;
};

// x within the lens's half of a two-lens frame of `width` columns.
bool InHalf(float x, float centerX, int width) {
  // For 3840 columns the left lens gets 0 up to but not including 1920, the right one 1920 up to
  // but not including 3839.
  const float middle = static_cast<float>(width / 2);
  if (centerX < static_cast<float>(width / 2)) return x >= 0.0f && x < middle;
  return x >= middle && x < static_cast<float>(width - 1);
}

bool AcceptX(float x, int frameLayout, float centerX, int width) {
  if (frameLayout == 2) return InHalf(x, centerX, width);
  return x >= 0.0f && x < static_cast<float>(width - 1);
}

// s is the size of the full face and region a window in it, so a region map equals the same window
// of the full map. The limits are the lens's own width and height: positions are in calibration
// pixels, unscaled.
float* CubeFace(const LensParam& lens, const LensRotation& rotation, int s, MapRegion region,
                float extraRotZ, const float* N, int face, const char* builder) {
  float* out = NewMap(region.w, region.h, builder);
  if (!out || s <= 0) return out;
  const LensProjection p(lens, rotation, extraRotZ, N, false);
  for (int row = region.y; row < region.y + region.h; ++row) {
    for (int col = region.x; col < region.x + region.w; ++col) {
      float X, Y, d[3], x, y;
      FaceGrid(s, col, row, X, Y);
      if (!FaceDirection(face, X, Y, d) || !p.Project(d, x, y)) continue;
      if (!AcceptX(x, lens.frameLayout, lens.centerX, lens.width)) continue;
      if (!(y >= 0.0f && y < static_cast<float>(lens.height - 1))) continue;
      float* e = out + 2 * (static_cast<size_t>(row - region.y) * region.w + (col - region.x));
      e[0] = x;
      e[1] = y;
    }
  }
  return out;
}

}  // namespace

void calcCubeFace2PanoMap(float* out, int panoW, int panoH, int s, int face, int, const float* N) {
  if (face < 0 || face > 5 || s <= 0) return;
  for (int row = 0; row < s; ++row) {
    for (int col = 0; col < s; ++col) {
      float X, Y, d[3];
      FaceGrid(s, col, row, X, Y);
      FaceDirection(face, X, Y, d);
      Normalise(d);
      // N is applied to a direction already of length 1, so it has to be a pure rotation;
      // calcSideView2PanoMap normalises after the turn and also accepts a scaled matrix.
      if (N) Turn(N, d);
      PanoPosition(d, panoW, panoH, out + 2 * (static_cast<size_t>(row) * s + col));
    }
  }
}

float* createCubeFace2PanoMap(int panoW, int panoH, int s, int face, int unused, const float* N) {
  float* out = NewMap(s, s, "createCubeFace2PanoMap");
  if (out) calcCubeFace2PanoMap(out, panoW, panoH, s, face, unused, N);
  return out;
}

void calcSideView2PanoMap(float* out, int panoW, int panoH, int s, const float* N, int mode) {
  // Mode 1 puts the last column exactly on 1: s = 513 gives div = 512 and (1024 - 512) / 512. It
  // needs s of at least 2, or div is 0 and nothing is written.
  const int div = mode == 1 ? s - 1 : s;
  if (s <= 0 || div <= 0 || !N) return;
  for (int row = 0; row < s; ++row) {
    for (int col = 0; col < s; ++col) {
      float d[3] = {-1.0f, static_cast<float>((2.0 * col - div) / div),
                    static_cast<float>((static_cast<double>(div) - 2.0 * row) / div)};
      Turn(N, d);
      Normalise(d);
      PanoPosition(d, panoW, panoH, out + 2 * (static_cast<size_t>(row) * s + col));
    }
  }
}

float* createSideView2PanoMap(int panoW, int panoH, int s, const float* N, int mode) {
  float* out = NewMap(s, s, "createSideView2PanoMap");
  if (out) calcSideView2PanoMap(out, panoW, panoH, s, N, mode);
  return out;
}

float* LensParam::createCubeFaceMap(const LensRotation& rotation, int s, float extraRotZ,
                                    const float* N, int face) const {
  return CubeFace(*this, rotation, s, {0, 0, s, s}, extraRotZ, N, face, "LensParam::createCubeFaceMap");
}

float* LensParam::createCubeFaceRegionMap(const LensRotation& rotation, int s, MapRegion region,
                                          float extraRotZ, const float* N, int face) const {
  return CubeFace(*this, rotation, s, region, extraRotZ, N, face, "LensParam::createCubeFaceRegionMap");
}

float* LensParam::createCubeFaceImageMap(const LensRotation& rotation, int imgW, int imgH, int s,
                                         int face, int normalise) const {
  return createCubeFaceImageMap(rotation, imgW, imgH, s, face, nullptr, normalise);
}

float* LensParam::createCubeFaceImageMap(const LensRotation& rotation, int imgW, int imgH, int s,
                                         int face, const float* N, int normalise) const {
  float* out = NewMap(s, s, "LensParam::createCubeFaceImageMap");
  if (!out || s <= 0 || imgW <= 0 || imgH <= 0) return out;
  // The lens is not rescaled to the image, so its centre and radius must already be in pixels of
  // an imgW by imgH image.
  const LensProjection p(*this, rotation, 0.0f, N, false);
  for (int row = 0; row < s; ++row) {
    for (int col = 0; col < s; ++col) {
      float X, Y, d[3], x, y;
      FaceGrid(s, col, row, X, Y);
      if (!FaceDirection(face, X, Y, d) || !p.Project(d, x, y)) continue;
      if (!AcceptX(x, frameLayout, centerX, imgW)) continue;
      if (!(y >= 0.0f && y < static_cast<float>(imgH - 1))) continue;
      float* e = out + 2 * (static_cast<size_t>(row) * s + col);
      e[0] = normalise == 1 ? x / static_cast<float>(imgW) : x;
      e[1] = normalise == 1 ? y / static_cast<float>(imgH) : y;
    }
  }
  return out;
}

float* createSideViewFisheyeMap(const LensParam& lens, const LensRotation& rotation, int imgW,
                                int imgH, int s, const float* N, float extraRotZ, int mode) {
  float* out = NewMap(s, s, "createSideViewFisheyeMap");
  const int div = mode == 1 ? s - 1 : s;
  if (!out || s <= 0 || div <= 0 || imgW <= 0 || imgH <= 0 || !N) return out;
  const LensProjection p(lens, rotation, extraRotZ, N, true);
  const float lastX = static_cast<float>(imgW - 1), lastY = static_cast<float>(imgH - 1);
  const bool left = lens.centerX < static_cast<float>(imgW / 2);
  for (int row = 0; row < s; ++row) {
    for (int col = 0; col < s; ++col) {
      const float d[3] = {-1.0f, static_cast<float>((2.0 * col - div) / div),
                          static_cast<float>((static_cast<double>(div) - 2.0 * row) / div)};
      float x, y;
      // The lens's half of the frame is enforced here whatever frameLayout says.
      if (!p.Project(d, x, y) || !InHalf(x, lens.centerX, imgW)) continue;
      if (!(y >= 0.0f && y < lastY)) continue;
      if (mode == 1) {
        x /= lastX;
        y /= lastY;
        if (left && !(imgW * x < lastX && imgH * y < lastY)) continue;
      }
      float* e = out + 2 * (static_cast<size_t>(row) * s + col);
      e[0] = x;
      e[1] = y;
    }
  }
  return out;
}

float* createViewFisheyeMap(const LensParam& lens, const LensRotation& rotation, int imgW, int imgH,
                            int cols, int rows, float viewAngle, const float* N, float extraRotZ,
                            int mode) {
  float* out = NewMap(cols, rows, "createViewFisheyeMap");
  const int o = mode == 1 ? cols - 1 : cols;
  const int m = mode == 1 ? rows - 1 : rows;
  if (!out || cols <= 0 || rows <= 0 || o <= 0 || imgW <= 0 || imgH <= 0 || !N ||
      (lens.frameLayout != 1 && lens.frameLayout != 2)) {
    return out;
  }
  // One scale for both axes keeps the pixels square. viewAngle acts linearly: 90 spans -1 to 1
  // across the width, and 45 spans -0.5 to 0.5, which is about 26.6 degrees to each side, not
  // 22.5.
  const float t = static_cast<float>(o) * 90.0f / viewAngle;
  const LensProjection p(lens, rotation, extraRotZ, N, true);
  const float lastX = static_cast<float>(imgW - 1), lastY = static_cast<float>(imgH - 1);
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < cols; ++col) {
      const float d[3] = {-1.0f, (2.0f * col - o) / t, (m - 2.0f * row) / t};
      float x, y;
      if (!p.Project(d, x, y) || !AcceptX(x, lens.frameLayout, lens.centerX, imgW)) continue;
      if (!(y >= 0.0f && y < lastY)) continue;
      if (mode == 1) {
        x /= lastX;
        y /= lastY;
        if (!(imgW * x < lastX && imgH * y < lastY)) continue;
      }
      float* e = out + 2 * (static_cast<size_t>(row) * cols + col);
      e[0] = x;
      e[1] = y;
    }
  }
  return out;
}

cv::Mat createPinholeFisheyeMap(std::string offset, int rows, int cols, float hfov) {
  if (offset.empty() || rows <= 0 || cols <= 0) return cv::Mat();
  std::string legacy;
  OffsetConvert::ConvertToLegacy(offset, legacy);
  LensOffset o;
  o.Parse(legacy);
  float cx = 0, cy = 0, R = 0;
  int type = 0;
  // A text that gives no lens 0 gives no map.
  if (!o.GetFisheyeCircle(cx, cy, R, 0) || o.GetLensType(type, 0) != 1) return cv::Mat();
  cv::Mat out(rows, cols, CV_32FC2);
  const float a = static_cast<float>(hfov * kPi / 180.0);
  // b is half the view's width on a plane at distance 1, and e its full height: hfov = 90 with 4
  // columns and 2 rows gives b = 1 and e = 1. hfov must stay below 180, where the tangent has no
  // limit.
  const float b = std::tan(a * 0.5f);
  const float e = 2.0f * b / static_cast<float>(cols) * static_cast<float>(rows);
  const double h = olmrender::GetDefaultFovByLensType(type & 0xff) * 0.5;
  const double qh = calcLensRadiusDouble(h, type);
  for (int i = 0; i < rows; ++i) {
    cv::Vec2f* row = out.ptr<cv::Vec2f>(i);
    const float y = ((i + 0.5f) / rows - 0.5f) * e;
    for (int j = 0; j < cols; ++j) {
      const float xp = ((j + 0.5f) / cols - 0.5f) * 2.0f * b;
      const float t = std::atan(std::sqrt(xp * xp + y * y)) * 180.0f / static_cast<float>(kPi);
      // Directions at or past half the field of view are put on the circle at radius R, not marked
      // as empty, and so is each pixel when qh is 0. The curve itself reaches R at t = h, so there
      // is no jump.
      const float rho = (t < h && qh != 0.0) ? static_cast<float>(R * calcLensRadiusDouble(t, type) / qh) : R;
      const float psi = std::atan2(y, xp);
      row[j] = cv::Vec2f(cx + rho * std::cos(psi), cy + rho * std::sin(psi));
    }
  }
  return out;
}

}  // namespace cvn
