// The seam geometry: blend alphas, the belt around the seam circle (rows
// along it, columns across it) with its maps into the sphere and into each
// lens, the inverse map of the transition band, and the belts' valid-pixel
// masks.
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>
#include <tbb/parallel_invoke.h>

#include "ColorAdjustment/parallel_rows.h"
#include "SeamlessBlender/BlenderBase/seamless_blender_impl.h"
#include "lens_offset/rotation.h"
#include "lens_offset/wrap_sampling.h"
#include "llog/llog.h"

namespace cvn::stitcher {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr float kTwoPi = 6.2831855f;

float degrees(float radians) { return static_cast<float>(radians * 180.0f / kPi); }

cv::Matx33f turnZ(float angle) {
  cv::Matx33f m = cv::Matx33f::eye();
  RotationMatrixZ(angle, m);
  return m;
}

bool isOneOf(int t, std::initializer_list<int> set) {
  return std::find(set.begin(), set.end(), t) != set.end();
}

// Clears the part of rect that lies inside the mask.
void clearInside(cv::Mat& mask, const cv::Rect& rect) {
  const cv::Rect inside = rect & cv::Rect(0, 0, mask.cols, mask.rows);
  if (inside.area() > 0) mask(inside).setTo(0);
}

}  // namespace

// Lens types whose belt is cut to a narrow strip around the seam, though initSeamMaps does so only
// in mode 4.
bool SeamlessBlenderImpl::isNarrowBeltLens() const {
  return !lensTypes_.empty() &&
         isOneOf(lensTypes_[0], {17, 24, 27, 40, 42, 43, 52, 64, 77, 78, 83, 86, 87});
}

// Prepares all the geometry the per-frame update reads. sphereMap_ and fish2SphereMap_ must be
// filled beforehand. The alphas come first because calcLine2SphereMap uses the left one to find
// the transition band.
void SeamlessBlenderImpl::initSeamMaps() {
  const int W = width_, H = height_, Wb = beltWidth_, Hb = beltHeight_;
  leftAlpha_ = cv::Mat::zeros(H, W, CV_32FC1);
  calcLensAlpha(leftAlpha_, 1);
  // The alphas add up to 1 at each pixel, so both lenses share one transition band.
  rightAlpha_ = 1.0 - leftAlpha_;
  // Allocated without clearing, as only band pixels are written later and readers must keep to the
  // same band.
  line2SphereMap_.create(H, W, CV_32FC2);
  for (int k = 0; k < 2; ++k) {
    fisheye2LineMaps_[k].create(Hb, Wb, CV_32FC2);
    sphere2LineMaps_[k] = cv::Mat::zeros(Hb, Wb, CV_32FC2);
    flows_[k] = cv::Mat::zeros(Hb, Wb, CV_32FC2);
  }
  lensMapRects_.clear();
  for (int i = 0; i < lensCount_; ++i) lensMapRects_.emplace_back(0, i * H, W, H);
  mapROI_ = cv::Rect(0, 0, Wb, Hb);
  if (isNarrowBeltLens() && seamMode_ == 4) {
    const float span = beltEndAngle_ - beltStartAngle_;
    const int t = lensTypes_[0];
    const float k = t == 52 ? 10.0f / span : (t == 27 || t == 64 || t == 77) ? 15.0f / span
                                                                             : 8.0f / span;
    // Rows and columns have about the same angular size near the seam, so a width in degrees can
    // be taken as a share of the height. For lens type 52, a span of 400 degrees and 800 rows give
    // w = 20, centred in the belt.
    const int w = static_cast<int>(static_cast<float>(Hb) * k);
    mapROI_ = cv::Rect((Wb - w) / 2, 0, w, Hb);
  }
  // The lens's rows of the stacked map are sampled in place, through their
  // row stride.
  auto compose = [&](int k) {
    const cv::Mat lens = fish2SphereMap_(lensMapRects_[k]);
    ComposeMapsStrided(sphere2LineMaps_[k].ptr<float>(), lens.ptr<float>(),
                       fisheye2LineMaps_[k].ptr<float>(), Wb, Hb, W, H,
                       static_cast<int>(sphere2LineMaps_[k].step1()), static_cast<int>(lens.step1()),
                       static_cast<int>(fisheye2LineMaps_[k].step1()));
  };
  // Inside each task the sphere map must be computed before it is composed with the lens map. The
  // tasks write different matrices, so they need no locking.
  tbb::parallel_invoke(
      [&] {
        calcRightSphere2LineMap(sphere2LineMaps_[1], 1);
        compose(1);
      },
      [&] {
        calcLeftSphere2LineMap(sphere2LineMaps_[0], 0);
        compose(0);
        calcLine2SphereMap(line2SphereMap_, leftAlpha_, 0);
      });
  cutBeltMapsAtJump(fisheye2LineMaps_[0], fisheye2LineMaps_[1]);
}

