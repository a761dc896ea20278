// Per-lens fisheye masks: a feathered circle, cut back on one side, above or
// below the centre along a per-direction half-angle table by lens type.
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "TemplateBlender/BlenderBase/template_blender_impl.h"
#include "TemplateBlender/lens_radius.h"
#include "lens_offset/sphere_map.h"
#include "llog/llog.h"

namespace cvn::stitcher {
namespace {

constexpr double kPi = 3.141592653589793;

// (direction, half-angle) pairs of a cut table with their segment slopes.
struct CutTable {
  // Directions in degrees must run strictly one way, up or down, for tableAngle to find a single
  // segment.
  std::vector<cv::Vec2f> pairs;
  // One entry fewer than pairs: slopes[l] belongs to the segment from pair l to pair l + 1.
  std::vector<float> slopes;
};

// A positive shrink pulls each half-angle toward 90.5: at 0.5, 99.5 becomes 95, and from 1 upward
// all become 90.5. The caller's angle is then lowered to the last pair's half-angle if it was
// larger, so callers must build the table before they derive a radius from angle.
CutTable makeTable(std::vector<cv::Vec2f> pairs, float shrink, float* angle) {
  CutTable t;
  if (shrink > 0.0f) {
    for (cv::Vec2f& p : pairs) p[1] = (p[1] - 90.5f) * std::max(0.0f, 1.0f - shrink) + 90.5f;
    if (angle) *angle = std::min(*angle, pairs.back()[1]);
  }
  for (size_t l = 0; l + 1 < pairs.size(); ++l) {
    // Neighbouring directions must differ, or this divides by zero. From (13, 90.5) to (18, 91.5)
    // the slope is 0.2 per degree.
    t.slopes.push_back((pairs[l + 1][1] - pairs[l][1]) / (pairs[l + 1][0] - pairs[l][0]));
  }
  t.pairs = std::move(pairs);
  return t;
}

// Directions here are folded into 0 to 90 degrees from the horizontal, so one table serves above
// and below the centre.
const std::vector<cv::Vec2f> kSide = {{0, 90.5f},  {13, 90.5f}, {18, 91.5f}, {24, 92.5f},
                                      {28, 93.5f}, {37, 94.5f}, {45, 95.5f}, {53.5f, 96.5f},
                                      {57, 97.5f}, {61, 98.5f}, {70, 99.5f}};
const std::vector<cv::Vec2f> kColdshoe = {{0, 90.5f}, {56, 90.5f}, {57, 97.5f}};
// The top tables run downward and go past 90 degrees, because calcTopCutFisheyeMasks measures
// direction over the whole upper half turn; they need the BothWays form of tableAngle.
const std::vector<cv::Vec2f> kTop0 = {{130, 98}, {128, 98}, {126, 97}, {120, 95}, {112, 94.5f},
                                      {111, 95}, {100, 95}, {80, 95},  {65, 94},  {50, 95},
                                      {42, 95.5f}, {37, 96}, {20, 98}};
const std::vector<cv::Vec2f> kTop1 = {{164, 98}, {146, 98}, {138, 97}, {132, 96}, {129, 95},
                                      {118, 94}, {114, 94.5f}, {68, 94.5f}, {67, 93}, {50, 93},
                                      {45, 94},  {40, 96},  {39, 98}};
const std::vector<cv::Vec2f> kBottomAlt = {{0, 90.5f},  {18, 90.5f}, {24, 91},   {28, 91.5f},
                                           {37, 93.5f}, {45, 95},    {53.5f, 96}, {57, 97},
                                           {61, 98},    {79, 98}};
const std::vector<cv::Vec2f> kBottom = {{0, 92},     {13, 92},     {18, 93.5f}, {24, 94.5f},
                                        {28, 95.5f}, {37, 96.5f},  {45, 96.5f}, {53.5f, 96.5f},
                                        {57, 97.5f}, {61, 98.5f},  {70, 99.5f}};
const std::vector<cv::Vec2f> kBottomNarrow = {{0, 91},     {13, 91},     {18, 91},
                                              {24, 94.5f}, {28, 95.5f},  {37, 96.5f},
                                              {45, 96.5f}, {53.5f, 96.5f}, {57, 97.5f},
                                              {61, 98.5f}, {70, 99.5f}};

// The half-angle of a direction: the base when no segment holds it.
template <bool BothWays>
bool tableAngle(const std::vector<cv::Vec2f>& pairs, const std::vector<float>& slopes, float d,
                float& halfAngle) {
  // halfAngle is written only on a hit. In kSide, 15.5 gives 90.5 + 2.5 * 0.2 = 91; in the falling
  // kTop0, 123 lies between 126 and 120 and gives 97 - 3 / 3 = 96. The end direction of a table
  // belongs to no segment, and NaN matches none.
  bool found = false;
  for (size_t l = 0; l + 1 < pairs.size() && l < slopes.size(); ++l) {
    const float x0 = pairs[l][0], x1 = pairs[l + 1][0];
    const bool inside = (x0 <= d && d < x1) || (BothWays && x0 >= d && d > x1);
    if (inside) {
      halfAngle = pairs[l][1] + (d - x0) * slopes[l];
      found = true;
    }
  }
  return found;
}

float degreesOf(float radians) { return static_cast<float>(radians * 180.0f / kPi); }

void drawCircle(cv::Mat& mask, float x, float y, float r) {
  cv::circle(mask, cv::Point(static_cast<int>(x), static_cast<int>(y)), static_cast<int>(r),
             cv::Scalar(255), -1, cv::LINE_8, 0);
}

// Turns the 0/255 byte mask into CV_32F weights: distance to the nearest zero pixel times k,
// capped at 1. The ramp is 1 / k pixels wide, about 4.1 for a k of 0.2439. Drawing and cutting
// must be finished by then, since they address the mask as bytes.
void feather(cv::Mat& mask, double k) {
  cv::Mat distance;
  cv::distanceTransform(mask, distance, cv::DIST_L2, 5, CV_32F);
  distance.convertTo(distance, CV_32F, k, 0);
  cv::threshold(distance, mask, 1, 1, cv::THRESH_TRUNC);
}

void startMasks(std::vector<cv::Mat>& masks, int rows, int cols) {
  if (masks.size() != 2) masks.resize(2);
  for (cv::Mat& m : masks) {
    // Masks left from an earlier run are CV_32F after feathering, so the type test is what brings
    // them back to bytes.
    if (m.dims != 2 || m.type() != CV_8UC1 || m.rows != rows || m.cols != cols || m.empty()) {
      m.create(rows, cols, CV_8UC1);
    }
    // Circles only add pixels, so old content has to be cleared first.
    m.setTo(0);
  }
}

}  // namespace

// Picks the mask shape by the type of lens 0 alone. Types outside the lists, and input that fails
// the checks, leave masks as they were.
void TemplateBlenderImpl::calcFisheyeMaskv(std::vector<cv::Mat>& masks, int32_t width,
                                           int32_t height, float shrink, float angle) {
  if (fovs_.size() != 2 || lensTypes_.size() != 2) {
    LLOG(VERBOSE) << "ulv: fov.size() or lensType.size() is not 2";
    return;
  }
  // An image width below 2 would make the half width zero, which the mask builders divide by.
  if (width <= 0 || height <= 0 || imageWidths_.size() != 2 || imageHeights_.size() != 2 ||
      circleRadius_.size() != 2 || imageWidths_[0] < 2) {
    return;
  }
  // A negative angle asks for the default, two degrees inside half the field of view: 200 gives
  // 98.
  if (angle < 0.0f) angle = fovs_[0] * 0.5f - 2.0f;
  const int t = lensTypes_[0];
  if (t == 33 || t == 83) {
    if (altFisheyeMask_) {
      // Type 83 takes a fixed 91 degrees here, so the caller's angle has no effect on it.
      calcBottomCutFisheyeMasksAlt(masks, width, height, t == 83 ? 91.0f : angle, shrink);
    } else {
      calcTopCutFisheyeMasks(masks, width, height, angle, shrink);
    }
  } else if (t == 38 || t == 39 || t == 40 || t == 43 || t == 51) {
    calcCircleFisheyeMasks(masks, width, height, angle, shrink);
  } else if (t == 19 || t == 27 || t == 41 || t == 42) {
    calcSideCutFisheyeMasks(masks, width, height, angle, shrink);
  } else if (t == 71 || t == 77) {
    calcBottomCutFisheyeMasks(masks, width, height, angle, shrink, false);
  } else if (t == 86 || t == 87) {
    calcBottomCutFisheyeMasks(masks, width, height, angle, shrink, true);
  }
}

// Plain circles without a cut. They are drawn and feathered at source resolution and resized
// afterwards, so the ramp of about 15 pixels is measured in source pixels and scales with the
// output.
void TemplateBlenderImpl::calcCircleFisheyeMasks(std::vector<cv::Mat>& masks, int width,
                                                 int height, float angle, float shrink) {
  if (shrink > 0.0f) {
    // Same pull toward 90.5 as in makeTable, repeated because no table is used.
    angle = static_cast<float>((angle - 90.5) * std::max(0.0, 1.0 - shrink) + 90.5);
  }
  const int half0 = imageWidths_[0] / 2;
  startMasks(masks, imageHeights_[0], half0);
  const int t0 = lensTypes_[0];
  for (int k = 0; k < 2; ++k) {
    const float q = calcLensRadius(fovs_[k] * 0.5f, t0);
    // circleRadius_ / q is pixels per model unit, which turns the model radius at angle into a
    // pixel radius.
    const int radius = static_cast<int>(calcLensRadius(angle, t0) * (circleRadius_[k] / q));
    const cv::Point centre = k == 0 ? cv::Point(static_cast<int>(circleCenterX_[0]),
                                                static_cast<int>(circleCenterY_[0]))
                                    : cv::Point(static_cast<int>(circleCenterX_[1] - half0),
                                                static_cast<int>(circleCenterY_[1]));
    cv::circle(masks[k], centre, radius, cv::Scalar(255), -1, cv::LINE_8, 0);
    feather(masks[k], 0.06622516363859177);
    cv::resize(masks[k], masks[k], cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
  }
}

// Trims the rim of one half of the mask, row by row from the outer edge inward, down to the radius
// the table allows in each direction. A row ends at its first pixel within that radius, so the
// interior is never tested.
void TemplateBlenderImpl::cutFisheyeMaskSide(cv::Mat& mask, const std::vector<cv::Vec2f>& table,
                                             const std::vector<float>& slopes, int k, float angle,
                                             int firstRow, int endRow, bool leftHalf) const {
  const int c = mask.cols;
  const int halfK = imageWidths_[k] / 2;
  // Mask pixels per source pixel, taken from the columns and used for rows as well, so the mask
  // should have the aspect of one lens half.
  const float m = static_cast<float>(c) / static_cast<float>(halfK);
  const float q = static_cast<float>(calcLensRadiusDouble(fovs_[k] * 0.5, lensTypes_[0]));
  // P(angle) * radius / q * m, in this order.
  const auto radiusAt = [&](float a) {
    return static_cast<float>(calcLensRadiusDouble(a, lensTypes_[k])) * circleRadius_[k] / q * m;
  };
  const float base = radiusAt(angle);
  const float cx = (k == 1 ? circleCenterX_[1] - static_cast<float>(imageWidths_[1] / 2)
                           : circleCenterX_[k]) * m;
  const float cy = m * circleCenterY_[k];
  // Callers may pass a band that reaches beyond the mask; it is clipped here before any row is
  // addressed.
  firstRow = std::max(firstRow, 0);
  endRow = std::min(endRow, mask.rows);
  for (int i = firstRow; i < endRow; ++i) {
    uchar* row = mask.ptr<uchar>(i);
    const float dy = static_cast<float>(i) - cy;
    auto visit = [&](int j) {
      const float dx = static_cast<float>(j) - cx;
      const float distance = std::sqrt(dx * dx + dy * dy);
      // A zero dx gives infinity and so 90 degrees. At the exact centre the quotient is NaN, no
      // segment matches, and the base radius stands.
      const float d = degreesOf(std::atan(std::fabs(dy / dx)));
      float allowed = base, half = 0.0f;
      if (tableAngle<false>(table, slopes, d, half)) allowed = radiusAt(half);
      if (distance > allowed) {
        row[j] = 0;
        // True means the pixel was cleared and the walk goes on inward; false stops it.
        return true;
      }
      return false;
    };
    if (leftHalf) {
      for (int j = 0; j < c / 2 && visit(j); ++j) {
      }
    } else {
      // Stops short of column c / 2, which neither half visits.
      for (int j = c - 1; j >= c / 2 + 1 && visit(j); --j) {
      }
    }
  }
}

// Circle first, then the side cut, then the optional coldshoe cuts, and feathering last because it
// changes the pixel type the cuts rely on.
void TemplateBlenderImpl::calcSideCutFisheyeMasks(std::vector<cv::Mat>& masks, int width,
                                                  int height, float angle, float shrink) {
  const CutTable table = makeTable(kSide, shrink, &angle);
  startMasks(masks, height, width);
  const float u = static_cast<float>(imageWidths_[0] / 2);
  const float scale = static_cast<float>(width) / u;
  const float q = static_cast<float>(calcLensRadiusDouble(fovs_[0] * 0.5, lensTypes_[0]));
  // Sine of 70 degrees, the last direction in kSide. It limits the cut to rows where the circle's
  // rim lies within the table: for R = 100, about 94 rows either side of the centre.
  const float sin70 = std::sin(1.2217305f);
  const int t0 = lensTypes_[0];
  for (int k = 0; k < 2; ++k) {
    const float R = static_cast<float>(calcLensRadiusDouble(angle, lensTypes_[k])) *
                    circleRadius_[k] / q * scale;
    const float x = (k == 1 ? circleCenterX_[1] - u : circleCenterX_[0]) * scale;
    const float y = scale * circleCenterY_[k];
    drawCircle(masks[k], x, y, R);
    // Types 19 and 27 are cut on the left for lens 0 and on the right for lens 1; the other types
    // that reach this method get the opposite sides.
    const bool leftHalf = (t0 == 19 || t0 == 27) == (k == 0);
    cutFisheyeMaskSide(masks[k], table.pairs, table.slopes, k, angle,
                       static_cast<int>(std::max(0.0f, y - sin70 * R)),
                       static_cast<int>(std::min(static_cast<float>(height), y + sin70 * R)),
                       leftHalf);
  }
  // Mode 2 cuts above the centre, mode 3 below it, and mode 1 does both.
  if (coldshoeMode_ == 1 || coldshoeMode_ == 2) {
    cutFisheyeMaskColdshoe(masks, width, height, angle, false, shrink);
  }
  if (coldshoeMode_ == 1 || coldshoeMode_ == 3) {
    cutFisheyeMaskColdshoe(masks, width, height, angle, true, shrink);
  }
  for (cv::Mat& m : masks) feather(m, 0.24390244483947754);
}

// A second cut on the half that k != 0 selects, right for lens 0 and left for lens 1, limited to
// the rows above or below the centre. The masks must still be the unfeathered bytes at the given
// size; a different size or count returns without a change.
void TemplateBlenderImpl::cutFisheyeMaskColdshoe(std::vector<cv::Mat>& masks, int width,
                                                 int height, float angle, bool below,
                                                 float shrink) const {
  if (masks.size() != 2) return;
  for (const cv::Mat& m : masks) {
    if (m.cols != width || m.rows != height) return;
  }
  const CutTable table = makeTable(kColdshoe, shrink, &angle);
  // The band follows the table's last direction, 57 degrees. Between 56 and 57 the half-angle
  // climbs steeply: without shrink, 56.5 gives 90.5 + 0.5 * 7 = 94.
  const float band = static_cast<float>(table.pairs.back()[0] * kPi / 180.0);
  const float scale = static_cast<float>(width) / static_cast<float>(imageWidths_[0] / 2);
  const float q = static_cast<float>(calcLensRadiusDouble(fovs_[0] * 0.5, lensTypes_[0]));
  for (int k = 0; k < 2; ++k) {
    const float R = static_cast<float>(calcLensRadiusDouble(angle, lensTypes_[k])) *
                    circleRadius_[k] / q * scale;
    const float y = scale * circleCenterY_[k];
    const float b = std::sin(band) * R;
    const float h = static_cast<float>(height);
    const int first = below ? static_cast<int>(std::max(0.0f, y)) : static_cast<int>(std::max(0.0f, y - b));
    const int end = below ? static_cast<int>(std::min(h, y + b)) : static_cast<int>(std::min(h, y));
    cutFisheyeMaskSide(masks[k], table.pairs, table.slopes, k, angle, first, end, k != 0);
  }
}

void TemplateBlenderImpl::calcTopCutFisheyeMasks(std::vector<cv::Mat>& masks, int width,
                                                 int height, float angle, float shrink) {
  // Each lens has its own table, but only the first may lower the shared angle. It is built first,
  // and both circles are drawn from the result.
  const CutTable tables[2] = {makeTable(kTop0, shrink, &angle), makeTable(kTop1, shrink, nullptr)};
  startMasks(masks, height, width);
  const float u = static_cast<float>(imageWidths_[0] / 2);
  const float scale = static_cast<float>(width) / u;
  const float q = static_cast<float>(calcLensRadiusDouble(fovs_[0] * 0.5, lensTypes_[0]));
  const float sin10 = std::sin(0.17453292f);
  for (int k = 0; k < 2; ++k) {
    const auto radiusAt = [&](float a) {
      return static_cast<float>(calcLensRadiusDouble(a, lensTypes_[k])) * circleRadius_[k] / q * scale;
    };
    const float R = radiusAt(angle);
    const float x = (k == 1 ? circleCenterX_[1] - u : circleCenterX_[0]) * scale;
    const float y = scale * circleCenterY_[k];
    drawCircle(masks[k], x, y, R);
    // Sine of 10 degrees: the cut covers rows from the top of the mask down to 10 degrees above
    // the horizontal through the centre.
    const float top = y - R * sin10;
    // Rows inside the mask only: a centre below the mask holds no more rows.
    for (int i = 0; i < top && i < height; ++i) {
      uchar* row = masks[k].ptr<uchar>(i);
      auto visit = [&](int j) {
        // Pixels outside the drawn circle are already zero; returning true passes over them to
        // reach the rim.
        if (row[j] == 0) return true;
        const float dx = static_cast<float>(j) - x, dy = static_cast<float>(i) - y;
        const float distance = std::sqrt(dx * dx + dy * dy);
        // Rows grow downward, so y - i makes upward positive: 0 is right, 90 straight up, and the
        // left side lies above 90.
        const float d = degreesOf(std::atan2(y - static_cast<float>(i), static_cast<float>(j) - x));
        float allowed = R, half = 0.0f;
        if (tableAngle<true>(tables[k].pairs, tables[k].slopes, d, half)) allowed = radiusAt(half);
        if (distance > allowed) {
          row[j] = 0;
          return true;
        }
        return false;
      };
      // Both sides of the row are trimmed, each walk stopping at its first kept pixel.
      for (int j = 0; j < width / 2 && visit(j); ++j) {
      }
      for (int j = width - 1; j >= width / 2 + 1 && visit(j); --j) {
      }
    }
  }
  for (cv::Mat& m : masks) feather(m, 0.19607843458652496);
}

// Counterpart of cutFisheyeMaskSide for a mask turned 90 degrees counterclockwise, where the
// bottom of the lens image lies on the right. Walking in from the right columns thus cuts the
// bottom. The centre (a, b) is given in source pixels of the turned image.
void TemplateBlenderImpl::cutRotatedFisheyeMask(cv::Mat& mask, const std::vector<cv::Vec2f>& table,
                                                const std::vector<float>& slopes, float a, float b,
                                                int sourceHeight, int k, float angle, int firstRow,
                                                int endRow) const {
  const int e = mask.cols;
  // The turned mask's columns were its rows, hence the ratio to the source height.
  const float m = static_cast<float>(e) / static_cast<float>(sourceHeight);
  const float q = static_cast<float>(calcLensRadiusDouble(fovs_[k] * 0.5, lensTypes_[0]));
  const auto radiusAt = [&](float angleDegrees) {
    return static_cast<float>(calcLensRadiusDouble(angleDegrees, lensTypes_[k])) * circleRadius_[k] / q * m;
  };
  const float base = radiusAt(angle);
  const float x0 = m * a, y0 = m * b;
  firstRow = std::max(firstRow, 0);
  endRow = std::min(endRow, mask.rows);
  for (int i = firstRow; i < endRow; ++i) {
    uchar* row = mask.ptr<uchar>(i);
    const float dy = static_cast<float>(i) - y0;
    for (int j = e - 1; j >= e / 2 + 1; --j) {
      const float dx = static_cast<float>(j) - x0;
      const float distance = std::sqrt(dx * dx + dy * dy);
      const float d = degreesOf(std::atan(std::fabs(dy / dx)));
      float allowed = base, half = 0.0f;
      if (tableAngle<false>(table, slopes, d, half)) allowed = radiusAt(half);
      // The first pixel within the allowed radius ends the row; all pixels left of it stay.
      if (!(distance > allowed)) break;
      row[j] = 0;
    }
  }
}

namespace {

// Shared body of the bottom cuts: each mask is turned, drawn, cut along the table and turned back,
// then both are feathered.
void bottomCut(TemplateBlenderImpl& b, std::vector<cv::Mat>& masks, int width, int height,
                      float angle, float shrink, const std::vector<cv::Vec2f>& pairs,
                      bool bandFromTable) {
  const CutTable table = makeTable(pairs, shrink, &angle);
  // kBottomAlt runs to 79 degrees and takes its band from the table; the other two end at 70
  // degrees, which is the fixed value in radians.
  const float band = bandFromTable ? static_cast<float>(table.pairs.back()[0] * kPi / 180.0)
                                   : 1.2217305f;
  const int half0 = b.imageWidths_[0] / 2;
  // When a lens half is not square, the row count follows the source aspect and the height
  // argument is not used: a half of 1000 x 1500 at width 500 gives 750 rows.
  const int rows = half0 != b.imageHeights_[0]
                       ? static_cast<int>(static_cast<float>(b.imageHeights_[0]) /
                                          static_cast<float>(half0) * static_cast<float>(width))
                       : height;
  startMasks(masks, rows, width);
  const float q = static_cast<float>(calcLensRadiusDouble(b.fovs_[0] * 0.5, b.lensTypes_[0]));
  const float scale = static_cast<float>(width) / static_cast<float>(half0);
  for (int k = 0; k < 2; ++k) {
    const float R = static_cast<float>(calcLensRadiusDouble(angle, b.lensTypes_[k])) *
                    b.circleRadius_[k] / q * scale;
    const int a = static_cast<int>(b.circleCenterY_[k]);
    const float cxk = k == 1 ? b.circleCenterX_[1] - static_cast<float>(half0) : b.circleCenterX_[0];
    // A counterclockwise turn sends (x, y) to (y, half width - x), so the turned centre is the old
    // row and the mirrored column.
    const int bb = static_cast<int>(static_cast<float>(half0) - cxk);
    // The mask is still all zero, so this only swaps its rows and columns to the turned shape.
    cv::rotate(masks[k], masks[k], cv::ROTATE_90_COUNTERCLOCKWISE);
    drawCircle(masks[k], a * scale, bb * scale, R);
    const float s = std::sin(band) * R;
    // The turned mask has width rows, which is why the band is clipped to width and not to height.
    b.cutRotatedFisheyeMask(masks[k], table.pairs, table.slopes, static_cast<float>(a),
                            static_cast<float>(bb), b.imageHeights_[0], k, angle,
                            static_cast<int>(std::max(0.0f, bb * scale - s)),
                            static_cast<int>(std::min(static_cast<float>(width), s + bb * scale)));
    // Must come after the cut; it restores the upright shape that callers get.
    cv::rotate(masks[k], masks[k], cv::ROTATE_90_CLOCKWISE);
  }
  for (cv::Mat& m : masks) feather(m, 0.24390244483947754);
}

}  // namespace

void TemplateBlenderImpl::calcBottomCutFisheyeMasksAlt(std::vector<cv::Mat>& masks, int width,
                                                       int height, float angle, float shrink) {
  bottomCut(*this, masks, width, height, angle, shrink, kBottomAlt, true);
}

void TemplateBlenderImpl::calcBottomCutFisheyeMasks(std::vector<cv::Mat>& masks, int width,
                                                    int height, float angle, float shrink,
                                                    bool narrowFront) {
  // The narrow table holds 91 degrees up to direction 18, where the other starts at 92 and reaches
  // 93.5; from 24 on they agree.
  bottomCut(*this, masks, width, height, angle, shrink, narrowFront ? kBottomNarrow : kBottom,
            false);
}

}  // namespace cvn::stitcher
