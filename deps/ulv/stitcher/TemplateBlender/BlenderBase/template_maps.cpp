// Template maps from the lens offset: sphere rays, per-lens fisheye
// positions, alpha templates and the lens bit mask.
#include <algorithm>
#include <cmath>

#include <tbb/parallel_invoke.h>

#include "ColorAdjustment/bilinear_sample.h"
#include "ColorAdjustment/parallel_rows.h"
#include "TemplateBlender/BlenderBase/template_blender_impl.h"
#include "TemplateBlender/BlenderBase/sphere_ray_map.h"
#include "TemplateBlender/stitch_rotation.h"
#include "lens_offset/sphere_map.h"

namespace cvn::stitcher {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr float kTwoPi = 6.2831855f;

// The lens types with special cases in the template builder and the kernels.
bool inNarrowingSet(int type) {
  static const int kSet[] = {13, 16, 17, 19, 24, 27, 29, 33, 38, 39, 40, 41, 42,
                             43, 44, 52, 59, 62, 64, 71, 77, 78, 79, 86, 87};
  return std::find(std::begin(kSet), std::end(kSet), type) != std::end(kSet);
}

// These types also belong to the narrowing set, so their zoned template narrows toward the nadir
// outside the zone as well.
bool inZonedSet(int type) { return type == 41 || type == 42 || type == 71 || type == 77; }

double degrees(double radians) { return radians * 180.0 / kPi; }

// Seam axes of lens index b: the first rows of the z turns by t + u and t - u.
struct SeamAxes {
  cv::Vec3f pA, pB;
  double t = 0.0;
};

// For two lenses the step is 180 and u is 0, so both axes coincide: index 1 gives about (-1, 0,
// 0). For three lenses, index 1 has t = 120 and u = 30, which puts the axes at 150 and 90 degrees.
SeamAxes seamAxes(int lensCount, int b) {
  double t = 0.0, u = 0.0;
  if (lensCount >= 2) {
    const double step = 360.0 / lensCount;
    t = b * step;
    u = (180.0 - step) / 2.0;
  } else if (lensCount == 1) {
    t = 180.0;
  }
  SeamAxes axes;
  const float ta = static_cast<float>((t + u) * kPi / 180.0);
  const float tb = static_cast<float>((t - u) * kPi / 180.0);
  axes.pA = cv::Vec3f(std::cos(ta), -std::sin(ta), 0.0f);
  axes.pB = cv::Vec3f(std::cos(tb), -std::sin(tb), 0.0f);
  axes.t = t;
  return axes;
}

// An empty rotation means no turn. Otherwise nine consecutive floats are read, so the matrix must
// be a continuous 3 x 3 CV_32F.
cv::Vec3f turned(const cv::Vec3f& d, const cv::Mat& rotation) {
  if (rotation.empty()) return d;
  const cv::Matx33f r(rotation.ptr<float>());
  return r * d;
}

// Rows run from +z to -z and reach both poles because of H - 1, so H must exceed 1. Columns divide
// by W instead, so the first direction isn't repeated at the wrap. Column 0 looks along +x and
// column W/2 along -x.
void fillSphereRow(cv::Mat& map, int r) {
  const int H = map.rows;
  const int W = map.cols;
  const float theta = static_cast<float>(r * kPi / (H - 1));
  const float st = std::sin(theta), ct = std::cos(theta);
  cv::Vec3f* row = map.ptr<cv::Vec3f>(r);
  for (int c = 0; c < W; ++c) {
    const float phi = kTwoPi - static_cast<float>(c) * kTwoPi / static_cast<float>(W);
    row[c] = cv::Vec3f(std::cos(phi) * st, std::sin(phi) * st, ct);
  }
}

// All columns of a pole row hold practically the same ray, so alpha computed there would be flat.
// The neighbouring row still changes across the seam, and its values are used instead.
void copyEdgeRows(cv::Mat& out) {
  if (out.rows < 2) return;
  out.row(1).copyTo(out.row(0));
  out.row(out.rows - 2).copyTo(out.row(out.rows - 1));
}

}  // namespace