// Gives each direction the lens's share by its angle from the lens axis: 1 up to 90 - m degrees,
// then a straight fall to 0 at 90 + m. With m = 10, an angle of 85 gives 1 - 5 / 20 = 0.75. Pixels
// beyond keep their value, so alpha must come in zeroed.
void SeamlessBlenderImpl::calcLensAlpha(cv::Mat& alpha, int a) const {
  const float c = 360.0f / lensCount_;
  // With two lenses c is 180 and d is 0, so both axes coincide. With more lenses the two sides of
  // the lens get separate axes.
  const float d = (180.0f - c) / 2.0f;
  const float m0 = blendAngle_ / 2.0f;
  const int t = lensTypes_.empty() ? -1 : lensTypes_[0];
  const float m1 = (t == 13 || t == 17) ? poleBlendAngle_ / 2.0f : m0;
  const cv::Matx33f R1 = turnZ(a * c + d), R2 = turnZ(a * c - d);
  const cv::Vec3f axis1(R1(0, 0), R1(0, 1), R1(0, 2)), axis2(R2(0, 0), R2(0, 1), R2(0, 2));
  parallelRows(0, alpha.rows, [&](int r) {
    const cv::Vec3f* dir = sphereMap_.ptr<cv::Vec3f>(r);
    float* out = alpha.ptr<float>(r);
    for (int col = 0; col < alpha.cols; ++col) {
      const cv::Vec3f& v = dir[col];
      // The longitude relative to the lens, brought into 0 to 360, decides which of the two axes
      // applies.
      const float L = std::fmod(degrees(std::atan2(v[1], v[0])) + 360.0f + a * c, 360.0f);
      // Below the horizon the half width changes linearly, from m0 at v[2] = 0 to m1 at v[2] = -1.
      // For lens types other than 13 and 17 the two are equal and the band keeps its width.
      const float m = v[2] < 0.0f ? m0 + (m0 - m1) * v[2] : m0;
      const float tt = 90.0f - m;
      const float phi1 = degrees(std::acos(-v.dot(axis1)));
      if (L >= 180.0f && L <= 360.0f && phi1 >= 0.0f && phi1 <= m + 90.0f) {
        out[col] = phi1 <= tt ? 1.0f : 1.0f - (phi1 - tt) / (2.0f * m);
      }
      const float phi2 = degrees(std::acos(-v.dot(axis2)));
      if (L >= 0.0f && L < 180.0f && phi2 >= 0.0f && phi2 <= m + 90.0f) {
        out[col] = phi2 <= tt ? 1.0f : 1.0f - (phi2 - tt) / (2.0f * m);
      }
    }
  });
}

