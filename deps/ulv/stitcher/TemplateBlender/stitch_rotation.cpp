/*
 * Builds the rotation from the two lens axes in world space, taken from the angles of the offset
 * text. Opposed or parallel axes borrow the side axes of lens 0; otherwise the axes come from
 * cross products of the two. The three axes are stored as columns and inverted last.
 */
#include "TemplateBlender/stitch_rotation.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lens_offset/lens_offset.h"
#include "lens_offset/rotation.h"

namespace cvn::stitcher {
namespace {

bool inStitchRotationSet(int type) {
  static const int kSet[] = {33, 38, 39, 40, 41, 42, 43, 44, 51, 52,
                             59, 62, 64, 71, 77, 78, 79, 86, 87};
  return std::find(std::begin(kSet), std::end(kSet), type) != std::end(kSet);
}

// Each of these types is also in the stitch rotation set, so the early return does not hide this
// choice.
bool inAlternateFrameSet(int type) {
  static const int kSet[] = {71, 77, 78, 79, 86, 87};
  return std::find(std::begin(kSet), std::end(kSet), type) != std::end(kSet);
}

cv::Vec3f normalised(const cv::Vec3f& v) {
  const float n = static_cast<float>(cv::norm(v));
  return n > 0.0f ? v / n : v;
}

}  // namespace

cv::Matx33f lensRotation(float angleX, float angleY, float angleZ, bool turned) {
  cv::Matx33f m = cv::Matx33f::eye();
  RotationMatrixY(angleY + 90.0f, m);
  RotationMatrixZ(angleZ, m);
  RotationMatrixX(angleX, m);
  if (turned) RotationMatrixZ(180.0f, m);
  return m;
}

bool isStitchRotationNeeded(int32_t lensType, float a, float b, float c) {
  const bool plain = b == 0.0f && c == 0.0f && (a == 0.0f || a == 90.0f || a == 180.0f);
  return !plain && inStitchRotationSet(lensType);
}

void calcStitchRotation(std::string offset, cv::Mat& out) {
  LensOffset lens;
  lens.Parse(offset);
  std::vector<float> x, y, z;
  lens.GetRotations(x, y, z);
  int type = -1;
  lens.GetLensType(type, 0);
  // Fewer than two lenses leave out untouched.
  if (x.size() < 2 || y.size() < 2 || z.size() < 2) return;
  if (!isStitchRotationNeeded(type, x[0], y[0], z[0])) return;
  const cv::Matx33f r0 = lensRotation(x[0], y[0], z[0], true).inv(cv::DECOMP_LU);
  const cv::Matx33f r1 = lensRotation(x[1], y[1], z[1], false).inv(cv::DECOMP_LU);
  const cv::Vec3f ez(0, 0, 1);
  // The inverted lens rotation carries the lens's own z axis into the world.
  const cv::Vec3f a0 = normalised(r0 * ez);
  const cv::Vec3f a1 = normalised(r1 * ez);
  cv::Vec3f t, yy;
  // Within about 0.8 degrees of one line the cross product below is too short to give a direction.
  if (static_cast<float>(1.0 - std::fabs(a0.dot(a1))) < 1e-4f) {
    if (inAlternateFrameSet(type)) {
      t = normalised(-(r0 * cv::Vec3f(0, 1, 0)));
      yy = normalised(-(r0 * cv::Vec3f(1, 0, 0)));
    } else {
      t = normalised(-(r0 * cv::Vec3f(1, 0, 0)));
      yy = normalised(r0 * cv::Vec3f(0, 1, 0));
    }
  } else {
    const cv::Vec3f m = normalised(a0 + a1);
    const cv::Vec3f n = normalised(a0.cross(a1));
    const cv::Vec3f r = normalised(n.cross(m));
    // This is minus the part of world z at right angles to r, so the sign test turns it upward.
    t = r.cross(r.cross(ez));
    if (t.dot(ez) < 0) t = -t;
    yy = r.cross(t);
    if (yy.dot(cv::Vec3f(0, 1, 0)) < 0) yy = -yy;
    yy = normalised(yy);
    t = normalised(t);
  }
  const cv::Vec3f xx = normalised(yy.cross(t));
  if (out.rows != 3 || out.cols != 3 || out.type() != CV_32F) out.create(3, 3, CV_32F);
  for (int i = 0; i < 3; ++i) {
    out.at<float>(i, 0) = xx[i];
    out.at<float>(i, 1) = yy[i];
    out.at<float>(i, 2) = t[i];
  }
  // For orthonormal axes the inverse is the transpose, so the axes end up as rows.
  out = out.inv(cv::DECOMP_LU);
}

void calcStitchRotationFromOffset(std::string offset, cv::Mat& out) {
  calcStitchRotation(offset, out);
}

}  // namespace cvn::stitcher
