/*
 * Builds lookup maps between a longitude-latitude panorama and a 3 x 2 cube layout or a square
 * pyramid layout, and converts between fisheye pixels and directions. A map is indexed by the
 * pixels of one picture and holds positions in the other. The calc functions turn a pixel into a
 * 3D direction, rotate it by the optional matrix, project it and let Store write the pair. The
 * create functions allocate a zeroed buffer, run the matching calc and hand the pointer to the
 * caller, or return null if there is no buffer.
 */
#include "lens_offset/pano_projection.h"

#include <algorithm>
#include <cmath>

#include "TemplateBlender/lens_radius.h"
#include "Util/lens_defaults.h"
#include "Util/quartic.h"
#include "map_array.h"

namespace cvn {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr float kTwoPiF = 6.2831855f;

float* NewMap(int w, int h, const char* builder) { return map_array::NewZeroed<float>({w, h, 2}, builder); }

// M is a row-major 3 x 3 matrix, and null means no turn. The results go through locals because
// each row needs the original d.
void Rotate(const float* M, float d[3]) {
  if (!M) return;
  const float x = M[0] * d[0] + M[1] * d[1] + M[2] * d[2];
  const float y = M[3] * d[0] + M[4] * d[1] + M[5] * d[2];
  const float z = M[6] * d[0] + M[7] * d[1] + M[8] * d[2];
  d[0] = x;
  d[1] = y;
  d[2] = z;
}

// Longitude and latitude fractions of a direction.
void PanoFraction(const float d[3], float& u, float& v) {
  const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // Negating y makes longitude run against phi, and the wrap brings u into 0 to 1. Direction (0,
  // 1, 0) gives -0.25, so u = 0.75, with v = 0.5.
  u = static_cast<float>(std::atan2(-d[1] / n, d[0] / n) / (2.0 * kPi));
  if (u < 0.0f) u += 1.0f;
  v = static_cast<float>(std::acos(d[2] / n) / kPi);
}

// Flag 1 keeps fractions; other values scale so that 1.0 lands on the last pixel, e.g. 0.5 with w
// = 4001 gives 2000.
void Store(float* e, float u, float v, int w, int h, int flag) {
  e[0] = flag == 1 ? u : u * static_cast<float>(w - 1);
  e[1] = flag == 1 ? v : v * static_cast<float>(h - 1);
}

void UnitDirection(double theta, double phi, const float* M, float d[3]) {
  d[0] = static_cast<float>(std::cos(phi) * std::sin(theta));
  d[1] = static_cast<float>(std::sin(phi) * std::sin(theta));
  d[2] = static_cast<float>(std::cos(theta));
  Rotate(M, d);
  // Normalised again because M may change the length.
  const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (int i = 0; i < 3; ++i) d[i] /= n;
}

// Pyramid geometry: kP1 to kP4 are the corners of a diamond-shaped base in the plane x = -1, kQ is
// the apex and kO the viewpoint inside.
const float kP1[3] = {-1, 0, 1};
const float kP2[3] = {-1, -1, 0};
const float kP3[3] = {-1, 1, 0};
const float kP4[3] = {-1, 0, -1};
const float kQ[3] = {0.5f, 0, 0};
const float kO[3] = {0, 0, 0};

}  // namespace

void calcCube2PanoMap(float* out, int panoW, int panoH, int layoutW, int, const float* M,
                      int flag) {
  const int n = layoutW / 3;
  if (n <= 0) return;
  for (int R = 0; R < 2; ++R) {
    for (int C = 0; C < 3; ++C) {
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
          const float fn = static_cast<float>(n);
          // Face coordinates start at -1 and stop one step short of 1: n = 4 gives -1, -0.5, 0,
          // 0.5. a2 and b2 are the mirrored values.
          const float a = (2.0f * j - fn) / fn, a2 = (fn - 2.0f * j) / fn;
          const float b = (fn - 2.0f * i) / fn, b2 = (2.0f * i - fn) / fn;
          float d[3];
          // The top row holds +y, -y, +z and the bottom row -z, -x, +x. Order and signs must stay
          // the inverse of the formulas in calcPano2CubeMap, or the two maps stop matching.
          switch (R * 3 + C) {
            case 0: d[0] = a; d[1] = 1; d[2] = b; break;
            case 1: d[0] = a2; d[1] = -1; d[2] = b; break;
            case 2: d[0] = b; d[1] = a; d[2] = 1; break;
            case 3: d[0] = b2; d[1] = a; d[2] = -1; break;
            case 4: d[0] = -1; d[1] = a; d[2] = b; break;
            default: d[0] = 1; d[1] = a2; d[2] = b; break;
          }
          Rotate(M, d);
          float u, v;
          PanoFraction(d, u, v);
          const size_t row = static_cast<size_t>(R) * n + i;
          const size_t col = static_cast<size_t>(C) * n + j;
          Store(out + 2 * (row * 3 * n + col), u, v, panoW, panoH, flag);
        }
      }
    }
  }
}