namespace {

struct BeltScale {
  float step, ppr, cw, epsilon, c;
};

// Collects the belt's scales: degrees per row, pixels per radian, the centre column, and the
// lens's turn epsilon. A belt from -200 to 200 degrees with 801 rows has a step of 0.5 and about
// 114.6 pixels per radian. Hb must be above 1.
BeltScale beltScale(float s, float e, int Hb, int Wb, int n, int a, int blendMode) {
  BeltScale b;
  b.step = (e - s) / static_cast<float>(Hb - 1);
  b.ppr = 360.0f / b.step / kTwoPi;
  b.cw = static_cast<float>(Wb - 1) / 2.0f;
  b.c = 360.0f / n;
  b.epsilon = a * b.c;
  // Blend modes 2 and 1 turn the seam by half the lens spacing in opposite directions, which is 90
  // degrees for two lenses.
  if (blendMode == 2) b.epsilon -= 180.0f / n;
  if (blendMode == 1) b.epsilon += 180.0f / n;
  return b;
}

// Treats the belt as a cylinder of radius 1 around the seam circle: the row gives the angle, the
// column the offset u along the axis. The point is rotated into sphere axes and turned into a
// pixel of the W by H sphere image.
void sphere2Line(cv::Mat& map, const cv::Matx33f& R, const BeltScale& b, float s, bool left,
                 int W, int H) {
  parallelRows(0, map.rows, [&](int r) {
    const float theta = static_cast<float>((r * b.step + s) * kPi / 180.0);
    const float st = std::sin(theta), ct = std::cos(theta);
    cv::Vec2f* out = map.ptr<cv::Vec2f>(r);
    for (int i = 0; i < map.cols; ++i) {
      const float u = left ? (b.cw - i) / b.ppr : (i - b.cw) / b.ppr;
      const cv::Vec3f w = R * cv::Vec3f(u, left ? -st : st, ct);
      const float N = std::sqrt(w.dot(w));
      // Longitude runs against the image's x direction, hence the subtraction. The extra two turns
      // keep the value positive, so fmod returns it within 0 to 2 pi.
      const float lambda = std::fmod(kTwoPi - std::atan2(w[1] / N, w[0] / N) + 2 * kTwoPi, kTwoPi);
      const float beta = std::acos(w[2] / N);
      out[i] = cv::Vec2f(lambda * W / kTwoPi, static_cast<float>(beta * (H - 1) / kPi));
    }
  });
}

}  // namespace

// The rotation is the inverse of the one in calcRightLine2SphereMap, so a change to either angle
// has to be made in both.
void SeamlessBlenderImpl::calcRightSphere2LineMap(cv::Mat& map, int a) const {
  const BeltScale b = beltScale(beltStartAngle_, beltEndAngle_, map.rows, map.cols, lensCount_, a,
                                blendMode_);
  sphere2Line(map, turnZ(-(b.epsilon - (180.0f - b.c) / 2.0f)), b, beltStartAngle_, false, width_,
              height_);
}

// Pairs with calcLine2SphereMap in the same way: there the same angle is used with the opposite
// sign.
void SeamlessBlenderImpl::calcLeftSphere2LineMap(cv::Mat& map, int a) const {
  const BeltScale b = beltScale(beltStartAngle_, beltEndAngle_, map.rows, map.cols, lensCount_, a,
                                blendMode_);
  sphere2Line(map, turnZ(-((180.0f - b.c) / 2.0f + b.epsilon)), b, beltStartAngle_, true, width_,
              height_);
}

namespace {

// The inverse of a belt over the sphere pixels of the transition band. The
// left belt runs the seam circle backwards and mirrored: its angle and column
// change sign, and angles from the threshold on wrap below the belt's start.
void line2Sphere(cv::Mat& map, const cv::Mat& alpha, const cv::Mat& sphereMap,
                 const cv::Matx33f& R, const BeltScale& b, float s, float threshold, bool left) {
  const float degree = static_cast<float>(kPi / 180.0);
  const float sign = left ? -1.0f : 1.0f;
  parallelRows(0, map.rows, [&](int r) {
    const cv::Vec3f* dir = sphereMap.ptr<cv::Vec3f>(r);
    const float* al = alpha.ptr<float>(r);
    cv::Vec2f* out = map.ptr<cv::Vec2f>(r);
    for (int col = 0; col < map.cols; ++col) {
      if (!(al[col] > 0.0f && al[col] < 1.0f)) continue;
      const cv::Vec3f v = R * dir[col];
      // Dividing by A normalises the direction. B is then its distance from the seam axis, and
      // v[0] / B gives back the cylinder offset u that sphere2Line starts from.
      const float A = std::sqrt(v.dot(v));
      const float B = std::sqrt((v[2] / A) * (v[2] / A) + (v[1] / A) * (v[1] / A));
      float F = std::fmod(std::atan2(sign * v[1] / A, v[2] / A) / degree + 360.0f, 360.0f);
      if (left && F >= threshold) F -= 360.0f;
      out[col] = cv::Vec2f(b.cw + sign * (v[0] / A) / B * b.ppr, (F - s) / b.step);
    }
  });
}

}  // namespace