void calcSphereMap(cv::Mat& map) {
  parallelRows(0, map.rows, [&](int r) { fillSphereRow(map, r); });
}

// Stores (theta, phi) in radians on the same grid as calcSphereMap.
void calcAngleMap(cv::Mat& map) {
  const int H = map.rows, W = map.cols;
  parallelRows(0, H, [&](int r) {
    const float theta = static_cast<float>(r * kPi / (H - 1));
    cv::Vec2f* row = map.ptr<cv::Vec2f>(r);
    for (int c = 0; c < W; ++c) {
      row[c] = cv::Vec2f(theta, kTwoPi - static_cast<float>(c) * kTwoPi / static_cast<float>(W));
    }
  });
}

// The views share memory with the stacked matrix, so writing to one changes it. Fewer than count
// come back when there are fewer lens rectangles.
std::vector<cv::Mat> TemplateBlenderImpl::lensViews(const cv::Mat& stacked, size_t count) const {
  std::vector<cv::Mat> views;
  for (size_t k = 0; k < count && k < lensRects_.size(); ++k) {
    views.push_back(stacked(lensRects_[k]));
  }
  return views;
}

// The order matters: the alpha step reads sphereMap_ and lensRects_ from the first step. The split
// comes last and rescales the fresh positions in place, so a second run on the same map would
// scale them twice.
void TemplateBlenderImpl::rebuildTemplates(int blendType) {
  prepareTemplateMaps(blendType);
  updateTemplateAlpha(blendType, blendWidth_);
  if (separateLensImages_ == 1) splitFisheyeMap();
}

// Lens blocks are stacked vertically, lens k covering rows k * H to (k + 1) * H - 1. The per-lens
// vectors must hold at least lensCount_ entries when offsetVersion_ is 0.
void TemplateBlenderImpl::prepareTemplateMaps(int blendType) {
  const int W = mapWidth_, H = mapHeight_, n = lensCount_;
  sphereMap_.create(H, W, CV_32FC3);
  calcSphereMap(sphereMap_);
  fisheye2SphereMap_ = cv::Mat::zeros(n * H, W, CV_32FC2);
  lensRects_.clear();
  for (int k = 0; k < n; ++k) lensRects_.emplace_back(0, k * H, W, H);
  // For other offset versions the rays and rectangles are ready, but the fisheye positions stay
  // zero.
  if (offsetVersion_ != 0) return;
  const float fov = !lensTypes_.empty() && lensTypes_[0] == 39 ? fovs_[0] * 1.05f : -1.0f;
  const int turnedLens = blendType == 0 ? 0 : 1;
  // Each lens writes only its own block, so the lenses can run in parallel.
  parallelRows(0, n, [&](int k) {
    const cv::Mat r(lensRotation(rotationsA_[k], rotationsB_[k], rotationsC_[k], k == turnedLens));
    cv::Mat block = fisheye2SphereMap_(lensRects_[k]);
    calcFisheyeMapFromDirections(block, sphereMap_, circleCenterX_[k], circleCenterY_[k],
                                 circleRadius_[k], lensTypes_[k], imageWidths_[k],
                                 imageHeights_[k], W, H, r, fov);
  });
  if (lensVersion_ == 5 && n > 0) {
    cv::Mat block = fisheye2SphereMap_(lensRects_[0]);
    mirrorFisheyeMapU(block);
  }
}

// Turns positions in a side-by-side frame into positions in separate lens images. u = 0.3 in the
// upper block and u = 0.8 in the lower block both become 0.6. Values at or below 0 are left alone.
// The split at rows / 2 expects two stacked lens blocks.
void TemplateBlenderImpl::splitFisheyeMap() {
  cv::Mat& map = fisheye2SphereMap_;
  const int rows = map.rows;
  auto scale = [&](int from, int to, float shift) {
    for (int r = from; r < to; ++r) {
      cv::Vec2f* row = map.ptr<cv::Vec2f>(r);
      for (int c = 0; c < map.cols; ++c) {
        if (row[c][0] > 0.0f) row[c][0] = 2.0f * (row[c][0] - shift);
      }
    }
  };
  tbb::parallel_invoke([&] { scale(0, rows / 2, 0.0f); }, [&] { scale(rows / 2, rows, 0.5f); });
}

