/*
 * Splits the belt into block rows once and then, per frame, turns a viewing window or a list of
 * seam displacements into the rectangles worth processing. For the view path, setSphereMap must
 * come before initBlocksFromRows, which converts each row centre into a direction on the sphere;
 * updateByView projects those directions. The motion path needs initBlocks, which fixes the centre
 * band but computes no directions. Both updates replace the same rectangle list, so getRects gives
 * the result of the latest one.
 */
#include "SeamlessBlender/BlenderBase/dynamic_belt_image.h"

#include <algorithm>
#include <cmath>

#include "ColorAdjustment/bilinear_sample.h"
#include "lens_offset/rotation.h"

namespace ulv::dynamic_stitcher {

void DynamicBeltImage::setSphereMap(const cv::Mat& map, int sphereWidth, int sphereHeight) {
  beltToSphereMap_ = map;
  sphereWidth_ = sphereWidth;
  sphereHeight_ = sphereHeight;
}

// Appends to both vectors, so callers pass them empty; the image size must be set first. The
// eighth column lies flush with the right edge because W / 7 may leave a remainder: W = 100 gives
// seven columns of 14 up to 98, then 86 to 100.
void DynamicBeltImage::makeDefaultBlocks(std::vector<Range>& rows, std::vector<Range>& cols) const {
  const int W = imageWidth_, H = imageHeight_;
  const int bw = W / 7;
  for (int k = 0; k < 7; ++k) cols.emplace_back(k * bw, (k + 1) * bw);
  cols.emplace_back(W - bw, W);
  // Rows overlap strongly. H = 610 gives a = 20, step = 10, e = 30 and off = 5, so the rows begin
  // 0 to 30, 5 to 35, 15 to 45; the last would be cut to 585 to 610 and is moved up to 580 to 610.
  const int a = (2 * H) / 61;
  const int step = a / 2;
  const int e = static_cast<int>(a * 1.5);
  const int off = (e - a) / 2;
  for (int i = 0; i < 60; ++i) {
    const int y0 = std::max(i * step - off, 0);
    const int y1 = std::min(y0 + e, H);
    if (i == 59 && y1 - y0 < e) {
      rows.emplace_back(H - e, H);
    } else {
      rows.emplace_back(y0, y1);
    }
  }
}

void DynamicBeltImage::initBlocksFromRows(const std::vector<Range>& rows, int width, int height) {
  imageWidth_ = width;
  imageHeight_ = height;
  bandX_ = 0;
  bandWidth_ = width;
  blockRows_.clear();
  if (rows.empty()) {
    std::vector<Range> scratch;
    makeDefaultBlocks(blockRows_, scratch);
  } else {
    blockRows_ = rows;
  }
  activeBlocks_.assign(blockRows_.size(), false);
  std::vector<cv::Point2f> centres;
  for (const Range& r : blockRows_)
    centres.emplace_back(static_cast<float>(imageWidth_) * 0.5f, static_cast<float>(r.first + r.second) * 0.5f);
  computeBlockDirections(centres, blockDirs_);
}

void DynamicBeltImage::initBlocks(const std::vector<Range>& rows, const std::vector<Range>& cols, int width,
                                  int height, Range band) {
  imageHeight_ = height;
  imageWidth_ = width;
  bandX_ = 0;
  bandWidth_ = width;
  blockRows_.clear();
  blockCols_.clear();
  if (rows.empty() || (cols.empty() && band.first >= band.second)) {
    makeDefaultBlocks(blockRows_, blockCols_);
  } else {
    blockRows_ = rows;
    blockCols_ = cols;
  }
  activeBlocks_.assign(blockRows_.size(), false);
  if (band.first < band.second) {
    bandX_ = band.first;
    bandWidth_ = band.second - band.first;
    return;
  }
  // Without an explicit band, it spans from the column holding c - s to the one holding c + s,
  // plus the margin. Width 600 with the default columns looks for 200 and 400, finds 170 to 255
  // and 340 to 425, and gives bandX_ = 168 and bandWidth_ = 259. Columns must run left to right,
  // as the width is computed from bandX_.
  const float c = static_cast<float>(width) * 0.5f, s = static_cast<float>(width) / 6.0f;
  for (const Range& col : blockCols_) {
    const float x0 = static_cast<float>(col.first), x1 = static_cast<float>(col.second);
    if (x0 <= c - s && c - s < x1) bandX_ = col.first - bandMargin_;
    if (x0 < c + s && c + s <= x1) {
      bandWidth_ = col.second + bandMargin_ - bandX_;
      break;
    }
  }
  // A band from columns that reach past the belt is kept inside it.
  bandX_ = std::max(bandX_, 0);
  bandWidth_ = std::min(bandWidth_, width - bandX_);
}

void DynamicBeltImage::computeBlockDirections(const std::vector<cv::Point2f>& centres,
                                              std::vector<cv::Vec3f>& dirs) const {
  dirs.clear();
  // Without a map the directions stay empty, and updateByView then yields no rectangles.
  if (beltToSphereMap_.empty() || imageWidth_ <= 0 || imageHeight_ <= 0) return;
  const float sx = static_cast<float>(beltToSphereMap_.cols) / static_cast<float>(imageWidth_);
  const float sy = static_cast<float>(beltToSphereMap_.rows) / static_cast<float>(imageHeight_);
  const bool direct = beltToSphereMap_.cols == imageWidth_ && beltToSphereMap_.rows == imageHeight_;
  constexpr float kTwoPi = 6.2831855f;
  for (const cv::Point2f& p : centres) {
    cv::Vec2f uv(0, 0);
    if (direct) {
      uv = beltToSphereMap_.at<cv::Vec2f>(std::min(static_cast<int>(p.y), imageHeight_ - 1),
                                          std::min(static_cast<int>(p.x), imageWidth_ - 1));
    } else {
      cvn::stitcher::bilinearSample32FC2Pixel(beltToSphereMap_, cv::Vec2f(p.x * sx, p.y * sy), uv, 2);
    }
    // Columns divide by the full width because longitude wraps round; rows divide by the height
    // minus one so that the last row is the pole. On a 2000 by 1001 sphere, position (500, 500)
    // gives theta = 3π/2 and phi = π/2, the direction (0, -1, 0).
    const float theta = kTwoPi - uv[0] * kTwoPi / static_cast<float>(sphereWidth_);
    const float phi = static_cast<float>(uv[1] * M_PI / (sphereHeight_ - 1));
    dirs.emplace_back(std::cos(theta) * std::sin(phi), std::sin(theta) * std::sin(phi), std::cos(phi));
  }
}

// Rotates the direction into the view frame and projects it so that the visible window is the unit
// square with its centre at 0.5. A vFov of zero or less reuses the horizontal focal length.
cv::Point2f DynamicBeltImage::projectToView(const cv::Vec3f& d, float rotZ, float rotY, float hFov, float vFov,
                                            float distance) {
  cv::Matx33f R = cv::Matx33f::eye();
  cvn::RotationMatrixZ(rotZ, R);
  cvn::RotationMatrixY(rotY, R);
  cvn::RotationMatrixX(-90.0f, R);
  cvn::RotationMatrixY(-90.0f, R);
  cv::Vec3f q = R.inv() * d;
  const double n = std::sqrt(static_cast<double>(q.dot(q)));
  if (n > 0) q *= static_cast<float>(1.0 / n);
  const double A = distance, B = A + 1;
  // The focal length places a direction half the field of view off the axis exactly on the border.
  // With distance 0 and 90 degrees it is 0.5, and a direction 45 degrees to the side lands at 0.5
  // + 0.5 = 1.
  auto focal = [&](float fov) {
    const double h = fov / 2.0 * M_PI / 180.0;
    return B * 0.5 / (B * std::sin(h) / (std::cos(h) + A));
  };
  const double fx = focal(hFov);
  const double fy = vFov > 0 ? focal(vFov) : fx;
  // Directions this far behind the viewer get a point outside the unit square, which updateByView
  // discards.
  if (q[2] < -A) return cv::Point2f(-2.0f, -2.0f);
  if (q[0] * q[0] + q[1] * q[1] > 0) {
    const double s = 1.0 / (std::sqrt(static_cast<double>(q[2] * q[2] + q[0] * q[0] + q[1] * q[1])) * A + q[2]);
    return cv::Point2f(static_cast<float>(s * fx * q[0] + 0.5), static_cast<float>(s * fy * q[1] + 0.5));
  }
  return cv::Point2f(0.5f, 0.5f);
}

void DynamicBeltImage::updateByView(float hFov, float vFov, float rotZ, float rotY, float distance) {
  activeBlocks_.assign(blockRows_.size(), false);
  rects_.clear();
  const int n = static_cast<int>(std::min(blockRows_.size(), blockDirs_.size()));
  for (int j = 0; j < n; ++j) {
    const cv::Point2f p = projectToView(blockDirs_[j], rotZ, rotY, hFov, vFov, distance);
    if (!(p.x > 0 && p.x < 1 && p.y > 0 && p.y < 1)) continue;
    activeBlocks_[j] = true;
    // Only block centres are tested, so the neighbours are switched on too, to cover blocks that
    // reach into the window while their centre lies outside.
    if (j > 0) activeBlocks_[j - 1] = true;
    if (j + 1 < static_cast<int>(activeBlocks_.size())) activeBlocks_[j + 1] = true;
  }
  int start = 0, end = 0;
  bool open = false;
  for (size_t j = 0; j < activeBlocks_.size(); ++j) {
    if (activeBlocks_[j]) {
      if (!open) start = blockRows_[j].first;
      open = true;
      end = blockRows_[j].second;
      continue;
    }
    if (open && end != start) rects_.emplace_back(0, start, imageWidth_, end - start);
    open = false;
    start = end = 0;
  }
  if (open && end != start) rects_.emplace_back(0, start, imageWidth_, end - start);
}

// Without blocks or values the whole belt is returned; with no row above the threshold, only the
// centre band. Otherwise the rectangles follow each other from top to bottom, full width around
// moving rows and band width between them.
void DynamicBeltImage::updateByMotion(const std::vector<cv::Vec2f>& values, float threshold) {
  const int W = imageWidth_, H = imageHeight_;
  rects_.clear();
  if (blockRows_.empty() || values.empty()) {
    rects_.emplace_back(0, 0, W, H);
    return;
  }
  if (threshold < 0) threshold = static_cast<float>(bandWidth_) * 0.5f;
  std::vector<Range> runs;
  int start = 0, end = 0;
  bool open = false;
  const size_t n = std::min(values.size(), blockRows_.size());
  for (size_t j = 0; j < n; ++j) {
    if (std::fabs(values[j][0]) > threshold) {
      if (!open) start = blockRows_[j].first;
      open = true;
      end = blockRows_[j].second;
      continue;
    }
    if (end > start) runs.emplace_back(start, end);
    open = false;
    start = end = 0;
  }
  if (end > start) runs.emplace_back(start, end);
  if (runs.empty()) {
    rects_.emplace_back(bandX_, 0, bandWidth_, H);
    return;
  }
  // Each run is widened by g rows above and below, the distance between the first two block
  // starts, or half a block height when there are at most two blocks.
  const int g = blockRows_.size() <= 2 ? (blockRows_[0].second - blockRows_[0].first) / 2
                                       : blockRows_[1].first - blockRows_[0].first;
  const int h = runs.front().first;
  if (h > 0 && h - g > 0) rects_.emplace_back(bandX_, 0, bandWidth_, h - g);
  for (size_t i = 0; i < runs.size(); ++i) {
    const int v = std::max(runs[i].first - g, 0);
    const int w = std::min(runs[i].second + g, H) - v;
    // Widened runs that overlap are merged. With H = 100, g = 10 and runs 30 to 50 and 60 to 70,
    // the first becomes 20 to 60; the second starts at 50 and stretches it to 20 to 80. The centre
    // band fills 0 to 20 and 80 to 100.
    if (!rects_.empty() && rects_.back().width == W && v < rects_.back().y + rects_.back().height) {
      rects_.back().height = v + w - rects_.back().y;
    } else if (!rects_.empty() || w > 0) {
      rects_.emplace_back(0, v, W, w);
    }
    if (!rects_.empty() && i + 1 < runs.size()) {
      const int c = rects_.back().y + rects_.back().height;
      const int gap = std::max(runs[i + 1].first - g, 0) - c;
      if (gap > 0) rects_.emplace_back(bandX_, c, bandWidth_, gap);
    }
  }
  const int c = rects_.back().y + rects_.back().height;
  if (H - c > 0) rects_.emplace_back(bandX_, c, bandWidth_, H - c);
}

}  // namespace ulv::dynamic_stitcher
