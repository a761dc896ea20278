// The dynamic stitcher's per-frame driver: texture masks, the first-frame
// search, tracking of the chosen blocks over video frames, and re-search of
// the rows where tracking fails.
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>
#include <tbb/task_group.h>

#include "DynamicStitcher/dynamic_stitcher.h"

namespace cvn {

using dynamic_stitcher::BlockCandidate;
using dynamic_stitcher::BlockTrack;
using dynamic_stitcher::FlowSeed;
using dynamic_stitcher::RowSegment;
using dynamic_stitcher::TrackHistoryEntry;

namespace {

// Under the default rounding mode a tie goes to the even number, so 2.5 gives 2 and 3.5 gives 4.
int nearest(float v) { return static_cast<int>(std::nearbyint(v)); }

// An overlap without area comes back as the all-zero rectangle, so its position is lost as well as
// its size.
cv::Rect clipTo(const cv::Rect& r, int width, int height) {
  const cv::Rect c = r & cv::Rect(0, 0, width, height);
  return c.area() > 0 ? c : cv::Rect();
}

BlockTrack toTrack(const BlockCandidate& c) {
  BlockTrack t;
  t.score = c.matchScore;
  t.dx = c.dx;
  t.dy = c.dy;
  t.x = c.x;
  t.y = c.y;
  t.width = c.width;
  t.height = c.height;
  return t;
}

// Takes m as the stitcher's two-channel float map of the given size: shared
// when it is one, (re)allocated otherwise so that it is never read past.
void adoptFlow(cv::Mat& m, cv::Size size) {
  // create() changes the caller's own Mat, so a newly allocated buffer is visible to the caller
  // too.
  if (m.empty() || m.type() != CV_32FC2 || m.size() != size) m.create(size, CV_32FC2);
}

// Runs of consecutive on-bits of rows as (first, last).
std::vector<std::pair<int, int>> runsOf(const std::vector<bool>& rows) {
  std::vector<std::pair<int, int>> runs;
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    if (!rows[i]) continue;
    const int first = i;
    while (i + 1 < static_cast<int>(rows.size()) && rows[i + 1]) ++i;
    runs.emplace_back(first, i);
  }
  return runs;
}

}  // namespace

// The newest entry sits at the back. With a length of 10, the eleventh entry pushes out the
// oldest.
void DynamicSticher::pushHistory(std::deque<TrackHistoryEntry>& q, TrackHistoryEntry e) const {
  if (static_cast<int>(q.size()) >= historyLength_) q.pop_front();
  q.push_back(e);
}

// Tracks and history share their index and are emptied together. The empty history later tells
// updateResearchedTracks that the row starts anew, and the invalid flag makes the flow builders
// look to the neighbouring row.
void DynamicSticher::dropRowTracks(int row) {
  tracks_[row].clear();
  history_[row].clear();
  invalidRows_[row] = true;
}

bool DynamicSticher::rowIsActive(int row) const {
  // An empty activeRows_ means that all rows are active, whereas rows beyond the end of a shorter
  // vector count as inactive.
  return activeRows_.empty() || (row < static_cast<int>(activeRows_.size()) && activeRows_[row]);
}

bool DynamicSticher::rowIsExcluded(int row) const {
  return std::find(excludedRows_.begin(), excludedRows_.end(), row) != excludedRows_.end();
}

bool DynamicSticher::calcFlow(const cv::Mat& left, const cv::Mat& right, const cv::Mat& bigLeft,
                              const cv::Mat& bigRight, cv::Mat& leftFlow, cv::Mat& rightFlow,
                              int mode) {
  // Stored before the shorter overload runs, because that overload decides from these members
  // whether the frame uses two scales.
  leftBigBelt_ = bigLeft;
  rightBigBelt_ = bigRight;
  return calcFlow(left, right, leftFlow, rightFlow, mode);
}