// The caller reads layout width x layout height pairs; the fill writes 2n rows
// of 3n, so a layout lower than 2n rows still gets room for all of them.
float* createCube2PanoMap(int panoW, int panoH, int layoutW, int layoutH, const float* M, int flag) {
  const int n = layoutW / 3;
  float* out = NewMap(layoutW, std::max(layoutH, 2 * n), "createCube2PanoMap");
  if (out) calcCube2PanoMap(out, panoW, panoH, layoutW, layoutH, M, flag);
  return out;
}

void calcPano2CubeMap(float* out, int layoutW, int layoutH, int panoW, int panoH, const float* M,
                      int flag) {
  // The angles below divide by size minus one, so a single row or column cannot be mapped.
  if (panoW <= 1 || panoH <= 1) return;
  for (int i = 0; i < panoH; ++i) {
    for (int j = 0; j < panoW; ++j) {
      const float theta = static_cast<float>((i + 0.5) * kPi / (panoH - 1));
      // phi falls as j grows, which matches the negated y in PanoFraction.
      const float phi = static_cast<float>(kTwoPiF - (j + 0.5) * kTwoPiF / (panoW - 1));
      float d[3];
      UnitDirection(theta, phi, M, d);
      const float X = d[0], Y = d[1], Z = d[2];
      float u, v;
      // The component with the largest magnitude picks the face and is the divisor. Ties go to y
      // first, then z, so edge directions get one definite face. Direction (0, 1, 0) gives u =
      // 1/6, v = 1/4, the middle of the first cell.
      if (std::fabs(Y) >= std::fabs(X) && std::fabs(Y) >= std::fabs(Z)) {
        if (Y > 0) {
          u = (X / Y + 1) / 6;
          v = (1 - Z / Y) / 4;
        } else {
          u = (X / Y + 3) / 6;
          v = (Z / Y + 1) / 4;
        }
      } else if (std::fabs(X) <= std::fabs(Z) && std::fabs(Y) <= std::fabs(Z)) {
        if (Z > 0) {
          u = (Y / Z + 5) / 6;
          v = (1 - X / Z) / 4;
        } else {
          u = (1 - Y / Z) / 6;
          v = (3 - X / Z) / 4;
        }
      } else if (X < 0) {
        u = (3 - Y / X) / 6;
        v = (Z / X + 3) / 4;
      } else {
        u = (5 - Y / X) / 6;
        v = (3 - Z / X) / 4;
      }
      Store(out + 2 * (static_cast<size_t>(i) * panoW + j), u, v, layoutW, layoutH, flag);
    }
  }
}

float* createPano2CubeMap(int layoutW, int layoutH, int panoW, int panoH, const float* M, int flag) {
  float* out = NewMap(panoW, panoH, "createPano2CubeMap");
  if (out) calcPano2CubeMap(out, layoutW, layoutH, panoW, panoH, M, flag);
  return out;
}

// The layout is an N x N square: the inner diamond shows the base and the four corner triangles
// the sides. Side pixels fix y and z and solve x on their plane. Pixel (0, 0) has y = z = 0, which
// gives x = 0.5, the apex.
void calcPyramid2PanoMap(float* out, int panoW, int panoH, int N, int, const float* M, int flag) {
  if (N <= 1) return;
  const int h = N / 2;
  const float s = static_cast<float>(N - 1);
  const float base = -1.0f / std::tan(static_cast<float>(kPi / 4));
  float S12[4], S13[4], S24[4], S34[4];
  PlaneFrom3Points(kP1, kP2, kQ, S12);
  PlaneFrom3Points(kP1, kP3, kQ, S13);
  PlaneFrom3Points(kP2, kP4, kQ, S24);
  PlaneFrom3Points(kP3, kP4, kQ, S34);
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) {
      float x = base, y = 2.0f * j / s - 1.0f, z = 1.0f - 2.0f * i / s;
      if (i < h && j < h && i < h - j) {
        y = -2.0f * i / s;
        z = 2.0f * j / s;
        SolvePlaneX(x, y, z, S12);
      } else if (i < h && j >= h && i < j - h) {
        y = 2.0f * i / s;
        z = 2.0f - 2.0f * j / s;
        SolvePlaneX(x, y, z, S13);
      } else if (i >= h && j < h && h + j < i) {
        y = 2.0f * i / s - 2.0f;
        z = -2.0f * j / s;
        SolvePlaneX(x, y, z, S24);
      } else if (i >= h && j >= h && i + j > N * 3 / 2) {
        y = 2.0f - 2.0f * i / s;
        z = 2.0f * j / s - 2.0f;
        SolvePlaneX(x, y, z, S34);
      }
      float d[3] = {x, y, z};
      Rotate(M, d);
      float u, v;
      PanoFraction(d, u, v);
      Store(out + 2 * (static_cast<size_t>(i) * N + j), u, v, panoW, panoH, flag);
    }
  }
}