// Rebuilds one or two template sets from the current sphere map. For each set the left alpha is
// computed first, the right one is derived from it, and the lens mask is then read from both.
// prepareTemplateMaps must have run, with at least one lens.
void TemplateBlenderImpl::updateTemplateAlpha(int blendType, float width) {
  cv::Mat rotation;
  if (lensCount_ == 2) calcStitchRotation(offsetStr_, rotation);
  updateNadirWidthFactor();
  const size_t sets = twoTemplateSets_ ? 2 : 1;
  const int W = mapWidth_, H = mapHeight_, n = lensCount_;
  alphaTemplates_.assign(sets, cv::Mat());
  lensMaskTemplates_.assign(sets, cv::Mat());
  for (size_t s = 0; s < sets; ++s) {
    alphaTemplates_[s] = cv::Mat::zeros(n * H, W, CV_32F);
    lensMaskTemplates_[s] = cv::Mat::zeros(H, W, CV_8U);
  }
  // These headers share the data of set 0, so what is filled in below shows up in them without a
  // copy.
  alpha_ = alphaTemplates_[0];
  lensMask_ = lensMaskTemplates_[0];
  const float sin80 = std::sin(80.0f * static_cast<float>(kPi) / 180.0f);
  const float sin30 = std::sin(30.0f * static_cast<float>(kPi) / 180.0f);
  const float sin42 = std::sin(42.0f * static_cast<float>(kPi) / 180.0f);
  const int type0 = lensTypes_.empty() ? -1 : lensTypes_[0];

  // Repoints leftAlpha_ and rightAlpha_ into the stacked template of one set; with a single lens
  // the right view is empty.
  auto pointAt = [&](size_t set) {
    leftAlpha_ = alphaTemplates_[set](lensRects_[0]);
    rightAlpha_ = lensRects_.size() >= 2 ? alphaTemplates_[set](lensRects_[1]) : cv::Mat();
  };
  auto rightFromLeft = [&] {
    if (rightAlpha_.empty()) return;
    cv::Mat complement = 1.0 - leftAlpha_;
    // copyTo writes through the view into the stacked template; assigning the matrix would only
    // repoint rightAlpha_. A left alpha of 0.3 gives 0.7 here.
    complement.copyTo(rightAlpha_);
    if (blendType != 0) rightAlpha_.copyTo(leftAlpha_);
  };
  pointAt(0);
  if (bulletTime_ || inZonedSet(type0)) {
    // Both halves get a zone from z = -1 to -sin 80, the cap within 10 degrees of the nadir, where
    // the half width drops to nadirWidthFactor_.
    calcZonedTemplateAlpha(leftAlpha_, rotation, width, nadirWidthFactor_, -1.0f, -sin80, -1.0f,
                           -sin80, 1, false);
  } else {
    calcTemplateAlpha(leftAlpha_, rotation, width, 1, false, true);
  }
  // Mode 1 hardens the seam on both halves, mode 3 on half 0 and mode 2 on half 1, for rays 30
  // degrees or more below the horizon. Higher modes give empty zones, and the call returns at
  // once. This must precede rightFromLeft so that the complement includes it.
  if (coldshoeMode_ > 0) {
    const bool half0 = coldshoeMode_ == 1 || coldshoeMode_ == 3;
    const bool half1 = coldshoeMode_ == 1 || coldshoeMode_ == 2;
    calcZonedTemplateAlpha(leftAlpha_, rotation, width, 0.0f, half0 ? -1.0f : 0.0f,
                           half0 ? -sin30 : 0.0f, half1 ? -1.0f : 0.0f, half1 ? -sin30 : 0.0f, 1,
                           true);
  }
  rightFromLeft();
  calcLensMask(lensViews(alphaTemplates_[0], n), lensMask_);
  if (twoTemplateSets_) {
    pointAt(1);
    // The second set narrows only half 1, in the band within 42 degrees of the horizon; equal
    // bounds leave half 0 without a zone.
    calcZonedTemplateAlpha(leftAlpha_, rotation, width, nadirWidthFactor_, 0.0f, 0.0f, -sin42,
                           sin42, 1, false);
    rightFromLeft();
    calcLensMask(lensViews(alphaTemplates_[1], n), lensMaskTemplates_[1]);
    // Later users of leftAlpha_ and rightAlpha_ get the first set again.
    pointAt(0);
  }
}