// The threshold halves the belt's overlap beyond a full turn. From -200 to 200 degrees it is 200 -
// 20 = 180, so an angle of 190 is read at -170, well inside the belt, instead of near its end.
void SeamlessBlenderImpl::calcLine2SphereMap(cv::Mat& map, const cv::Mat& alpha, int a) const {
  const BeltScale b = beltScale(beltStartAngle_, beltEndAngle_, beltHeight_, beltWidth_,
                                lensCount_, a, blendMode_);
  const float s = beltStartAngle_, e = beltEndAngle_;
  line2Sphere(map, alpha, sphereMap_, turnZ((180.0f - b.c) / 2.0f + b.epsilon), b, s,
              e - (e - s - 360.0f) / 2.0f, true);
}

// The threshold is unused for the right belt, so 0 is passed.
void SeamlessBlenderImpl::calcRightLine2SphereMap(cv::Mat& map, const cv::Mat& alpha,
                                                  int a) const {
  const BeltScale b = beltScale(beltStartAngle_, beltEndAngle_, beltHeight_, beltWidth_,
                                lensCount_, a, blendMode_);
  line2Sphere(map, alpha, sphereMap_, turnZ(b.epsilon - (180.0f - b.c) / 2.0f), b,
              beltStartAngle_, 0.0f, false);
}

// Chains belt to sphere and sphere to lens into a direct belt-to-lens map for each lens. Raw float
// pointers and row strides are passed on, so the types are asserted first, and submatrices of a
// stacked map work too.
void SeamlessBlenderImpl::composeBeltMaps(const cv::Mat& leftLensMap, const cv::Mat& rightLensMap,
                                          const cv::Mat& sphere2Line0, const cv::Mat& sphere2Line1,
                                          cv::Mat& out0, cv::Mat& out1) {
  auto compose = [&](const cv::Mat& lens, const cv::Mat& s2l, cv::Mat& out) {
    CV_Assert(lens.type() == CV_32FC2 && s2l.type() == CV_32FC2);
    out.create(s2l.rows, s2l.cols, CV_32FC2);
    ComposeMapsStrided(s2l.ptr<float>(), lens.ptr<float>(), out.ptr<float>(), s2l.cols, s2l.rows,
                       lens.cols, lens.rows, static_cast<int>(s2l.step1()),
                       static_cast<int>(lens.step1()), static_cast<int>(out.step1()));
  };
  tbb::parallel_invoke([&] { compose(leftLensMap, sphere2Line0, out0); },
                       [&] { compose(rightLensMap, sphere2Line1, out1); });
  cutBeltMapsAtJump(out0, out1);
}

// Walks from the belt's centre outwards, to the right for lens 0 and to the left for lens 1. At
// the first x step above 0.005 the rest of the row is replaced, because positions past a jump
// don't continue the same image area. The fill of -20 is read as invalid by the belt masks.
void SeamlessBlenderImpl::cutBeltMapsAtJump(cv::Mat& map0, cv::Mat& map1) {
  const int half = map0.cols / 2;
  const cv::Vec2f fill(-20.0f, -20.0f);
  parallelRows(0, map0.rows, [&](int r) {
    cv::Vec2f* m = map0.ptr<cv::Vec2f>(r);
    for (int i = half + 1; i < map0.cols; ++i) {
      if (std::fabs(m[i][0] - m[i - 1][0]) > 0.005f) {
        std::fill(m + i, m + map0.cols, fill);
        break;
      }
    }
  });
  parallelRows(0, map1.rows, [&](int r) {
    cv::Vec2f* m = map1.ptr<cv::Vec2f>(r);
    // The start is limited so that i + 1 stays inside the row; a belt one column wide skips the
    // loop.
    for (int i = std::min(half, map1.cols - 2); i >= 0; --i) {
      if (std::fabs(m[i + 1][0] - m[i][0]) > 0.005f) {
        std::fill(m, m + i + 1, fill);
        break;
      }
    }
  });
}

// Rebuilds the belt maps from the present fish2SphereMap_, reusing the sphere maps made by
// initSeamMaps. Without exactly two lens rectangles it only logs and leaves the maps as they are.
void SeamlessBlenderImpl::getFisheye2LineMap() {
  if (lensMapRects_.size() != 2) {
    LLOG(VERBOSE) << "mapROI is not initialized";
    return;
  }
  composeBeltMaps(fish2SphereMap_(lensMapRects_[0]), fish2SphereMap_(lensMapRects_[1]),
                  sphere2LineMaps_[0], sphere2LineMaps_[1], fisheye2LineMaps_[0],
                  fisheye2LineMaps_[1]);
}