// As with the cube: layout width x layout height pairs, never fewer than the
// side x side the fill writes.
float* createPyramid2PanoMap(int panoW, int panoH, int layoutW, int layoutH, const float* M,
                             int flag) {
  float* out = NewMap(layoutW, std::max(layoutH, layoutW), "createPyramid2PanoMap");
  if (out) calcPyramid2PanoMap(out, panoW, panoH, layoutW, layoutH, M, flag);
  return out;
}

void calcPano2PyramidMap(float* out, int layoutW, int layoutH, int panoW, int panoH,
                         const float* M, int flag) {
  if (panoW <= 0 || panoH <= 0) return;
  float E[9][4], S12[4], S24[4], S34[4], S13[4];
  // Planes 1 to 4 join the viewpoint to a base edge, 5 to 8 to a corner and the apex. As they pass
  // through the origin, the sign of PlaneValue depends on direction and not on length. The point
  // order sets which sign is which, so it must agree with the tests in the loop.
  PlaneFrom3Points(kO, kP1, kP2, E[1]);
  PlaneFrom3Points(kO, kP2, kP4, E[2]);
  PlaneFrom3Points(kO, kP3, kP4, E[3]);
  PlaneFrom3Points(kO, kP1, kP3, E[4]);
  PlaneFrom3Points(kO, kP1, kQ, E[5]);
  PlaneFrom3Points(kO, kP2, kQ, E[6]);
  PlaneFrom3Points(kO, kP3, kQ, E[7]);
  PlaneFrom3Points(kO, kP4, kQ, E[8]);
  PlaneFrom3Points(kP1, kP2, kQ, S12);
  PlaneFrom3Points(kP2, kP4, kQ, S24);
  PlaneFrom3Points(kP3, kP4, kQ, S34);
  PlaneFrom3Points(kP1, kP3, kQ, S13);
  for (int i = 0; i < panoH; ++i) {
    for (int j = 0; j < panoW; ++j) {
      const float theta = static_cast<float>(i) * static_cast<float>(kPi) / static_cast<float>(panoH);
      const float phi = kTwoPiF - static_cast<float>(j) * kTwoPiF / static_cast<float>(panoW);
      float d[3];
      UnitDirection(theta, phi, M, d);
      const float X = d[0], Y = d[1], Z = d[2];
      float V[9];
      for (int k = 1; k <= 8; ++k) V[k] = PlaneValue(X, Y, Z, E[k]);
      float x = X, y = Y, z = Z, u = 0, v = 0;
      bool matched = true;
      // Inside all four base edges. Direction (-1, 0, 0) gives V[1] = V[2] = -1 and V[3] = V[4] =
      // 1, so u = v = 0.5, the layout centre.
      if (V[1] <= 0 && V[2] <= 0 && V[3] >= 0 && V[4] >= 0) {
        u = (1 - Y / X) / 2;
        v = (1 + Z / X) / 2;
      } else if (V[1] >= 0 && V[5] <= 0 && V[6] >= 0) {
        // Extends the ray to the side face; u and v then invert the y and z assignments for the
        // same corner triangle in calcPyramid2PanoMap.
        ProjectOntoPlane(x, y, z, S12);
        u = z / 2;
        v = -y / 2;
      } else if (V[4] <= 0 && V[5] >= 0 && V[7] <= 0) {
        ProjectOntoPlane(x, y, z, S13);
        u = (2 - z) / 2;
        v = y / 2;
      } else if (V[2] >= 0 && V[6] <= 0 && V[8] >= 0) {
        ProjectOntoPlane(x, y, z, S24);
        u = -z / 2;
        v = (y + 2) / 2;
      } else if (V[3] <= 0 && V[7] >= 0 && V[8] <= 0) {
        ProjectOntoPlane(x, y, z, S34);
        u = (z + 2) / 2;
        v = (2 - y) / 2;
      } else {
        // The output pair is left as it was, which is zero in a buffer from createPano2PyramidMap.
        matched = false;
      }
      if (matched) Store(out + 2 * (static_cast<size_t>(i) * panoW + j), u, v, layoutW, layoutH, flag);
    }
  }
}

float* createPano2PyramidMap(int layoutW, int layoutH, int panoW, int panoH, const float* M,
                             int flag) {
  float* out = NewMap(panoW, panoH, "createPano2PyramidMap");
  if (out) calcPano2PyramidMap(out, layoutW, layoutH, panoW, panoH, M, flag);
  return out;
}

