// Set-up of the dynamic stitcher: block and search rectangles from the valid
// regions of the two belts, per-row state, configuration and reset.
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "DynamicStitcher/dynamic_stitcher.h"

namespace cvn {

using dynamic_stitcher::BlockMatcher;

// The steps build on one another: block sizes, valid regions, block rectangles, search rectangles,
// row state, then the matchers that receive them. Unusable sizes end it early with false,
// disabled_ set and no block rows.
bool DynamicSticher::init(const cv::Mat& leftBeltMap, const cv::Mat& rightBeltMap, int disabled,
                          int fullSearchInterval, const std::string& name, bool wholeBlocksOnly,
                          bool keepSlowSegments, bool checkStability, bool blurInput,
                          int beltWidth, int beltHeight, int bigBeltWidth, int bigBeltHeight,
                          int blockRows, int blockCols, float degPerPixel) {
  beltWidth_ = beltWidth;
  beltHeight_ = beltHeight;
  bigBeltWidth_ = bigBeltWidth;
  bigBeltHeight_ = bigBeltHeight;
  blockRows_ = blockRows;
  blockCols_ = blockCols;
  // Sizes come from the lens offset: a belt that cannot hold the blocks and
  // their search windows disables the stitcher rather than being read past.
  const bool sizesUsable = blockCols > 0 && blockRows > 0 && beltWidth >= blockCols &&
                           beltHeight > 0 && std::isfinite(degPerPixel) && degPerPixel > 0 &&
                           (leftBeltMap.empty() || leftBeltMap.size() == cv::Size(beltWidth, beltHeight)) &&
                           (rightBeltMap.empty() || rightBeltMap.size() == cv::Size(beltWidth, beltHeight));
  blockWidth_ = sizesUsable ? beltWidth / blockCols : 0;
  // Blocks overlap by half, so blockRows rows span (blockRows + 1) half blocks. A belt 480 high
  // with 15 rows gives blocks of 2 * 480 / 16 = 60, a step of 30 and a search height of 90; the
  // last row starts at 420 and ends at 480.
  blockHeight_ = sizesUsable ? (2 * beltHeight) / (blockRows + 1) : 0;
  blockStep_ = blockHeight_ / 2;
  searchWidth_ = beltWidth;
  searchHeight_ = static_cast<int>(blockHeight_ * 1.5);
  // Integer division can leave a step of 0 when there are too many rows for the height.
  // buildSearchRects also relies on the search height fitting the belt when it moves the last row
  // up.
  if (!sizesUsable || blockStep_ <= 0 || searchHeight_ > beltHeight || searchWidth_ <= blockWidth_) {
    // With no block rows, loops over the rows do nothing.
    blockRows_ = 0;
    disabled_ = 1;
    return false;
  }
  disabled_ = disabled;
  fullSearchInterval_ = fullSearchInterval > 0 ? fullSearchInterval : 20;
  wholeBlocksOnly_ = wholeBlocksOnly;
  keepSlowSegments_ = keepSlowSegments;
  checkStability_ = checkStability;
  blurInput_ = blurInput;
  degPerPixel_ = degPerPixel;
  // An angle turned into pixels: at 0.1 degrees per pixel it is 3.7 * 1.414, about 5.23.
  minMotion_ = 0.37f / degPerPixel * 1.414f;

  if (!leftBeltMap.empty()) {
    validRegionsFromMaps(leftBeltMap, rightBeltMap);
  } else {
    validRegionsFromMasks();
  }
  buildBlockRects();
  buildSearchRects();
  resizeRowState();
  // A negative maxDx_ means that no limit was given; 1.111 degrees are used, 11.11 pixels at 0.1
  // degrees per pixel.
  if (maxDx_ < 0) maxDx_ = 1.111f / degPerPixel_;

  auto small = std::make_shared<BlockMatcher>();
  small->setRects(blockRects_, searchRects_);
  small->init(beltWidth_, beltHeight_, blockRows_, blockCols_, minMotion_, maxDx_, degPerPixel_,
              false, {}, {});
  matchers_.assign(1, small);

  twoScale_ = false;
  if (bigBeltWidth > 0 && bigBeltHeight > 0) {
    // The division is between integers, so the factor is whole: 1000 over 400 gives 2. A big belt
    // smaller than the normal one gives 0 and gets no second matcher.
    const float sx = static_cast<float>(bigBeltWidth / beltWidth);
    const float sy = static_cast<float>(bigBeltHeight / beltHeight);
    if (sx >= 1 && sy >= 1) {
      twoScale_ = true;
      // The rectangles are taken by value, which leaves those of the normal belt as they are.
      auto scale = [&](std::vector<std::vector<cv::Rect>> rects) {
        for (auto& row : rects) {
          for (cv::Rect& r : row) {
            r = cv::Rect(static_cast<int>(r.x * sx), static_cast<int>(r.y * sy),
                         static_cast<int>(r.width * sx), static_cast<int>(r.height * sy));
          }
        }
        return rects;
      };
      auto big = std::make_shared<BlockMatcher>();
      big->setRects(scale(blockRects_), scale(searchRects_));
      // Pixel limits grow by the factor while degrees per pixel shrink by it, so both matchers
      // work to the same angles.
      big->init(bigBeltWidth, bigBeltHeight, blockRows_, blockCols_, minMotion_ * sy, maxDx_ * sy,
                degPerPixel_ / sy, false, {}, {});
      matchers_.push_back(big);
    }
  }
  name_ = name;
  return true;
}

// Turns edges measured per line at reduced size into one rectangle per block row, using the
// tightest edge among the lines the block covers. With halfWidth 200 and a belt of 400, a smallest
// left edge of 150 gives a width of 301, and a largest right start of 20 gives x = 40. rightStart
// must be at least as long as leftEdge.
void DynamicSticher::validRegionsFromEdges(const std::vector<int>& leftEdge,
                                           const std::vector<int>& rightStart, int halfWidth) {
  const float f = static_cast<float>(halfWidth) / static_cast<float>(beltWidth_);
  leftValid_.assign(blockRows_, cv::Rect());
  rightValid_.assign(blockRows_, cv::Rect());
  const int halfRows = static_cast<int>(leftEdge.size());
  for (int i = 0; i < blockRows_; ++i) {
    const int top = i * blockStep_;
    const int h0 = std::max(static_cast<int>(top * f), 0);
    const int h1 = std::min(static_cast<int>((top + blockHeight_) * f), halfRows);
    // These starting values leave the full belt width to a row that covers no line.
    int m = halfWidth, mx = 0;
    for (int h = h0; h < h1; ++h) {
      m = std::min(m, leftEdge[h]);
      mx = std::max(mx, rightStart[h]);
    }
    const int leftWidth = std::min(static_cast<int>(m / f) + 1, beltWidth_);
    const int rightX = std::min(static_cast<int>(mx / f), beltWidth_);
    leftValid_[i] = cv::Rect(0, top, leftWidth, blockHeight_);
    rightValid_[i] = cv::Rect(rightX, top, beltWidth_ - rightX, blockHeight_);
  }
}

void DynamicSticher::validRegionsWholeRows() {
  leftValid_.assign(blockRows_, cv::Rect());
  rightValid_.assign(blockRows_, cv::Rect());
  for (int i = 0; i < blockRows_; ++i) {
    leftValid_[i] = rightValid_[i] = cv::Rect(0, i * blockStep_, beltWidth_, blockHeight_);
  }
}

void DynamicSticher::validRegionsFromMaps(const cv::Mat& leftMap, const cv::Mat& rightMap) {
  if (rightMap.empty()) {
    validRegionsWholeRows();
  } else {
    validRegionsFromMapEdges(leftMap, rightMap);
  }
  // Lens type 33: the rows that meet the lens band keep clear of its width
  // on both sides, whichever way their regions were found.
  const int w = lensBand_.width;
  // Without a band there is nothing to keep clear of.
  if (lensType_ != 33 || w == 0) return;
  for (int i = 0; i < blockRows_; ++i) {
    const int top = i * blockStep_;
    // Rows that merely touch the band's upper or lower border do not meet it.
    if (top >= lensBand_.y + lensBand_.height || top + blockHeight_ <= lensBand_.y) continue;
    cv::Rect& lv = leftValid_[i];
    // With a belt of 400 and a band width of 30, the left region ends at column 370 at the latest
    // and the right one starts at 30 or later. Widths are held at 0 when nothing remains.
    lv.width = std::max(std::min(lv.x + lv.width, beltWidth_ - w) - lv.x, 0);
    cv::Rect& rv = rightValid_[i];
    rv.x = std::max(rv.x, w);
    rv.width = std::max(beltWidth_ - rv.x, 0);
  }
}

void DynamicSticher::validRegionsFromMapEdges(const cv::Mat& leftMap, const cv::Mat& rightMap) {
  cv::Mat l, r;
  cv::resize(leftMap, l, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
  cv::resize(rightMap, r, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
  // Map entries are treated as normalised coordinates; values at 0 or within 0.001 of 1 count as
  // outside the image.
  auto inside = [](const cv::Vec2f& v) {
    return v[0] > 1e-8f && v[0] < 1 - 0.001f && v[1] > 1e-8f && v[1] < 1 - 0.001f;
  };
  // A jump between neighbouring columns marks a seam in the map or a blend of valid and invalid
  // entries, so such a column cannot serve as an edge.
  auto near = [](const cv::Vec2f& a, const cv::Vec2f& b) {
    return std::fabs(a[0] - b[0]) < 0.1f && std::fabs(a[1] - b[1]) < 0.1f;
  };
  // A line without a usable column keeps 0, which narrows the left region of the blocks covering
  // it to a single pixel.
  std::vector<int> leftEdge(l.rows, 0), rightStart(r.rows, 0);
  for (int y = 0; y < l.rows; ++y) {
    const cv::Vec2f* p = l.ptr<cv::Vec2f>(y);
    for (int c = l.cols - 1; c >= 2; --c) {
      if (near(p[c], p[c - 1]) && inside(p[c])) {
        leftEdge[y] = c;
        break;
      }
    }
  }
  for (int y = 0; y < r.rows; ++y) {
    const cv::Vec2f* p = r.ptr<cv::Vec2f>(y);
    for (int c = 0; c + 1 < r.cols; ++c) {
      if (near(p[c], p[c + 1]) && inside(p[c])) {
        rightStart[y] = c;
        break;
      }
    }
  }
  validRegionsFromEdges(leftEdge, rightStart, l.cols);
}

// Without both masks, whole rows are used. Otherwise the edges are found as with the maps, except
// that a mask value of 0 marks a usable pixel.
void DynamicSticher::validRegionsFromMasks() {
  if (leftValidMask_.empty() || rightValidMask_.empty()) {
    validRegionsWholeRows();
    return;
  }
  cv::Mat l, r;
  cv::resize(leftValidMask_, l, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
  cv::resize(rightValidMask_, r, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
  std::vector<int> leftEdge(l.rows, 0), rightStart(std::min(l.rows, r.rows), 0);
  // Both lists are cut to the shorter mask, so that every line read exists in both.
  leftEdge.resize(rightStart.size());
  for (int y = 0; y < static_cast<int>(leftEdge.size()); ++y) {
    const uchar* p = l.ptr<uchar>(y);
    for (int c = l.cols - 1; c >= 0; --c) {
      if (p[c] == 0) {
        leftEdge[y] = c;
        break;
      }
    }
    const uchar* q = r.ptr<uchar>(y);
    for (int c = 0; c < r.cols; ++c) {
      if (q[c] == 0) {
        rightStart[y] = c;
        break;
      }
    }
  }
  validRegionsFromEdges(leftEdge, rightStart, l.cols);
}

void DynamicSticher::buildBlockRects() {
  blockRects_.assign(blockRows_, {});
  for (int i = 0; i < blockRows_; ++i) {
    const int top = i * blockStep_;
    const int r = leftValid_[i].x + leftValid_[i].width;
    for (int j = 0; j < blockCols_; ++j) {
      // With whole blocks the block must end inside the valid region, otherwise it need only start
      // there. For blocks of 100 and a region of 250, the first rule gives two blocks and the
      // second three.
      const bool fits = wholeBlocksOnly_ ? (j + 1) * blockWidth_ <= r : j * blockWidth_ <= r;
      if (fits) blockRects_[i].emplace_back(j * blockWidth_, top, blockWidth_, blockHeight_);
    }
    // The extra block is aligned to the belt's right end and added where the valid region comes
    // within three pixels of it.
    if (edgeBlock_ && beltWidth_ - r < 3)
      blockRects_[i].emplace_back(beltWidth_ - blockWidth_, top, blockWidth_, blockHeight_);
  }
  // The column count has to grow before resizeRowState and the matchers use it, or their per-block
  // tables would lack the extra column.
  if (edgeBlock_) ++blockCols_;
}

void DynamicSticher::buildSearchRects() {
  searchRects_.assign(blockRows_, {});
  for (int i = 0; i < blockRows_; ++i) {
    for (const cv::Rect& b : blockRects_[i]) {
      const int x0 = std::max(0, rightValid_[i].x);
      const int width = std::min(beltWidth_, x0 + searchWidth_) - x0;
      // The window is centred on the block vertically and then cut at the belt: a block of 60 at y
      // = 0 with a search height of 90 starts at -15 and keeps 75 lines.
      const int top = b.y - (searchHeight_ - blockHeight_) / 2;
      const int y0 = std::max(0, top);
      cv::Rect s(x0, y0, width, std::min(beltHeight_, top + searchHeight_) - y0);
      // An empty rectangle is still stored, so that searchRects_ and blockRects_ keep matching
      // indices.
      if (s.width <= 0 || s.height <= 0) s = cv::Rect();
      // The last row is moved up instead of cut: on a belt 480 high its window becomes 390..480,
      // the full 90 lines.
      if (i == blockRows_ - 1 && s.height < searchHeight_ && s.width > 0) {
        s.y = beltHeight_ - searchHeight_;
        s.height = searchHeight_;
      }
      searchRects_[i].push_back(s);
    }
  }
}

// Needs the final blockCols_, hence its place after buildBlockRects. Limits of -1 mean not set, so
// row limits given before init are lost.
void DynamicSticher::resizeRowState() {
  invalidRows_.assign(blockRows_, false);
  prevInvalidRows_.assign(blockRows_, false);
  stableRows_.assign(blockRows_, false);
  tracks_.assign(blockRows_, {});
  history_.assign(blockRows_, {});
  candidates_.assign(blockRows_, {});
  chosen_.assign(blockRows_, {});
  rowFlow_.assign(blockRows_, Flow(0, 0));
  prevRowFlow_.assign(blockRows_, Flow(0, 0));
  blockEnable_.assign(blockRows_, std::vector<bool>(blockCols_, true));
  rowMaxSlope_.assign(blockRows_, -1.0f);
  rowMaxMotion_.assign(blockRows_, -1.0f);
  textureCounts_.assign(blockRows_, std::vector<float>(blockCols_, 0.0f));
  rowTextureDensity_.assign(blockRows_, 0.0f);
  rowState_.assign(blockRows_, -1);
}

void DynamicSticher::setExcludedRanges(const std::vector<RowRange>& ranges) {
  // Ranges add up over calls and are kept even when the block size is not yet known.
  excludedRanges_.insert(excludedRanges_.end(), ranges.begin(), ranges.end());
  if (blockStep_ <= 0) return;
  for (const RowRange& r : ranges) {
    // A row is excluded when its centre lies in the range. For blocks of 60 with a step of 30, the
    // range 100..200 gives rows 3 to 5, with centres 120, 150 and 180. Overlapping ranges may list
    // a row twice.
    const int k0 = std::max(0, static_cast<int>(std::ceil((r.first - blockHeight_ * 0.5) / blockStep_)));
    const int k1 = std::min(blockRows_, static_cast<int>(std::floor((r.second - blockHeight_ * 0.5) / blockStep_)) + 1);
    for (int k = k0; k < k1; ++k) excludedRows_.push_back(k);
  }
}

void DynamicSticher::handRowLimitsToMatchers() {
  for (auto& m : matchers_) {
    m->setRowMaxSlope(rowMaxSlope_);
    m->setRowMaxMotion(rowMaxMotion_);
  }
}

// Rows outside the table are ignored, and rows not named keep their limit. The table gets its size
// in init, so calls before that have no effect.
void DynamicSticher::setRowMaxSlope(const std::vector<std::pair<float, float>>& rows) {
  for (const auto& p : rows) {
    const int r = static_cast<int>(p.first);
    if (r >= 0 && r < static_cast<int>(rowMaxSlope_.size())) rowMaxSlope_[r] = p.second;
  }
  handRowLimitsToMatchers();
}

void DynamicSticher::setRowMaxMotion(const std::vector<std::pair<float, float>>& rows) {
  for (const auto& p : rows) {
    const int r = static_cast<int>(p.first);
    if (r >= 0 && r < static_cast<int>(rowMaxMotion_.size())) rowMaxMotion_[r] = p.second;
  }
  handRowLimitsToMatchers();
}

// Fills in rows that still have no limit; those set through setRowMaxMotion stay. After a default
// of 0 or more, a second call finds no negative entries and changes no row.
void DynamicSticher::setDefaultRowMaxMotion(float motion) {
  defaultRowMaxMotion_ = motion;
  for (float& v : rowMaxMotion_) {
    if (v < 0) v = motion;
  }
  handRowLimitsToMatchers();
}

void DynamicSticher::rebuildBlockEnable() {
  blockEnable_.assign(blockRows_, std::vector<bool>(blockCols_, true));
}

// The list replaces the previous one: every block is enabled first, so a block missing from the
// new list works again.
void DynamicSticher::setDisabledBlocks(const std::vector<std::pair<int, int>>& blocks) {
  disabledBlocks_ = blocks;
  rebuildBlockEnable();
  for (const auto& b : blocks) {
    if (b.first >= 0 && b.first < blockRows_ && b.second >= 0 && b.second < blockCols_)
      blockEnable_[b.first][b.second] = false;
  }
  for (auto& m : matchers_) m->setBlockEnable(blockEnable_);
}

// Forgets what was learned from earlier frames but keeps the configuration: rectangles, row
// limits, disabled blocks and matchers stay as they are.
void DynamicSticher::reset() {
  frameCount_ = 0;
  coarseFlow_ = cv::Mat::zeros(leftFlow_.rows / 10, leftFlow_.cols / 10, CV_32FC2);
  candidates_.assign(blockRows_, {});
  chosen_.assign(blockRows_, {});
  invalidRows_.assign(blockRows_, false);
  prevInvalidRows_.assign(blockRows_, false);
  stableRows_.assign(blockRows_, false);
  tracks_.assign(blockRows_, {});
  history_.assign(blockRows_, {});
  rowFlow_.assign(blockRows_, Flow(0, 0));
  prevRowFlow_.assign(blockRows_, Flow(0, 0));
}

void DynamicSticher::checkFlowOverflow() {
  const int w = lensBand_.width;
  // Without a band or guard columns the previous value of flowOverflow_ stands; past this point it
  // starts again from 0.
  if (w == 0 || guardLeftColumn_ == -1 || guardRightColumn_ == -1) return;
  flowOverflow_ = 0;
  if (leftFlow_.empty() || rightFlow_.empty() || guardLeftColumn_ < 0 ||
      guardLeftColumn_ >= leftFlow_.cols || guardRightColumn_ < 0 ||
      guardRightColumn_ >= rightFlow_.cols)
    return;
  const int y0 = std::max(lensBand_.y, 0);
  const int y1 = std::min(lensBand_.y + lensBand_.height, std::min(leftFlow_.rows, rightFlow_.rows));
  for (int y = y0; y < y1; ++y) {
    // The bounds are the distances from the guard columns to the band's borders, in units of
    // guardScale_. With w = 30, a left guard at 50 and a scale of 2, the bound is -10, and a left
    // flow below it sets the flag. On a belt of 400 a right guard at 340 gives 15, and a right
    // flow above it does the same.
    const float lo = static_cast<float>(w - guardLeftColumn_) / guardScale_;
    const float hi = static_cast<float>((beltWidth_ - w) - guardRightColumn_) / guardScale_;
    if (lo > leftFlow_.at<cv::Vec2f>(y, guardLeftColumn_)[0] ||
        hi < rightFlow_.at<cv::Vec2f>(y, guardRightColumn_)[0]) {
      // One line over the bound is enough, so the remaining lines are not read.
      flowOverflow_ = 1;
      return;
    }
  }
}

}  // namespace cvn