// Appends the rows from -180 to -122 degrees in modes 1 and 3, and from 122 to 180 in modes 1 and
// 2. With a belt starting at -200 and a step of 0.5 these are rows 40 to 156 and 644 to 760, if
// the belt is high enough. Bullet-time belts shift the angles by -90.
void SeamlessBlenderImpl::calcColdshoeRowBands(std::vector<std::pair<int, int>>& bands) const {
  const float step = (beltEndAngle_ - beltStartAngle_) / static_cast<float>(fisheye2LineMaps_[0].rows);
  const float d = bulletTimeOptimize_ ? -90.0f : 0.0f;
  const int c = coldshoeMode_;
  const float a[4] = {d - 180.0f, (c == 1 || c == 3) ? d - 122.0f : d - 180.0f,
                      (c == 1 || c == 2) ? d + 122.0f : d + 180.0f, d + 180.0f};
  float r[4];
  for (int i = 0; i < 4; ++i) {
    r[i] = std::min(std::max((a[i] - beltStartAngle_) / step, 0.0f),
                    static_cast<float>(mapROI_.height - 1));
  }
  // In a mode that doesn't use a band its two ends are equal, and so are those of a band clamped
  // wholly to one belt end; both are left out.
  if (r[0] != r[1]) bands.emplace_back(static_cast<int>(r[0]), static_cast<int>(r[1]));
  if (r[2] != r[3]) bands.emplace_back(static_cast<int>(r[2]), static_cast<int>(r[3]));
}

// Puts a band of the custom width around -180 and another around 180 degrees: a width of 20 gives
// -190 to -170 and 170 to 190. A coldshoe mode moves the inner edge to 122 degrees on its side. It
// replaces the list, and may return empty bands, which clearInside ignores.
void SeamlessBlenderImpl::calcCustomSeamRowBands(std::vector<std::pair<int, int>>& bands) const {
  const float step = (beltEndAngle_ - beltStartAngle_) / static_cast<float>(fisheye2LineMaps_[0].rows);
  const float d = bulletTimeOptimize_ ? -90.0f : 0.0f;
  const float f = customSeamWidthAngle_ * 0.5f;
  const int c = coldshoeMode_;
  const float a[4] = {d - (f + 180.0f), (c == 1 || c == 3) ? d - 122.0f : (f - 180.0f) + d,
                      (c == 1 || c == 2) ? d + 122.0f : (180.0f - f) + d, (f + 180.0f) + d};
  int r[4];
  for (int i = 0; i < 4; ++i) {
    r[i] = static_cast<int>(std::min(std::max((a[i] - beltStartAngle_) / step, 0.0f),
                                     static_cast<float>(mapROI_.height - 1)));
  }
  bands = {{r[0], r[1]}, {r[2], r[3]}};
}

namespace {

// 255 where a belt map holds no position in its lens (a component outside (0, 1]).
cv::Mat invalidBeltPixels(const cv::Mat& map) {
  std::vector<cv::Mat> xy;
  cv::split(map, xy);
  return (xy[0] > 1.0) | (xy[0] <= 0.0) | (xy[1] > 1.0) | (xy[1] <= 0.0);
}

}  // namespace

// Marks the pixels to blank with 255, the opposite sense to calcBeltMasks, and applies neither
// erosion nor lens cut-outs.
void SeamlessBlenderImpl::calcBeltBlankingMasks(const cv::Mat& map0, const cv::Mat& map1,
                                                std::vector<cv::Mat>& masks) const {
  masks.resize(2);
  masks[0] = invalidBeltPixels(map0);
  masks[1] = invalidBeltPixels(map1);
}