// The normal is the cross product (q - p) x (r - p), not normalised. Exchanging q and r flips its
// sign, and collinear points give a zero plane.
void PlaneFrom3Points(const float p[3], const float q[3], const float r[3], float plane[4]) {
  const float ux = q[0] - p[0], uy = q[1] - p[1], uz = q[2] - p[2];
  const float vx = r[0] - p[0], vy = r[1] - p[1], vz = r[2] - p[2];
  plane[0] = uy * vz - uz * vy;
  plane[1] = uz * vx - ux * vz;
  plane[2] = ux * vy - uy * vx;
  plane[3] = -(plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2]);
}

// Requires pl[0] to be non-zero, meaning the plane is not parallel to the x axis; the y and z
// variants need the same of their own coefficient.
void SolvePlaneX(float& x, float y, float z, const float pl[4]) {
  x = -((y * pl[1] + z * pl[2] + pl[3]) / pl[0]);
}

void SolvePlaneY(float x, float& y, float z, const float pl[4]) {
  y = -((z * pl[2] + x * pl[0] + pl[3]) / pl[1]);
}

void SolvePlaneZ(float x, float y, float& z, const float pl[4]) {
  z = -((y * pl[1] + x * pl[0] + pl[3]) / pl[2]);
}

// The sign tells the side of the plane; the size is a distance only for a unit normal.
float PlaneValue(float x, float y, float z, const float pl[4]) {
  return y * pl[1] + x * pl[0] + z * pl[2] + pl[3];
}

// Scales the point along its ray from the origin. For the plane x = 0.5, stored as (1, 0, 0,
// -0.5), point (1, 1, 0) gets t = 0.5 and becomes (0.5, 0.5, 0). A ray parallel to the plane has
// no solution and divides by zero.
void ProjectOntoPlane(float& x, float& y, float& z, const float pl[4]) {
  const float t = -(pl[3] / (pl[1] * y + pl[0] * x + pl[2] * z));
  x *= t;
  y *= t;
  z *= t;
}

void FisheyePixelToDirection(float direction[3], cv::Point2f point, float centerX, float centerY,
                             float radius, const cv::Mat& rotation, float fov, int lensType) {
  const double f = calcLensRadiusDouble(fov / 2, lensType);
  const float dx = point.x - centerX, dy = point.y - centerY;
  const float r = std::sqrt(dx * dx + dy * dy);
  float theta = 0.0f;
  if (r < radius) {
    std::vector<double> c = olmrender::GetDefaultDistortionByLensType(lensType);
    const double F = olmrender::GetDefaultFovByLensType(lensType);
    // Inside the circle the lens curve is inverted: subtracting the wanted radius from the
    // constant term makes the angle, in degrees, a root of the quartic. c is a local copy, so the
    // default coefficients stay unchanged.
    c[0] -= r * f / radius;
    theta = static_cast<float>(olmrender::SolveQuarticInRange(c.data(), 0.0, F / 2));
  } else {
    // On or beyond the circle the angle grows linearly: fov = 200, radius 1000 and r = 1100 give
    // 110 degrees.
    theta = fov / 2 * r / radius;
  }
  const float t = theta * static_cast<float>(kPi) / 180.0f;
  const float phi = std::atan2(dy, dx);
  const float d[3] = {std::cos(phi) * std::sin(t), std::sin(phi) * std::sin(t), std::cos(t)};
  // Any 3 x 3 single-channel matrix is read as floats; a matrix of another
  // shape (or none) leaves the direction unturned.
  cv::Matx33f R = cv::Matx33f::eye();
  if (rotation.dims == 2 && rotation.rows == 3 && rotation.cols == 3 && rotation.channels() == 1)
    R = cv::Matx33f(rotation);
  for (int i = 0; i < 3; ++i) direction[i] = R(i, 0) * d[0] + R(i, 1) * d[1] + R(i, 2) * d[2];
}

void DirectionToFisheyePixel(cv::Point2f& point, const float direction[3], float centerX,
                             float centerY, float radius, const cv::Mat&, float fov,
                             int lensType) {
  const double f = calcLensRadiusDouble(fov / 2, lensType);
  const float m = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                            direction[2] * direction[2]);
  const float phi = std::atan2(direction[1] / m, direction[0] / m);
  const double theta = std::acos(direction[2] / m) * 180.0 / kPi;
  // The curve is scaled so that an angle of fov / 2 falls exactly on the circle. Dividing by m
  // above lets the direction have any non-zero length.
  const double t = calcLensRadiusDouble(theta, lensType) * radius / f;
  point = cv::Point2f(static_cast<float>(std::cos(phi) * t + centerX),
                      static_cast<float>(std::sin(phi) * t + centerY));
}

}  // namespace cvn