// Alpha depends on the angle a between the ray and the negated seam axis, falling linearly from 1
// at 90 - ew to 0 at 90 + ew degrees. With ew = 5, a = 88 gives 1 - 3 / 10 = 0.7. Rays beyond the
// ramp are not written, so out must arrive zeroed, and sphereMap_ must cover its size.
void TemplateBlenderImpl::calcTemplateAlpha(cv::Mat& out, const cv::Mat& rotation, float width,
                                            int lensIndex, bool keepLowerWidth,
                                            bool typeNarrowing) {
  const float e = width / 2.0f;
  // This member only shrinks here and carries over between calls, so an earlier narrow template
  // also affects the nadir width of later ones.
  minHalfBlendWidth_ = std::min(minHalfBlendWidth_, e);
  float e2 = e;
  const int type0 = lensTypes_.empty() ? -1 : lensTypes_[0];
  if (typeNarrowing && !disableLensTypeRules_ && inNarrowingSet(type0)) {
    if (type0 == 16 || type0 == 62) minHalfBlendWidth_ = 0.0f;
    e2 = minHalfBlendWidth_ / 2.0f;
  }
  const SeamAxes axes = seamAxes(lensCount_, lensIndex);
  const cv::Matx33f bullet = bulletTime_ ? cv::Matx33f(1, 0, 0, 0, 0, -1, 0, 1, 0)
                                         : cv::Matx33f::eye();
  parallelRows(0, out.rows, [&](int r) {
    const cv::Vec3f* rays = sphereMap_.ptr<cv::Vec3f>(r);
    float* row = out.ptr<float>(r);
    for (int c = 0; c < out.cols; ++c) {
      cv::Vec3f d = turned(rays[c], rotation);
      if (bulletTime_) d = bullet * d;
      // Adding 360 keeps the fmod argument positive, so phi falls in 0..360 and the test against
      // 180 picks the seam half.
      const double phi = std::fmod(degrees(std::atan2(d[1], d[0])) + 360.0 + axes.t, 360.0);
      // The half width goes linearly from e at the horizon to e2 at the nadir: with e = 5 and e2 =
      // 2.5, z = -0.5 gives 3.75.
      const float ew = d[2] < 0.0f && !keepLowerWidth ? e + (e - e2) * d[2] : e;
      const cv::Vec3f& p = phi >= 180.0 ? axes.pA : axes.pB;
      const double a = degrees(std::acos(-static_cast<double>(d.dot(p))));
      if (a >= 0.0 && a <= 90.0 + ew) {
        row[c] = a <= 90.0 - ew ? 1.0f
                                : static_cast<float>(1.0 - (a - (90.0 - ew)) / (2.0 * ew));
      }
    }
  });
  copyEdgeRows(out);
}

