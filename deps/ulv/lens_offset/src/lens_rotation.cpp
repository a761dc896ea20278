/*
 * Turns the record's per-lens angles into matrices and back, rotates a whole rig, and draws masks
 * of the image circles. LensMatrix and LensAngles are inverses, and both carry the same 90 degree
 * offset on y. Relative rotations are measured against lens 0, and RotateAll builds on them to
 * keep the lenses' mutual arrangement. The masks use the stored centres and radii directly,
 * without the image scales.
 */
#include <cmath>

#include <Eigen/Dense>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "lens_offset/lens_offset.h"
#include "lens_offset/rotation.h"
#include "lens_rig_math.h"

namespace cvn {
namespace detail {
namespace {

constexpr double kDegToRad = 0.017453292519943295;

// fmod keeps the sign, so -450 becomes -90. Reducing first keeps large angles from losing
// precision in the float sine and cosine.
void SinCos(float angle, float& s, float& c) {
  const float a = static_cast<float>(std::fmod(angle, 360.0f) * kDegToRad);
  s = std::sin(a);
  c = std::cos(a);
}

}  // namespace

void TurnX(float angle, cv::Matx33f& M) {
  float s, c;
  SinCos(angle, s, c);
  MatMul33InPlace(M, cv::Matx33f(1, 0, 0, 0, c, -s, 0, s, c));
}

void TurnY(float angle, cv::Matx33f& M) {
  float s, c;
  SinCos(angle, s, c);
  MatMul33InPlace(M, cv::Matx33f(c, 0, s, 0, 1, 0, -s, 0, c));
}

void TurnZ(float angle, cv::Matx33f& M) {
  float s, c;
  SinCos(angle, s, c);
  MatMul33InPlace(M, cv::Matx33f(c, -s, 0, s, c, 0, 0, 0, 1));
}

cv::Matx33f LensMatrix(float rotX, float rotY, float rotZ) {
  cv::Matx33f M = cv::Matx33f::eye();
  // The order of the calls is the order of the product, and must match the axis order in
  // LensAngles.
  TurnY(rotY + 90.0f, M);
  TurnZ(rotZ, M);
  TurnX(rotX, M);
  return M;
}

void LensAngles(const cv::Matx33f& M, float& rotX, float& rotY, float& rotZ) {
  Eigen::Matrix3f m;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m(r, c) = M(r, c);
  }
  // Axes 1, 2, 0 are y, z, x. A lens with only rotY = 30 has 120 degrees in its matrix and comes
  // back as 120 - 90 = 30. Other angles may return as a different triple for the same rotation.
  const Eigen::Vector3f e = m.eulerAngles(1, 2, 0);
  constexpr float kPi = 3.1415927f;
  rotY = e[0] * 180.0f / kPi - 90.0f;
  rotZ = e[1] * 180.0f / kPi;
  rotX = e[2] * 180.0f / kPi;
}

}  // namespace detail

// Leaves index and vector sizes to its callers.
cv::Matx33f LensOffset::LensRotation(int index) const {
  return detail::LensMatrix(rotX[index], rotY[index], rotZ[index]);
}

void LensOffset::GetRelativeRotation(cv::Mat& out, int index) const {
  const size_t i = static_cast<size_t>(index);
  if (!HasLens(index) || i >= rotX.size() || i >= rotY.size() || i >= rotZ.size()) return;
  if (index == 0) {
    out = cv::Mat::eye(3, 3, CV_32F);
    return;
  }
  // The transpose is the inverse of a rotation, so this undoes lens 0 and then applies the lens.
  const cv::Matx33f R = LensRotation(index) * LensRotation(0).t();
  out = cv::Mat(R, true);
}

void LensOffset::GetRelativeRotations(std::vector<cv::Mat>& out) const {
  out.clear();
  out.resize(std::max(lensCount, 0));
  for (int i = 0; i < lensCount; ++i) GetRelativeRotation(out[i], i);
}

void LensOffset::RotateAll(float angleX, float angleY, float angleZ) {
  const size_t n = static_cast<size_t>(std::max(lensCount, 0));
  if (n == 0 || rotX.size() != n || rotY.size() != n || rotZ.size() != n) return;
  cv::Matx33f M1 = cv::Matx33f::eye();
  detail::TurnY(angleY, M1);
  detail::TurnZ(angleZ, M1);
  detail::TurnX(angleX, M1);
  // Lens 0's matrix cancels the transpose in each relative rotation, so P is the lens's own matrix
  // times M1.
  const cv::Matx33f M3 = LensRotation(0) * M1;
  // New angles are collected apart, because GetRelativeRotation still reads lens 0's old ones for
  // the later lenses.
  std::vector<float> x(n), y(n), z(n);
  for (size_t i = 0; i < n; ++i) {
    cv::Mat relative;
    GetRelativeRotation(relative, static_cast<int>(i));
    const cv::Matx33f P = cv::Matx33f(relative) * M3;
    detail::LensAngles(P, x[i], y[i], z[i]);
  }
  rotX = std::move(x);
  rotY = std::move(y);
  rotZ = std::move(z);
}

namespace {

// Sets pixels strictly inside a disc to 1 and leaves the others. Each row belongs to one task, so
// the writes need no lock.
void DrawDiscs(cv::Mat& out, const LensOffset& o, int first, int last, float ratio) {
  tbb::parallel_for(
      tbb::blocked_range<int>(0, out.rows, 1),
      [&](const tbb::blocked_range<int>& range) {
        for (int y = range.begin(); y < range.end(); ++y) {
          uint8_t* row = out.ptr<uint8_t>(y);
          for (int x = 0; x < out.cols; ++x) {
            for (int j = first; j <= last; ++j) {
              const float dx = o.centerXs[j] - static_cast<float>(x);
              const float dy = o.centerYs[j] - static_cast<float>(y);
              if (std::sqrt(dx * dx + dy * dy) < o.radii[j] * ratio) row[x] = 1;
            }
          }
        }
      },
      tbb::auto_partitioner());
}

// The mask takes lens 0's image size; the product is formed in 64 bits so that it cannot overflow.
bool CanDraw(const LensOffset& o) {
  const size_t n = static_cast<size_t>(std::max(o.lensCount, 0));
  return n > 0 && o.widths.size() >= 1 && o.heights.size() >= 1 && o.widths[0] > 0 &&
         o.heights[0] > 0 &&
         static_cast<int64_t>(o.widths[0]) * o.heights[0] <= LensOffset::kMaxMaskPixels &&
         o.centerXs.size() >= n && o.centerYs.size() >= n && o.radii.size() >= n;
}

}  // namespace

void LensOffset::MakeCoverageMask(cv::Mat& out) const {
  if (!CanDraw(*this)) {
    out = cv::Mat();
    return;
  }
  out.create(heights[0], widths[0], CV_8UC1);
  // create may reuse an existing buffer, and DrawDiscs never writes 0.
  out.setTo(0);
  // A lone lens counts only to 0.7 of its radius, so 1000 pixels become 700; MakeLensMask uses the
  // full radius.
  DrawDiscs(out, *this, 0, lensCount - 1, lensCount == 1 ? 0.7f : 1.0f);
}

void LensOffset::MakeLensMask(cv::Mat& out, int index) const {
  if (!CanDraw(*this) || !HasLens(index)) {
    out = cv::Mat();
    return;
  }
  out.create(heights[0], widths[0], CV_8UC1);
  out.setTo(0);
  DrawDiscs(out, *this, index, index, 1.0f);
}

}  // namespace cvn