bool DynamicSticher::calcFlow(const cv::Mat& left, const cv::Mat& right, cv::Mat& leftFlow,
                              cv::Mat& rightFlow, int mode) {
  const cv::Size belt(beltWidth_, beltHeight_);
  if (left.type() != CV_8UC1 || right.type() != CV_8UC1 || left.size() != belt ||
      right.size() != belt)
    return false;
  // Without large belts of the large size a frame runs on one scale.
  bigThisFrame_ = twoScale_ && leftBigBelt_.type() == CV_8UC1 &&
                  rightBigBelt_.type() == CV_8UC1 &&
                  leftBigBelt_.size() == cv::Size(bigBeltWidth_, bigBeltHeight_) &&
                  rightBigBelt_.size() == leftBigBelt_.size();
  leftBelt_ = left;
  rightBelt_ = right;
  adoptFlow(leftFlow, belt);
  adoptFlow(rightFlow, belt);
  // These are headers on the caller's buffers. The builders later write maps of the same size and
  // type through them, so the results land in the caller's memory without reallocation.
  leftFlow_ = leftFlow;
  rightFlow_ = rightFlow;
  mode_ = mode;
  if (!disabled_ && blockRows_ > 0) frameStep();
  // The count advances in video mode alone, and frameStep takes the first-frame path while it is
  // 0. Single images therefore each start with a full search as long as no video frame has been
  // counted.
  if (mode_ == 1) ++frameCount_;
  candidates_.assign(blockRows_, {});
  chosen_.assign(blockRows_, {});
  for (auto& m : matchers_) m->reset();
  // A single image clears the row flags, while resize leaves existing tracks and flows in place,
  // so the row flows can still be read after the call.
  if (mode_ != 1) {
    invalidRows_.assign(blockRows_, false);
    prevInvalidRows_.assign(blockRows_, false);
    stableRows_.assign(blockRows_, false);
    tracks_.resize(blockRows_);
    history_.resize(blockRows_);
    rowFlow_.resize(blockRows_, Flow(0, 0));
    prevRowFlow_.resize(blockRows_, Flow(0, 0));
  }
  return true;
}

