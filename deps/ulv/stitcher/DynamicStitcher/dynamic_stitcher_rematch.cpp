// Operations of the dynamic stitcher besides the per-frame flow: the
// symmetric re-match of tracks at the belt's middle, the ageing of rows kept
// out of the active set, and the marking of rows whose segment broke away
// from a faster segment of the previous call.
#include <algorithm>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "DynamicStitcher/dynamic_stitcher.h"

namespace cvn {

using dynamic_stitcher::BlockTrack;
using dynamic_stitcher::RowSegment;
using dynamic_stitcher::TrackHistoryEntry;

namespace {

int nearest(float v) { return static_cast<int>(std::nearbyint(v)); }

// A row inactive for more than this many calls loses its tracks.
constexpr int kInactiveCallsKept = 20;

}  // namespace

std::pair<int, float> DynamicSticher::compareRowIntervals(int a0, int a1, int b0, int b1) {
  const int overlap = std::min(a1, b1) - std::max(a0, b0) + 1;
  if (overlap > 0) return {overlap, -1.0f};
  return {-1, std::fabs(0.5f * static_cast<float>(a0 + a1) - 0.5f * static_cast<float>(b0 + b1))};
}

void DynamicSticher::rematchSymmetric(bool researchRangesOnly) {
  if (matchers_.empty() || leftBelt_.empty() || rightBelt_.empty() || blockRows_ <= 0) return;
  std::vector<int> rows;
  if (researchRangesOnly) {
    for (const RowRange& r : researchRanges_) {
      for (int k = std::max(r.first, 0); k <= r.second && k < blockRows_; ++k) rows.push_back(k);
    }
  } else {
    for (int r = 0; r < blockRows_; ++r) rows.push_back(r);
  }
  if (rows.empty()) return;
  auto& matcher = *matchers_[0];
  matcher.setImages(leftBelt_, rightBelt_);
  const int window = std::clamp(static_cast<int>(6.0f / degPerPixel_), 1, beltWidth_);
  const int middle = (beltWidth_ - window) / 2;
  const cv::Rect belt(0, 0, beltWidth_, beltHeight_);
  // Per row: -1 untouched, 0 a failure that leaves the row without a
  // measurement, 1 a success; the row bits are written after the loop.
  std::vector<int> outcome(blockRows_, -1);
  const int n = static_cast<int>(rows.size());
  const int d = n / taskCount_ + 1;
  tbb::parallel_for(tbb::blocked_range<int>(0, taskCount_, 1), [&](const tbb::blocked_range<int>& tasks) {
    for (int t = tasks.begin(); t != tasks.end(); ++t) {
      for (int i = t * d; i < std::min(t * d + d, n); ++i) {
        const int r = rows[i];
        if (history_[r].size() < tracks_[r].size()) history_[r].resize(tracks_[r].size());
        for (size_t k = 0; k < tracks_[r].size(); ++k) {
          BlockTrack& track = tracks_[r][k];
          const int ox = nearest(track.dx), oy = nearest(track.dy);
          // The left window half the flow back, the right one the rest of it on.
          const cv::Rect wanted(middle - nearest(track.dx * 0.5f), track.y - nearest(track.dy * 0.5f), window,
                                track.height);
          const cv::Rect left = wanted & belt & (belt - cv::Point(ox, oy));
          const cv::Rect right = left + cv::Point(ox, oy);
          int ok = 0;
          float score = 0;
          matcher.matchPair(left, right, 0.8f, ok, score, t);
          auto& queue = history_[r][k];
          if (!researchRangesOnly) {
            pushHistory(queue, {ok, score});
            track.score = score;
          } else if (!ok) {
            if (queue.empty()) queue.push_back({3, score});
            queue.back() = {3, score};
            if (queue.size() == 1 && outcome[r] != 1) outcome[r] = 0;
          }
          if (ok) outcome[r] = 1;
        }
      }
    }
  });
  for (int r = 0; r < blockRows_; ++r) {
    if (outcome[r] == 1) invalidRows_[r] = false;
    if (outcome[r] == 0) invalidRows_[r] = true;
  }
}

void DynamicSticher::ageInactiveRows() {
  const size_t rows = static_cast<size_t>(std::max(blockRows_, 0));
  if (activeRunLength_.size() != rows) {
    activeRunLength_.assign(rows, 1);
    inactiveRunLength_.assign(rows, 1);
    prevActiveRows_ = activeRows_;
    return;
  }
  for (int r = 0; r < blockRows_; ++r) {
    const bool was = prevActiveRows_.empty() || (r < static_cast<int>(prevActiveRows_.size()) && prevActiveRows_[r]);
    if (rowIsActive(r)) {
      activeRunLength_[r] = was ? activeRunLength_[r] + 1 : 1;
      inactiveRunLength_[r] = 0;
    } else {
      inactiveRunLength_[r] = was ? 1 : inactiveRunLength_[r] + 1;
      activeRunLength_[r] = 0;
      if (inactiveRunLength_[r] > kInactiveCallsKept) dropRowTracks(r);
    }
  }
  prevActiveRows_ = activeRows_;
}

void DynamicSticher::markSegmentChanges(const std::vector<RowSegment>& previous,
                                        const std::vector<RowSegment>& current, float threshold,
                                        std::vector<bool>& marked) {
  auto mark = [&](const RowSegment& s) {
    for (int r = std::max(s.firstRow, 0); r <= s.lastRow && r < static_cast<int>(marked.size()); ++r) {
      marked[r] = true;
    }
  };
  for (size_t i = 0; i < previous.size(); ++i) {
    const RowSegment& p = previous[i];
    std::vector<const RowSegment*> over;
    for (const RowSegment& c : current) {
      if (compareRowIntervals(p.firstRow, p.lastRow, c.firstRow, c.lastRow).first > 0) over.push_back(&c);
    }
    if (over.size() < 2) continue;
    const float speed = std::fabs(p.meanDx);
    // Towards the previous neighbour: the slow segments before the last fast one.
    if (i > 0 && speed > std::fabs(previous[i - 1].meanDx)) {
      const float limit = std::fabs(previous[i - 1].meanDx) + threshold;
      int last = -1;
      for (int k = 0; k < static_cast<int>(over.size()); ++k) {
        if (std::fabs(over[k]->meanDx) > limit) last = k;
      }
      for (int k = 0; k < last; ++k) {
        if (!(std::fabs(over[k]->meanDx) > limit)) mark(*over[k]);
      }
    }
    // Towards the next neighbour: the slow segments after the first fast one.
    if (i + 1 < previous.size() && speed > std::fabs(previous[i + 1].meanDx)) {
      const float limit = std::fabs(previous[i + 1].meanDx) + threshold;
      int first = -1;
      for (int k = 0; k < static_cast<int>(over.size()) && first < 0; ++k) {
        if (std::fabs(over[k]->meanDx) > limit) first = k;
      }
      for (int k = first + 1; first >= 0 && k < static_cast<int>(over.size()); ++k) {
        if (!(std::fabs(over[k]->meanDx) > limit)) mark(*over[k]);
      }
    }
  }
}

void DynamicSticher::markSegmentResearch(std::vector<bool>& marked) {
  const float threshold = 1.4815f / degPerPixel_;
  rowFlowsFromTracks();
  segmentFromTracks(threshold);
  if (marked.size() < static_cast<size_t>(std::max(blockRows_, 0))) marked.resize(blockRows_, false);
  if (frameCount_ != 0) markSegmentChanges(prevSegments_, segments_, threshold, marked);
  prevSegments_ = segments_;
}

}  // namespace cvn