// Uses the same ramp as calcTemplateAlpha, but inside a z range given per seam half the half width
// is pulled down to zoneWidth. Index 0 of the bounds serves phi from 180 up, index 1 the rest.
// With zoneOnly, rays outside both ranges keep their earlier alpha, so the call can refine an
// existing template.
void TemplateBlenderImpl::calcZonedTemplateAlpha(cv::Mat& out, const cv::Mat& rotation,
                                                 float width, float zoneWidth, float lower0,
                                                 float upper0, float lower1, float upper1,
                                                 int lensIndex, bool zoneOnly) {
  if (zoneOnly && lower0 == upper0 && lower1 == upper1) return;
  const float lower[2] = {lower0, lower1};
  const float upper[2] = {upper0, upper1};
  float innerUp[2], innerLo[2], edgeLo[2], edgeUp[2];
  const float e = width / 2.0f;
  minHalfBlendWidth_ = std::min(minHalfBlendWidth_, e);
  float e2 = e;
  const int type0 = lensTypes_.empty() ? -1 : lensTypes_[0];
  if (!disableLensTypeRules_ && inNarrowingSet(type0)) {
    if (type0 == 16 || type0 == 62) minHalfBlendWidth_ = 0.0f;
    e2 = minHalfBlendWidth_ / 2.0f;
  }
  for (int j = 0; j < 2; ++j) {
    // A tenth of the range at each end serves as a transition: bounds -1 and -0.5 give inner
    // bounds -0.95 and -0.55. When both halves share the same lower bound, that end has none.
    innerUp[j] = upper[j] - 0.1f * (upper[j] - lower[j]);
    innerLo[j] = lower0 == lower1 ? lower[j] : lower[j] + 0.1f * (upper[j] - lower[j]);
    // Half widths at the zone borders come from the same formula as outside the zone, so the
    // transitions join the surrounding seam without a step.
    edgeLo[j] = lower[j] < 0.0f ? (e - e2) * lower[j] + e : e;
    edgeUp[j] = upper[j] < 0.0f ? (e - e2) * upper[j] + e : e;
  }
  const SeamAxes axes = seamAxes(lensCount_, lensIndex);
  const cv::Matx33f bullet = bulletTime_ ? cv::Matx33f(1, 0, 0, 0, 0, -1, 0, 1, 0)
                                         : cv::Matx33f::eye();
  parallelRows(0, out.rows, [&](int r) {
    const cv::Vec3f* rays = sphereMap_.ptr<cv::Vec3f>(r);
    float* row = out.ptr<float>(r);
    for (int c = 0; c < out.cols; ++c) {
      cv::Vec3f d = turned(rays[c], rotation);
      if (bulletTime_) d = bullet * d;
      const float z = d[2];
      if (zoneOnly && !((lower0 <= z && z <= upper0) || (lower1 <= z && z <= upper1))) continue;
      const double phi = std::fmod(degrees(std::atan2(d[1], d[0])) + 360.0 + axes.t, 360.0);
      float g[2];
      g[0] = g[1] = z < 0.0f ? e + (e - e2) * z : e;
      for (int j = 0; j < 2; ++j) {
        // Each branch applies only if it would narrow the seam. Near the upper border, with
        // zoneWidth 0, edgeUp 3.75 and bounds -0.55 to -0.5, z = -0.525 gives 1.875.
        if (upper[j] > z && z > innerUp[j] && edgeUp[j] > zoneWidth) {
          g[j] = (edgeUp[j] - zoneWidth) * (z - innerUp[j]) / (upper[j] - innerUp[j]) + zoneWidth;
        } else if (innerLo[j] > z && z > lower[j] && edgeLo[j] > zoneWidth) {
          g[j] = (innerLo[j] - z) * (edgeLo[j] - zoneWidth) / (innerLo[j] - lower[j]) + zoneWidth;
        } else if (innerLo[j] < z && z < innerUp[j] && g[j] > zoneWidth) {
          g[j] = zoneWidth;
        }
      }
      const int half = phi >= 180.0 ? 0 : 1;
      const cv::Vec3f& p = half == 0 ? axes.pA : axes.pB;
      const double a = degrees(std::acos(-static_cast<double>(d.dot(p))));
      const double gw = g[half];
      double o = -1.0;
      if (a >= 0.0 && a <= gw + 90.0) {
        // With gw = 0 any angle that passed the outer test is at most 90 and takes the 1.0 branch,
        // so the division by 2 * gw is never reached.
        o = a <= 90.0 - gw ? 1.0 : 1.0 - (a - (90.0 - gw)) / (2.0 * gw);
      }
      // When refining, a ray past the ramp must be set to 0 to erase the wider alpha of the first
      // pass; otherwise it is left as it came in.
      if (zoneOnly) {
        row[c] = o < 0.0 ? 0.0f : static_cast<float>(o);
      } else if (o > -1.0) {
        row[c] = static_cast<float>(o);
      }
    }
  });
  copyEdgeRows(out);
}