void DynamicSticher::frameStep() {
  // The copy must be taken before the in-place blur, since the detail mask is built from the
  // difference between the two.
  const cv::Mat unblurred = leftBelt_.clone();
  if (blurInput_) {
    cv::GaussianBlur(leftBelt_, leftBelt_, cv::Size(5, 5), 1.0);
    cv::GaussianBlur(rightBelt_, rightBelt_, cv::Size(5, 5), 1.0);
    if (bigThisFrame_) {
      cv::GaussianBlur(leftBigBelt_, leftBigBelt_, cv::Size(5, 5), 1.0);
      cv::GaussianBlur(rightBigBelt_, rightBigBelt_, cv::Size(5, 5), 1.0);
    }
  }
  cv::Mat diff;
  cv::absdiff(unblurred, leftBelt_, diff);
  // Marks pixels that the blur changed by more than 8 levels: 100 turning into 91 is marked, 100
  // turning into 92 is not. With blurring switched off the difference is zero and the mask stays
  // empty.
  cv::threshold(diff, detailMask_, 8, 255, cv::THRESH_BINARY);
  cv::Mat gx, gy;
  cv::Sobel(leftBelt_, gx, CV_8U, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
  cv::Sobel(leftBelt_, gy, CV_8U, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
  cv::threshold(gx, gx, 10, 255, cv::THRESH_BINARY);
  cv::threshold(gy, gy, 10, 255, cv::THRESH_BINARY);
  textureMask_ = gx | gy | detailMask_;
  for (int r = 0; r < blockRows_; ++r) {
    // Blocks without a rectangle keep a count of 0. The others count the pixels set in at least
    // one of the two gradient masks or the detail mask.
    textureCounts_[r].assign(blockCols_, 0.0f);
    for (size_t j = 0; j < blockRects_[r].size() && j < textureCounts_[r].size(); ++j)
      textureCounts_[r][j] = static_cast<float>(cv::countNonZero(textureMask_(blockRects_[r][j])));
  }
  // The matchers need these before either path searches. The stable flags are still those of the
  // previous frame, as updateStableRows runs later, inside trackingPath.
  for (auto& m : matchers_) {
    m->setStableRows(stableRows_);
    m->setTextureCounts(textureCounts_);
  }
  if (frameCount_ == 0) {
    firstFramePath();
  } else {
    trackingPath();
  }
  if (buildFlow_) {
    if (mode_ == 1) {
      videoFlowBuilder();
    } else {
      singleImageFlowBuilder();
    }
  }
}

// Measures the first chosen candidate of each row again on the large belts; a null rows pointer
// means every row. Needs the second matcher and usable large belts, so callers test bigThisFrame_
// first. With heights 1080 and 3240 candidates go in scaled by 3, and a refined dx of 12 comes
// back as 4.
void DynamicSticher::refineChosen(const std::vector<int>* rows) {
  const float s = static_cast<float>(bigBeltHeight_) / static_cast<float>(beltHeight_);
  auto& big = *matchers_[1];
  big.setCandidates(chosen_, s, s);
  std::vector<dynamic_stitcher::RefineResult> refined;
  if (rows) {
    big.refineRows(leftBigBelt_, rightBigBelt_, *rows, refined);
  } else {
    big.refine(leftBigBelt_, rightBigBelt_, refined);
  }
  const float back = static_cast<float>(beltHeight_) / static_cast<float>(bigBeltHeight_);
  for (int r = 0; r < blockRows_ && r < static_cast<int>(refined.size()); ++r) {
    // A row whose third refined value is not positive keeps the flow found on the small belts.
    if (!(refined[r][2] > 0) || chosen_[r].empty()) continue;
    chosen_[r][0].dx = refined[r][0] * back;
    chosen_[r][0].dy = refined[r][1] * back;
  }
}

void DynamicSticher::firstFramePath() {
  invalidRows_.assign(blockRows_, false);
  for (int r : excludedRows_) {
    if (r >= 0 && r < blockRows_) invalidRows_[r] = true;
  }
  matchers_[0]->search(leftBelt_, rightBelt_);
  matchers_[0]->getCandidates(candidates_);
  firstFrameSelection();
  if (bigThisFrame_) refineChosen(nullptr);
  for (int r = 0; r < blockRows_; ++r) {
    // Excluded rows were marked invalid above, so they get no tracks here even if the search found
    // candidates.
    if (stableRows_[r] || invalidRows_[r]) continue;
    tracks_[r].clear();
    history_[r].assign(chosen_[r].size(), {});
    if (chosen_[r].empty()) {
      invalidRows_[r] = true;
      continue;
    }
    for (size_t k = 0; k < chosen_[r].size(); ++k) {
      tracks_[r].push_back(toTrack(chosen_[r][k]));
      // State 2 opens the history, so trackingStep treats the selection as a real measurement when
      // it counts kept entries backwards.
      pushHistory(history_[r][k], {2, chosen_[r][k].matchScore});
    }
  }
  rowFlowsFromTracks();
  if (calcTextureDensity_) computeTextureDensity();
}

// Gives the share of textured pixels under each row's first track. With 8 by 8 blocks, a track at
// x 8 and 16 wide covers columns 1 and 2; counts of 32 and 16 give 48 / 128 = 0.375. Rows without
// a track stay at 0.
void DynamicSticher::computeTextureDensity() {
  rowTextureDensity_.assign(blockRows_, 0.0f);
  for (int r = 0; r < blockRows_; ++r) {
    if (tracks_[r].empty() || blockWidth_ <= 0) continue;
    const BlockTrack& t = tracks_[r][0];
    const int c0 = t.x / blockWidth_, c1 = (t.x + t.width) / blockWidth_;
    float sum = 0;
    int columns = 0;
    for (int c = std::max(c0, 0); c < c1 && c < static_cast<int>(textureCounts_[r].size()); ++c) {
      sum += textureCounts_[r][c];
      ++columns;
    }
    if (columns > 0)
      rowTextureDensity_[r] = sum / static_cast<float>(blockWidth_ * blockHeight_ * columns);
  }
}

// The order matters: stability is judged on the history up to the previous frame, trackingStep
// appends this frame's results, planResearch reads those to find failed rows, and research works
// on the ranges planned there.
void DynamicSticher::trackingPath() {
  if (checkStability_) updateStableRows();
  trackingStep();
  planResearch();
  research();
}

void DynamicSticher::updateStableRows() {
  stableRows_.assign(blockRows_, false);
  // With a history of 10 this asks for 9 successful re-matches.
  const int needOk = static_cast<int>(historyLength_ * 0.9);
  for (int r = 0; r < blockRows_; ++r) {
    if (tracks_[r].empty() || !rowIsActive(r)) continue;
    bool stable = history_[r].size() >= tracks_[r].size();
    for (size_t k = 0; stable && k < tracks_[r].size(); ++k) {
      const auto& q = history_[r][k];
      const int n = static_cast<int>(q.size());
      // A history that is not yet full proves nothing, so a fresh track has to be followed for the
      // full length before its row can be stable.
      if (n != historyLength_) {
        stable = false;
        break;
      }
      int ok = 0;
      for (const auto& e : q) ok += e.state == 1 ? 1 : 0;
      float change = 0;
      for (int m = 2; m < n; ++m) change += std::fabs(q[m].score - q[m - 1].score);
      // The summed score changes are divided by the history length: with ten entries a total of
      // 0.24 gives 0.024 and passes, while 0.32 gives 0.032 and fails.
      stable = ok >= needOk && change / static_cast<float>(n) <= 0.03f;
    }
    stableRows_[r] = stable;
  }
  for (const auto& run : runsOf(stableRows_)) {
    const int length = run.second - run.first + 1;
    // Runs of up to three rows are too short to count as stable. A run ending at the last row is
    // spared, since the belt is closed and the run can go on at row 0.
    if (length <= 3 && run.second != blockRows_ - 1) {
      for (int r = run.first; r <= run.second; ++r) stableRows_[r] = false;
    }
  }
}

void DynamicSticher::trackingStep() {
  if (!regionRects_.empty()) applyRegionRects();
  std::vector<bool> stale(blockRows_, false);
  for (int r = 0; r < blockRows_; ++r) {
    for (size_t k = 0; k < tracks_[r].size() && k < history_[r].size(); ++k) {
      int kept = 0;
      // Walks back from the newest entry to the last success or selection and counts the kept
      // entries on the way; failures neither count nor stop the walk. States 1, 3, 0, 3, 3, oldest
      // first, give three kept entries and make the row stale.
      for (auto it = history_[r][k].rbegin(); it != history_[r][k].rend(); ++it) {
        if (it->state == 1 || it->state == 2) break;
        if (it->state == 3) ++kept;
      }
      if (kept >= 3) stale[r] = true;
    }
  }
  for (const auto& run : runsOf(stale)) {
    if (run.second - run.first + 1 < 3 || run.second == blockRows_ - 1) continue;
    for (int r = run.first; r <= run.second; ++r) dropRowTracks(r);
  }
  rowFlowsFromTracks();
  // Dividing by degPerPixel_ ties the limit to the belt's resolution: 0.5 gives about 2.96, and
  // 0.25 gives about 5.93.
  segmentFromTracks(1.4815f / degPerPixel_);

  const bool big = bigThisFrame_;
  auto& matcher = *matchers_[big ? 1 : 0];
  matcher.setImages(big ? leftBigBelt_ : leftBelt_, big ? rightBigBelt_ : rightBelt_);
  std::vector<int> work;
  for (int r = 0; r < blockRows_; ++r) {
    if (rowIsActive(r)) work.push_back(r);
  }
  const int n = static_cast<int>(work.size());
  // The added 1 makes the task blocks cover all rows despite the integer division. Sixty rows and
  // 6 tasks give 11 per task, with 5 left for the last; for 4 rows the last two tasks find nothing
  // and are skipped.
  const int d = n / taskCount_ + 1;
  const float s = static_cast<float>(bigBeltHeight_) / static_cast<float>(beltHeight_);
  auto scaled = [s](const cv::Rect& r) {
    return cv::Rect(static_cast<int>(r.x * s), static_cast<int>(r.y * s),
                    static_cast<int>(r.width * s), static_cast<int>(r.height * s));
  };
  tbb::task_group group;
  for (int t = 0; t < taskCount_; ++t) {
    const int first = t * d, end = std::min(first + d, n);
    if (first >= end) continue;
    // Each row belongs to one task, so tracks_[r] and history_[r] are written without a lock. The
    // loop variables are captured by value because they change or end before the task may run; t
    // also tells the shared matcher which task is calling.
    group.run([&, t, first, end] {
      for (int i = first; i < end; ++i) {
        const int r = work[i];
        if (history_[r].size() < tracks_[r].size()) history_[r].resize(tracks_[r].size());
        for (size_t k = 0; k < tracks_[r].size(); ++k) {
          BlockTrack& track = tracks_[r][k];
          const int ox = nearest(track.dx), oy = nearest(track.dy);
          cv::Rect rect(track.x, track.y, track.width, track.height);
          const cv::Rect moved = clipTo(rect + cv::Point(ox, oy), beltWidth_, beltHeight_);
          // Trims the left window to the part whose shifted copy still lies on the belt, so both
          // windows keep equal size. On a belt 60 wide, x 40, width 16 and dx 10 leave a width of
          // 10. The trimmed window is stored in the track and so carries over to later frames.
          if (moved.width < rect.width || moved.height < rect.height)
            rect = cv::Rect(moved.x - ox, moved.y - oy, moved.width, moved.height);
          int ok = 0;
          float score = 0;
          if (big) {
            matcher.matchPair(scaled(rect), scaled(moved), 0.8f, ok, score, t);
          } else {
            matcher.matchPair(rect, moved, 0.8f, ok, score, t);
          }
          track.x = rect.x;
          track.y = rect.y;
          track.width = rect.width;
          track.height = rect.height;
          // The track's dx and dy stay as they were: tracking scores the existing flow again, and
          // a new flow comes from the re-search.
          track.score = score;
          pushHistory(history_[r][k], {ok, score});
        }
      }
    });
  }
  // The tasks refer to locals of this method, and planResearch reads the histories they write, so
  // all must finish here.
  group.wait();
}

void DynamicSticher::applyRegionRects() {
  rebuildBlockEnable();
  disabledBlocks_.clear();
  std::vector<cv::Rect> regions = regionRects_;
  int c0 = 0, c1 = 0;
  bool snapped = false;
  for (cv::Rect& g : regions) {
    if (g.width >= beltWidth_ || blockWidth_ <= 0) continue;
    // The first region narrower than the belt fixes the block columns for all narrow ones. With
    // blocks 8 wide, x 10 and width 35 give columns 2 to 5, hence x 16 and width 32.
    if (!snapped) {
      c0 = g.x / blockWidth_ + 1;
      c1 = c0 + g.width / blockWidth_;
      snapped = true;
    }
    g.x = c0 * blockWidth_;
    g.width = (c1 - c0) * blockWidth_;
  }
  for (int r = 0; r < blockRows_; ++r) {
    if (tracks_[r].empty()) continue;
    BlockTrack& tr = tracks_[r][0];
    cv::Rect t(tr.x, tr.y, tr.width, tr.height);
    for (const cv::Rect& g : regions) {
      const bool overlapsVertically = g.y < t.y + t.height && t.y < g.y + g.height;
      const bool holdsSpan = g.y <= t.y && t.y + t.height <= g.y + g.height;
      // A narrow region applies as soon as it overlaps the track vertically, but a full-width one
      // must hold the track's whole vertical span.
      if (!overlapsVertically || (g.width == beltWidth_ && !holdsSpan)) continue;
      if (g.width < beltWidth_ && c0 < c1) {
        for (int j = 0; j < blockCols_; ++j) {
          if (j < c0 || j >= c1) blockEnable_[r][j] = false;
        }
      }
      cv::Rect cut = t & g;
      if (cut.area() <= 0) cut = cv::Rect();
      // A track already inside this region needs no change, and the loop goes on to the next
      // region. After an adjustment the loop ends instead, so at most one region reshapes a track.
      if (cut == t) continue;
      if (cut.width < blockWidth_ / 2) {
        t.x = g.x;
        t.width = g.width;
      } else if (cut.height >= blockHeight_) {
        t.y = cut.y;
        t.height = cut.height;
      }
      const int rx = nearest(tr.dx), ry = nearest(tr.dy);
      cv::Rect p = (t + cv::Point(rx, ry)) & g;
      if (p.area() <= 0) p = cv::Rect();
      // If the flow carries the window so far out that less than half a block's width stays in the
      // region, the flow is given up: the track restarts with zero motion across the region's
      // width.
      if (p.width < blockWidth_ / 2) {
        t = cv::Rect(g.x, t.y, g.width, t.height);
        tr.dx = 0;
        tr.dy = 0;
      } else if (p.width < t.width || (p.height >= blockHeight_ && p.height < t.height)) {
        const bool tall = p.height >= blockHeight_;
        t = cv::Rect(p.x - rx, (tall ? p.y : t.y) - ry, p.width, tall ? p.height : t.height);
      }
      tr.x = t.x;
      tr.y = t.y;
      tr.width = t.width;
      tr.height = t.height;
      break;
    }
  }
  for (auto& m : matchers_) m->setBlockEnable(blockEnable_);
}

void DynamicSticher::planResearch() {
  std::vector<bool> marked(blockRows_, false);
  for (int r = 0; r < blockRows_; ++r) {
    // An ordinary row is searched again after one failure, a stable row after three in a row.
    // Histories shorter than that cannot mark the row.
    const size_t g = stableRows_[r] ? 3 : 1;
    for (size_t k = 0; k < tracks_[r].size() && k < history_[r].size(); ++k) {
      const auto& q = history_[r][k];
      if (q.size() < g) continue;
      bool failed = true;
      for (size_t m = q.size() - g; m < q.size(); ++m) failed = failed && q[m].state == 0;
      if (failed) marked[r] = true;
    }
  }
  // Periodic refresh: with an interval of 20, every twentieth frame searches all rows again except
  // the stable ones.
  if (frameCount_ % fullSearchInterval_ == 0) {
    for (int r = 0; r < blockRows_; ++r) {
      if (!stableRows_[r]) marked[r] = true;
    }
  }
  // Rows that have just become active again after the ageing dropped them.
  if (activeRunLength_.size() == static_cast<size_t>(blockRows_)) {
    for (int r = 0; r < blockRows_; ++r) {
      if (rowIsActive(r) && invalidRows_[r] && activeRunLength_[r] == 1) marked[r] = true;
    }
  }
  // Exclusion and inactivity are applied after all the marking rules, so they override each of
  // them.
  for (int r : excludedRows_) {
    if (r >= 0 && r < blockRows_) marked[r] = false;
  }
  for (int r = 0; r < blockRows_; ++r) {
    if (!rowIsActive(r)) marked[r] = false;
  }
  rowFlowsFromTracks();
  segmentFromTracks(1.4815f / degPerPixel_);
  researchRanges_ = runsOf(marked);
  seeds_.assign(researchRanges_.size(), {});
  for (size_t i = 0; i < researchRanges_.size(); ++i) {
    const int e = researchRanges_[i].first, f = researchRanges_[i].second;
    // Seeds each range with the mean flow of the segments that overlap or touch it, placed at the
    // row nearest to the contact. For range 10 to 20, segment 5 to 12 seeds row 10, 18 to 30 row
    // 20, 12 to 16 its middle 14, and 5 to 30 the range's middle 15. Segments ending at 9 or
    // starting at 21 touch the range and seed rows 10 and 20.
    for (const RowSegment& sg : segments_) {
      const int m = sg.firstRow, o = sg.lastRow;
      auto seed = [&](int row) { seeds_[i].push_back(FlowSeed{sg.meanDx, sg.meanDy, row}); };
      if (f >= m && o >= e) {
        if (m < e && o < f) {
          seed(e);
        } else if (e < m && f < o) {
          seed(f);
        } else if (e < m && o < f) {
          seed((m + o) / 2);
        } else {
          seed((e + f) / 2);
        }
      }
      if (m == f + 1) seed(f);
      if (e == o + 1) seed(e);
    }
  }
}

void DynamicSticher::research() {
  std::vector<int> rows;
  for (const RowRange& r : researchRanges_) {
    for (int k = r.first; k <= r.second; ++k) rows.push_back(k);
  }
  if (!rows.empty()) {
    matchers_[0]->searchRows(leftBelt_, rightBelt_, rows);
    matchers_[0]->getCandidates(candidates_);
  }
  tracksToCandidates();
  // Runs after tracksToCandidates so that the searched rows end up with their best-ranked new
  // candidate, or with none when the search found nothing.
  for (int r : rows) {
    chosen_[r].clear();
    if (candidates_[r].empty()) continue;
    sortByRank(candidates_[r]);
    chosen_[r].push_back(candidates_[r][0]);
  }
  const bool big = bigThisFrame_;
  researchChains(!big);
  // Refinement has to precede updateResearchedTracks, which copies the chosen flows into the
  // tracks.
  if (big && !rows.empty()) refineChosen(&rows);
  updateResearchedTracks();
  // This limit is four times the one used for planning, so flows may differ more before a segment
  // is split and judged too short.
  dropShortSegments(5.926f / degPerPixel_, false);
  if (!big && !keepSlowSegments_) dropShortSegments(1.4815f / degPerPixel_, true);
}

void DynamicSticher::updateResearchedTracks() {
  for (int r = 0; r < blockRows_; ++r) {
    const int state = rowState_[r];
    if (state == -1) continue;
    // A row without history has nothing to keep, so state 3 leaves it alone, while a new selection
    // gives it fresh queues and makes it valid again.
    if (history_[r].empty()) {
      if (state == 3) continue;
      history_[r].resize(chosen_[r].size());
      invalidRows_[r] = false;
    }
    if (state == 2 && !chosen_[r].empty()) tracks_[r].assign(1, toTrack(chosen_[r][0]));
    if (history_[r].empty()) continue;
    const float score = tracks_[r].empty() ? 0.0f : tracks_[r][0].score;
    // This comes on top of the entry trackingStep already added, so a re-searched row can gain two
    // entries in one frame. For a kept row the score is the one tracking has just measured.
    pushHistory(history_[r][0], {state, score});
  }
}

void DynamicSticher::dropShortSegments(float threshold, bool slowOnly) {
  rowFlowsFromTracks();
  segmentFromTracks(threshold);
  for (const RowSegment& sg : segments_) {
    // The slow test drops segments whose mean flow is shorter than 3 pixels: (2, 2) has length
    // 2.83 and goes, (3, 0) stays. Otherwise the row count decides: with a minimum of 3, rows 4 to
    // 5 are dropped.
    const bool drop = slowOnly ? std::hypot(sg.meanDx, sg.meanDy) < 3.0f
                               : sg.lastRow - sg.firstRow + 1 < minSegmentRows_;
    if (!drop) continue;
    for (int r = sg.firstRow; r <= sg.lastRow; ++r) dropRowTracks(r);
  }
}

}  // namespace cvn
