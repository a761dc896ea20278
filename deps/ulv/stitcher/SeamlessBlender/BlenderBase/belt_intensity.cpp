// Two per-frame refinements of the seam update: the darker belt brightened
// row band by row band so that both lenses match like with like, and the
// choice of the template blender's second alpha pair when the seam flow
// near the edge of the blend transition moves past fixed limits.
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "ColorAdjustment/bilinear_sample.h"
#include "ColorAdjustment/parallel_rows.h"
#include "SeamlessBlender/BlenderBase/seamless_blender_impl.h"
#include "llog/llog.h"

namespace cvn::stitcher {

// Gives each row r of the shrunken belt the rectangles that calcRectMeanVal averages for it: the
// rows from r - 4 up to r + 4, cut to the columns the mask leaves open in all of them and to the
// middle two thirds of the width. Each task writes only grids[r], so the rows need no lock.
void SeamlessBlenderImpl::buildIntensityGrids(const cv::Mat& mask,
                                              std::vector<std::vector<cv::Rect>>& grids) const {
  const float s = intensityGridScale_;
  const int sw = static_cast<int>(static_cast<float>(mapROI_.width) * s);
  const int sh = static_cast<int>(static_cast<float>(beltHeight_) * s);
  grids.assign(std::max(sh, 0), {});
  if (sw <= 0 || sh <= 0) return;
  std::vector<std::pair<int, int>> bounds(sh, {0, sw});
  if (!mask.empty()) {
    cv::Mat small;
    cv::resize(mask, small, cv::Size(sw, sh), 0, 0, cv::INTER_LINEAR);
    for (int r = 0; r < sh; ++r) {
      const uchar* p = small.ptr<uchar>(r);
      int left = -1, right = -1;
      for (int c = 0; c < sw; ++c) {
        if (!p[c]) continue;
        if (left < 0) left = c;
        right = c;
      }
      // A row without mask pixels gets an empty span at the centre. Any window holding that row
      // then shrinks to width 0, which calcRectMeanVal skips.
      bounds[r] = left < 0 ? std::make_pair(sw / 2, sw / 2) : std::make_pair(left, right);
    }
  }
  parallelRows(0, sh, [&](int r) {
    std::vector<std::pair<int, int>> pieces;
    // The window wraps from one end of the belt to the other. With sh = 20, row 1 takes rows 17 to
    // 19 and 0 to 4, and row 18 takes rows 0 to 1 and 14 to 19.
    if (r - 4 < 0) {
      pieces.emplace_back(r - 4 + sh, sh);
    } else if (r + 4 > sh) {
      pieces.emplace_back(0, r + 4 - sh);
    }
    pieces.emplace_back(std::max(r - 4, 0), std::min(r + 4, sh));
    for (const auto& [a, b] : pieces) {
      int lo = 0, hi = sw;
      for (int k = std::max(a, 0); k < b && k < sh; ++k) {
        lo = std::max(lo, bounds[k].first);
        hi = std::min(hi, bounds[k].second);
      }
      if (hi < lo) lo = hi = sw / 2;
      const int x = std::max(sw / 2 - sw / 3, lo);
      grids[r].emplace_back(x, a, std::min(hi, sw / 2 + sw / 3) - x, b - a);
    }
  });
}

// Averages only the middle half of the sorted grey values, so a few very bright or dark pixels do
// not move the result. Four pixels of 10 and four of 20 give lo = 2 and hi = 6; each value keeps a
// weight of 2 and the mean is 15. An image that is not 8-bit with one channel, or rectangles that
// all fail the range test, give 0.
float SeamlessBlenderImpl::calcRectMeanVal(const cv::Mat& image, const std::vector<cv::Rect>& rects) {
  if (image.channels() != 1 || image.depth() != CV_8U) return 0.0f;
  std::vector<int64_t> histogram(256, 0);
  int64_t area = 0;
  const cv::Rect whole(0, 0, image.cols, image.rows);
  for (const cv::Rect& r : rects) {
    if (r.area() <= 0 || (r & whole) != r) {
      LLOG(VERBOSE) << "rect is out of range: rects[i].area=" << r.area() << ", rects: " << r.x << " "
                    << r.y << " " << r.width << " " << r.height;
      continue;
    }
    for (int y = r.y; y < r.y + r.height; ++y) {
      const uchar* p = image.ptr<uchar>(y);
      for (int x = r.x; x < r.x + r.width; ++x) ++histogram[p[x]];
    }
    area += r.area();
  }
  if (area == 0) return 0.0f;
  const int64_t lo = static_cast<int64_t>(static_cast<double>(area) * 0.25);
  const int64_t hi = static_cast<int64_t>(static_cast<double>(area) * 0.75);
  int64_t cum = 0, total = 0;
  float sum = 0.0f;
  for (int j = 0; j < 256; ++j) {
    cum += histogram[j];
    int64_t weight = 0;
    if (cum < lo) {
      weight = 0;
    } else if (cum <= hi) {
      weight = cum - total - lo;
    } else if (hi >= cum - histogram[j]) {
      // The bin that crosses hi gets only the weight still missing up to hi - lo; bins after it
      // get 0.
      weight = hi - total - lo;
    }
    sum += static_cast<float>(weight * j);
    total += weight;
  }
  return total > 0 ? sum / static_cast<float>(total) : sum;
}

// Changes one of the two belts in place. The belts need one channel, and the grids must have been
// built for the same shrunken height, otherwise both belts stay as they are.
void SeamlessBlenderImpl::adjustIntensityOfInputImage(cv::Mat& belt0, cv::Mat& belt1,
                                                      const std::vector<std::vector<cv::Rect>>& grids) const {
  const float s = intensityGridScale_;
  const int sh = static_cast<int>(static_cast<float>(belt0.rows) * s);
  if (static_cast<int>(grids.size()) != sh) {
    LLOG(VERBOSE) << "grids.size() != small_h, grids.size()=" << grids.size() << ", small_h=" << sh;
    return;
  }
  const int sw = static_cast<int>(static_cast<float>(belt0.cols) * s);
  if (sw <= 0 || sh <= 0) return;
  cv::Mat small0, small1;
  cv::resize(belt0, small0, cv::Size(sw, sh), 0, 0, cv::INTER_LINEAR);
  cv::resize(belt1, small1, cv::Size(sw, sh), 0, 0, cv::INTER_LINEAR);
  std::vector<float> d(sh, 1.0f);
  parallelRows(0, sh, [&](int r) { d[r] = calcRectMeanVal(small0, grids[r]) - calcRectMeanVal(small1, grids[r]); });
  float total = 0;
  for (float v : d) total += v;
  const float mean = total / static_cast<float>(d.size());
  cv::Mat corr(small0.size(), CV_32FC1, cv::Scalar(1.0f));
  // The sign of the mean picks one belt for all rows, but each row keeps its own difference: d =
  // {10, -2} has mean 4, so belt1 gains 10 in the first row and loses 2 in the second.
  for (int r = 0; r < sh; ++r) corr.row(r).setTo(mean > 0 ? d[r] : -d[r]);
  cv::Mat& target = mean > 0 ? belt1 : belt0;
  cv::Mat up, f;
  cv::resize(corr, up, target.size(), 0, 0, cv::INTER_LINEAR);
  target.convertTo(f, CV_32F);
  f += up;
  // The sum is made in float because a correction can be negative or fractional; this conversion
  // rounds it and clamps it to 0 to 255.
  f.convertTo(target, CV_8U);
}

// Finds the rightmost column of a belt row where the left template alpha exceeds t. If there is
// none, both columns stay -1, which checkAlphaIndex refuses, and scale is not written.
void SeamlessBlenderImpl::prepareAlphaCheck(int row, int& column, int& columnFromRight,
                                            float& scale) const {
  const float t = seamMode_ == 5 ? 0.05f : 0.01f;
  column = columnFromRight = -1;
  const cv::Mat& map = sphere2LineMaps_[0];
  if (map.empty() || row < 0 || row >= map.rows || leftTemplateAlpha_.empty()) return;
  const int n = map.cols;
  const cv::Vec2f* positions = map.ptr<cv::Vec2f>(row);
  for (int c = n - 1; c >= 0; --c) {
    cv::Vec<float, 1> a(0.0f);
    bilinearSample32FC1Pixel(leftTemplateAlpha_, positions[c], a, 1);
    if (!(a[0] > t)) continue;
    column = c;
    columnFromRight = n - c;
    cv::Vec<float, 1> blend(0.0f);
    bilinearSample32FC1Pixel(leftAlpha_, positions[c], blend, 1);
    scale = 1.0f - blend[0];
    return;
  }
}

// Divides the distance from each column to its limit by the scale and reports true at the first
// row whose horizontal flow passes it. With limit B at 20, column from right 30 and scale 0.5, a
// is -20, so a flow of -21 in flows_[0] triggers.
bool SeamlessBlenderImpl::checkAlphaIndex() const {
  if (alphaCheckRowBegin_ < 0 || alphaCheckColumn_ < 0 || alphaCheckColumnFromRight_ < 0 ||
      alphaCheckRowBegin_ >= alphaCheckRowEnd_)
    return false;
  const float a = static_cast<float>(alphaCheckLimitB_ - alphaCheckColumnFromRight_) / alphaCheckScale_;
  const float b = static_cast<float>(alphaCheckLimitA_ - alphaCheckColumn_) / alphaCheckScale_;
  // Rows and columns come from the belt geometry: the flows must hold them.
  const int end = std::min({alphaCheckRowEnd_, flows_[0].rows, flows_[1].rows});
  if (alphaCheckColumnFromRight_ >= flows_[0].cols || alphaCheckColumn_ >= flows_[1].cols) return false;
  for (int i = alphaCheckRowBegin_; i < end; ++i) {
    if (a > flows_[0].at<cv::Vec2f>(i, alphaCheckColumnFromRight_)[0] ||
        flows_[1].at<cv::Vec2f>(i, alphaCheckColumn_)[0] > b)
      return true;
  }
  return false;
}

}  // namespace cvn::stitcher