// Sets bit k where the alpha of lens k is above 0, so two lenses that overlap give 3. Eight lenses
// are the limit of an 8-bit pixel. A mask passed in keeps its buffer and must match the alpha
// size.
void TemplateBlenderImpl::calcLensMask(const std::vector<cv::Mat>& alphas, cv::Mat& mask) {
  if (alphas.empty()) return;
  if (mask.empty()) mask.create(alphas[0].rows, alphas[0].cols, CV_8U);
  mask.setTo(0);
  const size_t n = std::min<size_t>(alphas.size(), 8);
  parallelRows(0, mask.rows, [&](int r) {
    uchar* m = mask.ptr<uchar>(r);
    for (size_t k = 0; k < n; ++k) {
      const float* a = alphas[k].ptr<float>(r);
      for (int c = 0; c < mask.cols; ++c) {
        if (a[c] > 0.0f) m[c] = static_cast<uchar>(m[c] | (1u << k));
      }
    }
  });
}

// Writes the share of lens 0 in the blend, w0 * m0 / (w0 * m0 + w1 * m1), where m is the fisheye
// mask sampled at the lens position. Weights of 0.5 each with masks 1 and 0.5 give 0.667. Without
// rectangles or a lens mask, out is left untouched and the result is still 0.
int TemplateBlenderImpl::calcNormalizedLeftAlpha(const cv::Mat& positions, const cv::Mat& weights,
                                                 cv::Mat& out, int cols, int rows, int lensCount) {
  if (lensRects_.empty() || lensMask_.empty()) return 0;
  cv::Mat work = cv::Mat::zeros(lensRects_[0].size(), weights.type());
  const int lenses = std::min({lensCount, 2, static_cast<int>(lensRects_.size())});
  std::vector<cv::Mat> pos, wts;
  for (int k = 0; k < lenses; ++k) {
    pos.push_back(positions(lensRects_[k]));
    wts.push_back(weights(lensRects_[k]));
  }
  rows = std::min(rows, work.rows);
  cols = std::min(cols, work.cols);
  parallelRows(0, rows, [&](int r) {
    // The bits of a 2 x 2 neighbourhood are joined, so a pixel just beside a lens area still
    // counts for that lens. Columns wrap around the sphere, while the last row repeats itself.
    const int r1 = std::min(r + 1, lensMask_.rows - 1);
    for (int c = 0; c < cols; ++c) {
      const int c1 = c + 1 < lensMask_.cols ? c + 1 : 0;
      const uchar bits = lensMask_.at<uchar>(r, c) | lensMask_.at<uchar>(r, c1) |
                         lensMask_.at<uchar>(r1, c) | lensMask_.at<uchar>(r1, c1);
      float w[2] = {0, 0}, m[2] = {0, 0};
      for (int k = 0; k < lenses; ++k) {
        if (!(bits & (1u << k))) continue;
        w[k] = wts[k].at<float>(r, c);
        if (w[k] > 0.0f && static_cast<size_t>(k) < fisheyeMasks_.size()) {
          cv::Vec<float, 1> v(0.0f);
          bilinearSample32FC1(fisheyeMasks_[k], pos[k].at<cv::Vec2f>(r, c), v, 1);
          m[k] = v[0];
        }
      }
      // The masks count only if some lens keeps a positive weight; otherwise the plain weights
      // stay, so a pixel that no mask covers still gets a blend.
      if (w[0] * m[0] > 0.0f || w[1] * m[1] > 0.0f) {
        w[0] *= m[0];
        w[1] *= m[1];
      }
      float s = 0.0f;
      for (int k = 0; k < lenses; ++k) s += w[k];
      // With no weight at all, dividing by 1 yields 0 instead of NaN.
      if (s <= 0.0f) s = 1.0f;
      work.at<float>(r, c) = w[0] / s;
    }
  });
  // out takes over a new matrix; its former buffer is not written.
  out = work;
  return 0;
}

// More than a query: for types 16 and 62 it also zeroes minHalfBlendWidth_, which narrows the
// nadir seam of templates computed afterwards.
bool TemplateBlenderImpl::hasLensTypeRules() {
  if (disableLensTypeRules_ || lensTypes_.empty() || !inNarrowingSet(lensTypes_[0])) return false;
  if (lensTypes_[0] == 16 || lensTypes_[0] == 62) minHalfBlendWidth_ = 0.0f;
  return true;
}

}  // namespace cvn::stitcher
