/*
 * Finds displacements between two belt images in a coarse and a fine stage. The coarse stage
 * correlates a row's blocks with one strip of the right image, joins neighbours whose surfaces
 * confirm a seed's displacement, and ranks the groups that pass the slope and motion limits. The
 * fine stage searches a small margin around the first candidate handed in for a row. Both need
 * init first, which creates the matchers, and the coarse one also needs texture counts, because a
 * block without a count is skipped.
 */
#include "DynamicStitcher/block_matcher.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>
#include <tbb/task_group.h>

#include "DynamicStitcher/block_join.h"

namespace cvn::dynamic_stitcher {
namespace {

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
int nearest(float v) { return static_cast<int>(std::nearbyint(v)); }

cv::Rect clipTo(const cv::Rect& r, int width, int height) {
  const cv::Rect c = r & cv::Rect(0, 0, width, height);
  return c.area() > 0 ? c : cv::Rect();
}

float cosine(float ax, float ay, float bx, float by) {
  const float la = std::sqrt(ax * ax + ay * ay), lb = std::sqrt(bx * bx + by * by);
  // A vector of almost no length has no direction; the fixed 0.8 stands in for its cosine and
  // avoids a division by zero.
  if (la <= 1e-8f || lb <= 1e-8f) return 0.8f;
  return (ax * bx + ay * by) / (la * lb);
}

}  // namespace

// The + 1 makes taskCount_ chunks cover more than n, so no item is left over. With 6 tasks, 13
// items give chunks of 3: four full ones, one with the last item, and a task with nothing to do.
// Each t runs at most once per call, so it can serve as the index of a matcher.
template <typename Body>
void BlockMatcher::runChunks(int n, Body body) {
  const int chunk = n / taskCount_ + 1;
  tbb::task_group group;
  for (int t = 0; t < taskCount_; ++t) {
    const int first = t * chunk, end = std::min(n, (t + 1) * chunk);
    if (first >= end) continue;
    // The bounds are captured by value because the loop moves on; body is captured by reference,
    // which holds because group.wait() returns before body goes out of scope.
    group.run([=, &body] { body(t, first, end); });
  }
  group.wait();
}

// Call before init, which takes the block size from these rectangles. If either list does not have
// one entry per block row, init builds its own layout instead.
void BlockMatcher::setRects(const std::vector<std::vector<cv::Rect>>& blockRects,
                            const std::vector<std::vector<cv::Rect>>& searchRects) {
  blockRects_ = blockRects;
  searchRects_ = searchRects;
}

void BlockMatcher::init(int imageWidth, int imageHeight, int blockRows, int blockCols,
                        float minMotion, float maxDx, float degPerPixel, bool wholeBlocksOnly,
                        const std::vector<cv::Rect>& rowRegions,
                        const std::vector<cv::Rect>& rowSearchStarts) {
  imageWidth_ = imageWidth;
  imageHeight_ = imageHeight;
  blockRows_ = blockRows;
  blockCols_ = blockCols;
  minMotion_ = minMotion;
  maxDx_ = maxDx;
  const bool rectsSet = static_cast<int>(blockRects_.size()) == blockRows_ &&
                        static_cast<int>(searchRects_.size()) == blockRows_;
  if (rectsSet) {
    // One block size serves all rows, taken from the first block of the first row that has any.
    for (const auto& row : blockRects_) {
      if (row.empty()) continue;
      blockWidth_ = row[0].width;
      blockHeight_ = row[0].height;
      break;
    }
  } else {
    blockWidth_ = imageWidth / blockCols;
    // Rows overlap by half a block. An image height of 1080 with 60 rows gives blocks 35 high at a
    // step of 17, so the last one starts at 1003 and ends at 1038.
    blockHeight_ = 2 * imageHeight / (blockRows + 1);
  }
  blockStep_ = blockHeight_ / 2;
  searchWidth_ = imageWidth;
  searchHeight_ = static_cast<int>(blockHeight_ * 1.5);
  if (!rectsSet) buildRects(wholeBlocksOnly, rowRegions, rowSearchStarts);
  // These tables are sized after buildRects because it can add a column to blockCols_. resize
  // keeps rows that a setter filled earlier and only adds missing ones.
  blockEnable_.resize(blockRows_, std::vector<bool>(blockCols_, true));
  // A negative limit means none: groupRow applies a row limit only when it is at least 0.
  rowMaxSlope_.resize(blockRows_, -1.0f);
  rowMaxMotion_.resize(blockRows_, -1.0f);
  blockMatches_.resize(blockRows_, std::vector<BlockMatch>(blockCols_));
  candidates_.resize(blockRows_);
  degPerPixel_ = degPerPixel;
  for (int t = 0; t < taskCount_; ++t) matchers_.push_back(std::make_shared<myMatchTemplate>());
  minTexture_ = 5.0f;
}

void BlockMatcher::buildRects(bool wholeBlocksOnly, const std::vector<cv::Rect>& rowRegions,
                              const std::vector<cv::Rect>& rowSearchStarts) {
  blockRects_.assign(blockRows_, {});
  searchRects_.assign(blockRows_, {});
  const int rows = std::min<int>(blockRows_, static_cast<int>(std::min(rowRegions.size(), rowSearchStarts.size())));
  for (int i = 0; i < rows; ++i) {
    const int e = rowRegions[i].x + rowRegions[i].width;
    for (int j = 0; j < blockCols_; ++j) {
      // With blocks 100 wide and a region ending at 250, whole blocks give columns 0 and 1;
      // otherwise column 2 is added, as it starts inside the region.
      const bool fits = wholeBlocksOnly ? e >= (j + 1) * blockWidth_ : e >= j * blockWidth_;
      if (fits) blockRects_[i].emplace_back(j * blockWidth_, i * blockStep_, blockWidth_, blockHeight_);
    }
    // Equal columns can leave a remainder at the right border: 60 / 7 gives blocks of 8 that end
    // at 56. A region reaching to within 2 pixels of the border gets one more block flush with it,
    // here at 52, overlapping its neighbour.
    if (edgeBlock_ && imageWidth_ - e < 3)
      blockRects_[i].emplace_back(imageWidth_ - blockWidth_, i * blockStep_, blockWidth_, blockHeight_);
  }
  // The count grows even if no row received an edge block, so a row may hold fewer blocks than
  // blockCols_, and readers bound their loops by the row's own size.
  if (edgeBlock_) ++blockCols_;
  for (int i = 0; i < rows; ++i) {
    const int sx = std::max(rowSearchStarts[i].x, 0);
    for (const cv::Rect& t : blockRects_[i]) {
      const int y0 = t.y - (searchHeight_ - blockHeight_) / 2;
      cv::Rect s(sx, std::max(y0, 0), 0, 0);
      s.width = std::min(imageWidth_, sx + searchWidth_) - sx;
      // The height is measured from the unclipped y0, so a strip starting above the image loses
      // that part: y0 = -8 and a search height of 52 leave 44 rows.
      s.height = std::min(imageHeight_, y0 + searchHeight_) - s.y;
      if (s.width <= 0 || s.height <= 0) s = cv::Rect();
      // The last row gets its full search height back by moving the strip up until it ends at the
      // image bottom.
      if (i == blockRows_ - 1 && s.height < searchHeight_) {
        s.y = imageHeight_ - searchHeight_;
        s.height = searchHeight_;
      }
      searchRects_[i].push_back(s);
    }
  }
}

// Rectangles are truncated to whole pixels while displacements keep their fraction: with sx = 1.5,
// x = 15 becomes 22 and dx = 3 becomes 4.5. refineRow reads only the first entry of a row, so the
// preferred candidate must come first.
void BlockMatcher::setCandidates(const std::vector<std::vector<BlockCandidate>>& candidates,
                                 float sx, float sy) {
  refineCandidates_ = candidates;
  for (auto& row : refineCandidates_) {
    for (BlockCandidate& c : row) {
      c.x = static_cast<int>(c.x * sx);
      c.width = static_cast<int>(c.width * sx);
      c.dx *= sx;
      c.y = static_cast<int>(c.y * sy);
      c.height = static_cast<int>(c.height * sy);
      c.dy *= sy;
    }
  }
}

// Copying a cv::Mat shares its pixels, so the caller must not change them while a search or
// matchPair still reads them.
void BlockMatcher::setImages(const cv::Mat& left, const cv::Mat& right) {
  leftImage_ = left;
  rightImage_ = right;
}

// groupRow appends to candidates_, so without a reset a repeated search adds to the earlier
// results.
void BlockMatcher::reset() {
  blockMatches_.assign(blockRows_, std::vector<BlockMatch>(blockCols_));
  candidates_.assign(blockRows_, {});
}

void BlockMatcher::search(const cv::Mat& left, const cv::Mat& right) {
  setImages(left, right);
  std::vector<int> rows;
  for (int r = 0; r < blockRows_; ++r) {
    // Rows beyond the end of stableRows_ count as not stable; an empty list therefore searches
    // every row.
    if (r >= static_cast<int>(stableRows_.size()) || !stableRows_[r]) rows.push_back(r);
  }
  searchRows(left, right, rows);
}

void BlockMatcher::searchRows(const cv::Mat& left, const cv::Mat& right,
                              const std::vector<int>& rows) {
  setImages(left, right);
  for (int t = 0; t < taskCount_ && t < static_cast<int>(matchers_.size()); ++t)
    matchers_[t]->setNeedPrepareDFT(1);
  // One score per block position in a full strip: a width of 60 with blocks of 8 gives 53 columns.
  const cv::Size resultSize(searchWidth_ - blockWidth_ + 1, searchHeight_ - blockHeight_ + 1);
  // Tasks write blockMatches_ and candidates_ without a lock, so a row must not appear twice in
  // rows.
  runChunks(static_cast<int>(rows.size()), [&](int t, int first, int end) {
    std::vector<cv::Mat> results(blockCols_);
    for (cv::Mat& m : results) m.create(resultSize, CV_32F);
    for (int i = first; i < end; ++i) {
      // groupRow needs the surfaces of this very row, and the matrices are reused for the next
      // one, so the two calls stay paired.
      matchRow(rows[i], results, *matchers_[t]);
      groupRow(rows[i], results);
      // Undo the crops of matchRow: the next row starts from full matrices.
      for (cv::Mat& m : results) {
        cv::Size whole;
        cv::Point at;
        m.locateROI(whole, at);
        m.adjustROI(at.y, whole.height - m.rows - at.y, at.x, whole.width - m.cols - at.x);
      }
    }
    matchers_[t]->release();
  });
}

void BlockMatcher::matchRow(int r, std::vector<cv::Mat>& results, myMatchTemplate& matcher) {
  const std::vector<cv::Rect>& blocks = blockRects_[r];
  const std::vector<cv::Rect>& searches = searchRects_[r];
  const int count = std::min<int>(blockCols_, static_cast<int>(blocks.size()));
  std::vector<bool> selected(blockCols_, false);
  std::vector<cv::Rect> templRects;
  std::vector<cv::Mat> templResults;
  for (int j = 0; j < count; ++j) {
    const bool enabled = r < static_cast<int>(blockEnable_.size()) &&
                         j < static_cast<int>(blockEnable_[r].size()) && blockEnable_[r][j];
    // Without a texture count a block is not matched at all.
    const bool textured = r < static_cast<int>(textureCounts_.size()) &&
                          j < static_cast<int>(textureCounts_[r].size()) &&
                          textureCounts_[r][j] > minTexture_;
    selected[j] = enabled && textured && j < static_cast<int>(searches.size()) &&
                  blocks[j].width < searches[j].width;
    if (!selected[j]) continue;
    templRects.push_back(blocks[j]);
    templResults.push_back(results[j]);
  }
  if (!templRects.empty()) {
    // The strip is clipped to the right image; a strip of another size than
    // the prepared one needs new plans.
    const int y = searches[0].y;
    // The strip starts at x = 0, whatever the search window, so a column of the result is also an
    // x position in the right image. All blocks of the row share it, which lets one run serve them
    // together.
    const cv::Rect strip(0, y, searchWidth_, std::min(searchHeight_, imageHeight_ - y));
    const cv::Mat image = rightImage_(strip);
    const cv::Size size(strip.width - blockWidth_ + 1, strip.height - blockHeight_ + 1);
    if (size != templResults[0].size()) {
      matcher.setNeedPrepareDFT(1);
      for (size_t k = 0, j = 0; j < selected.size(); ++j) {
        if (!selected[j]) continue;
        results[j].create(size, CV_32F);
        // create may allocate new memory, so the header in templResults has to be taken again or
        // the scores would land in the old buffer.
        templResults[k++] = results[j];
      }
    }
    matcher.run(image, leftImage_, templResults, templRects, cv::TM_CCOEFF_NORMED);
  }
  for (int j = 0; j < blockCols_; ++j) {
    if (!selected[j]) {
      // Filled in place, the surface stays below the 0.8 that tryJoinBlock asks for, so a skipped
      // block also stops a group from growing past it.
      results[j] = cv::Scalar::all(0);
      blockMatches_[r][j] = BlockMatch();
      continue;
    }
    const cv::Rect& t = blocks[j];
    const cv::Rect& s = searches[j];
    // Cuts the full-width surface down to the block's own search window. A window at x = 10, 50
    // wide, with a block of 8 keeps 43 columns, 10 to 52.
    const cv::Rect crop = cv::Rect(s.x, 0, s.width - t.width + 1, s.height - t.height + 1) &
                          cv::Rect(0, 0, results[j].cols, results[j].rows);
    if (crop.area() <= 0) {
      results[j] = cv::Scalar::all(0);
      blockMatches_[r][j] = BlockMatch();
      continue;
    }
    results[j] = results[j](crop);
    double maxVal = 0;
    cv::Point maxLoc;
    cv::minMaxLoc(results[j], nullptr, &maxVal, nullptr, &maxLoc);
    const int cx = t.x + blockWidth_ / 2, cy = t.y + blockHeight_ / 2;
    // The displacement runs from block centre to matched centre: for a block of 8 at x = 16, a
    // window at 10 and a peak in column 9, dx = 4 + 10 + 9 - 20 = 3.
    blockMatches_[r][j] = {static_cast<float>(maxVal),
                           static_cast<float>(t.width / 2 + s.x + maxLoc.x - cx),
                           static_cast<float>(t.height / 2 + s.y + maxLoc.y - cy),
                           static_cast<float>(cx), static_cast<float>(cy)};
  }
}

// Converts the seed's displacement into a position on block k's surface: a block at x = 24, dx =
// 3.4 and a window at 10 predict column 17. If the surface confirms it, the member gets the seed's
// displacement plus the peak's offset, so an offset of 1 gives 4.4.
bool BlockMatcher::tryJoinBlock(int r, int k, float dx, float dy,
                                const std::vector<cv::Mat>& results,
                                std::vector<GroupMember>& group) const {
  const cv::Rect& t = blockRects_[r][k];
  const cv::Rect& s = searchRects_[r][k];
  const int h = static_cast<int>(blockWidth_ * 0.5);
  const int column = nearest(static_cast<float>(t.x + blockWidth_ / 2) + dx -
                             static_cast<float>(s.x + blockWidth_ / 2));
  const int row = nearest(static_cast<float>(t.y + blockHeight_ / 2) + dy -
                          static_cast<float>(s.y + blockHeight_ / 2));
  float peak = 0;
  cv::Point offset;
  if (!confirmsDisplacement(results[k], column, row, h, peak, offset)) return false;
  group.push_back({peak, dx + static_cast<float>(offset.x), dy + static_cast<float>(offset.y), k});
  return true;
}

// Every block with a strong score and enough texture seeds a group of its own, so neighbouring
// seeds can yield candidates that overlap.
void BlockMatcher::groupRow(int r, std::vector<cv::Mat>& results) {
  const std::vector<cv::Rect>& blocks = blockRects_[r];
  const int count = std::min<int>(blockCols_, static_cast<int>(blocks.size()));
  for (int j = 0; j < count; ++j) {
    const BlockMatch& b = blockMatches_[r][j];
    const float texture = r < static_cast<int>(textureCounts_.size()) &&
                                  j < static_cast<int>(textureCounts_[r].size())
                              ? textureCounts_[r][j]
                              : 0.0f;
    if (!(b.score > 0.8f && texture > 5.0f)) continue;
    std::vector<GroupMember> group{{b.score, b.dx, b.dy, j}};
    // Growth stops at the first neighbour that disagrees, which keeps the group contiguous. Each
    // test uses the seed's displacement and not the last member's, so small offsets do not add up
    // along the row.
    for (int k = j + 1; k < count; ++k) {
      if (!tryJoinBlock(r, k, b.dx, b.dy, results, group)) break;
    }
    for (int k = j - 1; k >= 0; --k) {
      if (!tryJoinBlock(r, k, b.dx, b.dy, results, group)) break;
    }
    BlockCandidate c;
    float coherence = 0;
    const int n = static_cast<int>(group.size());
    if (n >= 2) {
      float score = 0, dx = 0, dy = 0;
      int leftmost = j;
      for (const GroupMember& g : group) {
        score += g.score;
        dx += g.dx;
        dy += g.dy;
        leftmost = std::min(leftmost, g.blockIndex);
      }
      c.matchScore = score / n;
      c.dx = dx / n;
      c.dy = dy / n;
      float cosines = 0;
      for (int a = 0; a < n; ++a) {
        for (int q = a + 1; q < n; ++q)
          cosines += cosine(group[a].dx, group[a].dy, group[q].dx, group[q].dy);
      }
      // The mean cosine over all n * (n - 1) / 2 pairs; it nears 1 when the members move in the
      // same direction.
      coherence = cosines / static_cast<float>(n * (n - 1) / 2);
      const cv::Rect& t = blocks[leftmost];
      cv::Rect rect(std::max(t.x, 0), std::max(t.y, 0), 0, 0);
      // Members are contiguous, so n widths from the leftmost cover them. Clipping matters when
      // the edge block takes part: blocks of 8 at 48 and 52 would reach 64 in an image 60 wide and
      // are cut to 12.
      rect.width = std::min(imageWidth_, t.x + n * blockWidth_) - rect.x;
      rect.height = std::min(imageHeight_, t.y + blockHeight_) - rect.y;
      if (rect.width <= 0 || rect.height <= 0) rect = cv::Rect();
      c.x = rect.x;
      c.y = rect.y;
      c.width = rect.width;
      c.height = rect.height;
    } else {
      c = {blocks[j].x, blocks[j].y, blocks[j].width, blocks[j].height, b.dx, b.dy, b.score, 0};
    }
    const float len = std::sqrt(c.dx * c.dx + c.dy * c.dy);
    // A dx of 0 with a nonzero dy gives an infinite slope, which fails a slope limit; with both 0
    // the result is NaN, whose comparisons are false, so the candidate passes.
    const float slope = std::fabs(c.dy / c.dx);
    const float rowSlope = r < static_cast<int>(rowMaxSlope_.size()) ? rowMaxSlope_[r] : -1.0f;
    const float rowMotion = r < static_cast<int>(rowMaxMotion_.size()) ? rowMaxMotion_[r] : -1.0f;
    // The general slope limit spares motions up to minMotion_, where a pixel of dy weighs heavily;
    // the row's own limit holds for any length.
    if (len > minMotion_ && slope > maxSlope_) continue;
    if (rowSlope >= 0 && slope > rowSlope) continue;
    if (rowMotion >= 0 && len > rowMotion) continue;
    if (c.dx > maxDx_) continue;
    const int rx = nearest(c.dx), ry = nearest(c.dy);
    const cv::Rect rect(c.x, c.y, c.width, c.height);
    // Keeps only the part of the rectangle whose shifted copy lies in the right image. For x = 50,
    // width 8 and dx = 5 in a width of 60, the copy is cut to 55 to 60, and moving it back leaves
    // x = 50, width 5.
    const cv::Rect moved = clipTo(rect + cv::Point(rx, ry), imageWidth_, imageHeight_);
    if (moved.width < rect.width || moved.height < rect.height) {
      c.x = moved.x - rx;
      c.y = moved.y - ry;
      c.width = moved.width;
      c.height = moved.height;
    }
    const float widthShare = static_cast<float>(c.width) / static_cast<float>(imageWidth_);
    // A lone block has no coherence; its fixed 0.261 equals what a group with a coherence of 0.87
    // would get.
    c.rankScore = n >= 2 ? 0.3f * coherence + 0.2f * widthShare + 0.5f * c.matchScore
                         : 0.2f * widthShare + 0.261f + 0.5f * c.matchScore;
    candidates_[r].push_back(c);
  }
}

// Compares two crops of the images last set. task picks the matcher, so calls running at the same
// time must pass different values, each below the number of matchers.
float BlockMatcher::matchPair(const cv::Rect& leftRect, const cv::Rect& rightRect,
                              float threshold, int& passed, float& score, int task) {
  // A crop that is empty or leaves its image has nothing to compare: a failed match.
  const bool inside = (leftRect & cv::Rect(0, 0, leftImage_.cols, leftImage_.rows)) == leftRect &&
                      (rightRect & cv::Rect(0, 0, rightImage_.cols, rightImage_.rows)) == rightRect;
  if (!inside || leftRect.area() <= 0 || rightRect.area() <= 0 ||
      leftRect.size() != rightRect.size()) {
    passed = 0;
    score = 0;
    return 0;
  }
  cv::Mat result;
  matchers_[task]->run(rightImage_(rightRect), leftImage_(leftRect), result, cv::TM_CCOEFF_NORMED);
  // Crops of equal size leave a single position, so the result is one score.
  score = result.at<float>(0, 0);
  passed = threshold < score ? 1 : 0;
  return score;
}

void BlockMatcher::refine(const cv::Mat& left, const cv::Mat& right,
                          std::vector<RefineResult>& out) {
  std::vector<int> rows;
  for (int r = 0; r < blockRows_; ++r) {
    if (r >= static_cast<int>(stableRows_.size()) || !stableRows_[r]) rows.push_back(r);
  }
  refineRows(left, right, rows, out);
}

void BlockMatcher::refineRows(const cv::Mat& left, const cv::Mat& right,
                              const std::vector<int>& rows, std::vector<RefineResult>& out) {
  setImages(left, right);
  // resize fills only new entries: a row that is not refined, or finds nothing, keeps the value
  // the caller passed in. It also has to happen before the tasks write their rows.
  out.resize(blockRows_, RefineResult(0, 0, 0));
  std::vector<int> used;
  for (int r : rows) {
    // Rows without a candidate are dropped here, which is what allows refineRow to read entry 0
    // unchecked.
    if (r >= 0 && r < static_cast<int>(refineCandidates_.size()) && !refineCandidates_[r].empty())
      used.push_back(r);
  }
  runChunks(static_cast<int>(used.size()), [&](int t, int first, int end) {
    for (int i = first; i < end; ++i) refineRow(used[i], *matchers_[t], out);
  });
}

void BlockMatcher::refineRow(int r, myMatchTemplate& matcher, std::vector<RefineResult>& out) const {
  const BlockCandidate& c = refineCandidates_[r][0];
  // The margin is 0.3703 degrees in whole pixels, rounded: 4 pixels at 0.1 degrees per pixel.
  // degPerPixel_ must be positive.
  const float m = static_cast<float>(static_cast<int>(0.3703f / degPerPixel_ + 0.5f));
  const int x0 = static_cast<int>(c.x + c.dx - m), y0 = static_cast<int>(c.y + c.dy - m);
  cv::Rect s = clipTo(cv::Rect(x0, y0, static_cast<int>(c.width + 2 * m),
                               static_cast<int>(c.height + 2 * m)),
                      rightImage_.cols, rightImage_.rows);
  // The window may not begin left of the row's first search window; its right end stays where it
  // was.
  if (r < static_cast<int>(searchRects_.size()) && !searchRects_[r].empty() &&
      s.x < searchRects_[r][0].x) {
    const int end = s.x + s.width;
    s.x = searchRects_[r][0].x;
    s.width = std::max(end - s.x, 0);
  }
  cv::Rect t(c.x, c.y, c.width, c.height);
  // When clipping leaves the window smaller than the candidate, the template shrinks so that the
  // margin remains. For x = 40, width 20, dx = 5 and a margin of 4 in a width of 60, the window is
  // 41 to 60, and the template becomes 40 to 51: 11 plus twice 4 fills the 19.
  if (s.width < c.width || s.height < c.height) {
    const int left = std::max(static_cast<int>(s.x - c.dx + m), c.x);
    const int right = std::min(c.x + c.width, static_cast<int>(s.x - c.dx + m) +
                                                  static_cast<int>(s.width - 2 * m));
    const int top = std::max(static_cast<int>(s.y - c.dy + m), c.y);
    const int bottom = std::min(c.y + c.height, static_cast<int>(s.y - c.dy + m) +
                                                    static_cast<int>(s.height - 2 * m));
    t = right > left && bottom > top ? cv::Rect(left, top, right - left, bottom - top) : cv::Rect();
  }
  t = clipTo(t, leftImage_.cols, leftImage_.rows);
  // Nothing to match, or a template that does not fit its window: no result.
  if (s.area() <= 0 || t.area() <= 0 || t.width > s.width || t.height > s.height) return;
  cv::Mat result;
  matcher.run(rightImage_(s), leftImage_(t), result, cv::TM_CCOEFF_NORMED);
  double v = 0;
  cv::Point loc;
  cv::minMaxLoc(result, nullptr, &v, nullptr, &loc);
  // In that example a peak in column 4 gives 41 + 4 - 40 = 5, the candidate's own dx. Results are
  // whole pixels, and a best score of 0 or less leaves the row untouched.
  if (v > 0)
    out[r] = RefineResult(static_cast<float>(s.x + loc.x - t.x), static_cast<float>(s.y + loc.y - t.y),
                          static_cast<float>(v));
}

}  // namespace cvn::dynamic_stitcher