// Marks usable belt pixels with 255, starting from the valid lens positions and then clearing
// areas by lens type and mode. Several cut-outs touch only masks[0] and reach the other lens
// through combine, so a caller that leaves combine off gets them for lens 0 alone.
void SeamlessBlenderImpl::calcBeltMasks(const cv::Mat& map0, const cv::Mat& map1,
                                        std::vector<cv::Mat>& masks, bool combine,
                                        bool erode) {
  masks.resize(2);
  const cv::Mat* maps[2] = {&map0, &map1};
  for (int i = 0; i < 2; ++i) {
    masks[i] = 255 - invalidBeltPixels(*maps[i]);
    if (erode) {
      // The 9 by 9 square removes pixels within four rows or columns of an invalid one. The
      // default border value keeps the belt's own edges from being eroded.
      cv::erode(masks[i], masks[i], cv::getStructuringElement(cv::MORPH_RECT, cv::Size(9, 9)),
                cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    }
  }
  const int t = lensTypes_.empty() ? -1 : lensTypes_[0];
  const int W = mapROI_.width;
  const float step = (beltEndAngle_ - beltStartAngle_) / static_cast<float>(fisheye2LineMaps_[0].rows);
  if (t == 33 && !bulletTimeOptimize_ && !drone_ && !fishMaskVariant_) {
    // The cut-outs mirror each other about the centre. With a width of 100 and a step of 0.5, x is
    // 58, so lens 0 loses columns 58 to 99 and lens 1 loses columns 0 to 41.
    const int y = static_cast<int>((40.0f - beltStartAngle_) / step + 0.5f);
    const int h = static_cast<int>(112.0f / step + 0.5f);
    const int x = static_cast<int>(W * 0.5f + 4.0f / step + 0.5f);
    // Clipped to the belt: a belt range ending below 152 degrees holds
    // only part of the cut-out.
    clearInside(masks[0], cv::Rect(x, y, W - x, h));
    clearInside(masks[1], cv::Rect(0, y, W - x, h));
  }
  if (isOneOf(t, {17, 24, 27, 39, 40, 42, 43, 52, 59, 64, 77, 78, 83, 86, 87})) {
    // Keeps only a centre strip k degrees wide. With 800 rows over 400 degrees and k = 8, s is 16;
    // a width of 100 then clears 42 columns on each side. A belt already cut to that width has m =
    // 0 and loses nothing.
    const float k = (t == 27 || t == 39 || t == 52) ? 10.0f : t == 77 ? 15.0f : 8.0f;
    const int s = static_cast<int>(beltHeight_ * (k / (beltEndAngle_ - beltStartAngle_)));
    const int m = (W - s) / 2;
    clearInside(masks[0], cv::Rect(0, 0, m, beltHeight_));
    clearInside(masks[0], cv::Rect(W - m, 0, m, beltHeight_));
  }
  if (t == 19 || isOneOf(t, {27, 41, 71, 77, 86, 87}) || fishMaskVariant_) {
    const int n = masks[0].rows;
    std::vector<std::pair<int, int>> bands;
    // The row ranges for the projected fisheye masks: the middle of the belt for a single seam,
    // otherwise both ends, three tenths each for fishMaskVariant_ and a fifth each for the rest.
    if (singleSeam_ || singleSeamTemplate_) {
      bands = {{static_cast<int>(n * 0.35), static_cast<int>(n * 0.65f)}};
    } else if (fishMaskVariant_) {
      bands = {{0, static_cast<int>(n * 0.3)}, {static_cast<int>(n * 0.7), n}};
    } else {
      bands = {{0, static_cast<int>(n * 0.2)}, {static_cast<int>(n * 0.8), n}};
    }
    projectFisheyeMasksToBelt(masks, bands, t == 77 ? 96.0f : -1.0f);
  }
  if ((t == 71 || t == 77) && coldshoeMode_ > 0) {
    std::vector<std::pair<int, int>> bands;
    calcColdshoeRowBands(bands);
    for (const auto& [r0, r1] : bands) clearInside(masks[0], cv::Rect(0, r0, masks[0].cols, r1 - r0));
  }
  if (customSeamWidth_ && !drone_) {
    std::vector<std::pair<int, int>> bands;
    calcCustomSeamRowBands(bands);
    for (const auto& [r0, r1] : bands) clearInside(masks[0], cv::Rect(0, r0, masks[0].cols, r1 - r0));
  }
  // Must stay last so that cut-outs made in either mask count for both. Afterwards the two entries
  // share one buffer, and writing to one changes the other.
  if (combine) {
    masks[0] = masks[0] & masks[1];
    masks[1] = masks[0];
  }
}

}  // namespace cvn::stitcher
