// Flow selection of the dynamic stitcher: one candidate per block row, chosen
// so that the flow varies smoothly along the seam, from scores against
// neighbouring flows, chains of candidates linked row by row, segments of
// rows with consistent flow, and the removal of short segments and of moving
// blocks without texture. Angles are degrees of seam; r is degPerPixel_.
#include <algorithm>
#include <cmath>
#include <map>

#include "DynamicStitcher/dynamic_stitcher.h"

namespace cvn {

using dynamic_stitcher::BlockCandidate;
using dynamic_stitcher::ChainElement;
using dynamic_stitcher::RowSegment;

namespace {

float length(float x, float y) { return std::sqrt(x * x + y * y); }

// Neither length is guarded here, and a zero vector would give 0/0, so callers compare both
// lengths with a lower limit first.
float cosineOf(float ax, float ay, float bx, float by) {
  return (ax * bx + ay * by) / (length(ax, ay) * length(bx, by));
}

// The highest rankScore, or the first when none is positive.
const BlockCandidate& bestOrFirst(const std::vector<BlockCandidate>& v) {
  // The list must not be empty, because v[best] is read even when nothing beats zero. The
  // comparison is strict, so the earlier of two equal scores wins.
  size_t best = 0;
  float score = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i].rankScore > score) {
      score = v[i].rankScore;
      best = i;
    }
  }
  return v[best];
}

// Chains are not in row order: buildChain appends the start row, the rows below it and then those
// above, so both ends have to be searched for. The chain must hold at least one element.
std::pair<int, int> extentOf(const std::vector<ChainElement>& chain) {
  int lo = chain.front().row, hi = lo;
  for (const ChainElement& e : chain) {
    lo = std::min(lo, e.row);
    hi = std::max(hi, e.row);
  }
  return {lo, hi};
}

}  // namespace

// A negative segmentThreshold_ means that none was set, and 2.963 degrees are converted to pixels
// instead: at 0.1 degrees per pixel that is 29.63.
float DynamicSticher::segmentThresholdPixels() const {
  return segmentThreshold_ >= 0 ? segmentThreshold_ : 2.963f / degPerPixel_;
}

// Averages the tracks of a row. A row without tracks keeps (0, 0), which looks the same as a row
// at rest, so segment tests for emptiness separately.
void DynamicSticher::rowFlowsFromTracks() {
  rowFlow_.assign(blockRows_, Flow(0, 0));
  for (int r = 0; r < blockRows_; ++r) {
    if (tracks_[r].empty()) continue;
    float x = 0, y = 0;
    for (const auto& t : tracks_[r]) {
      x += t.dx;
      y += t.dy;
    }
    const float n = static_cast<float>(tracks_[r].size());
    rowFlow_[r] = Flow(x / n, y / n);
  }
}

// The same average over chosen_. Call it again after clearing rows and before segmenting, since
// rowFlow_ does not follow chosen_ by itself.
void DynamicSticher::rowFlowsFromChosen() {
  rowFlow_.assign(blockRows_, Flow(0, 0));
  for (int r = 0; r < blockRows_; ++r) {
    if (chosen_[r].empty()) continue;
    float x = 0, y = 0;
    for (const auto& c : chosen_[r]) {
      x += c.dx;
      y += c.dy;
    }
    const float n = static_cast<float>(chosen_[r].size());
    rowFlow_[r] = Flow(x / n, y / n);
  }
}

// form 0: from tracks; 1: from chosen candidates; 2: from chosen candidates
// with direction (cosine limit c between neighbouring moving rows).
void DynamicSticher::segment(int form, float t, float c) {
  // One pass from the top row down. A row joins the open segment while its horizontal flow stays
  // within t of the segment's running mean, not of the row before. With t = 5 and flows 10, 12,
  // 20, the second row joins (mean 11) and the third, 9 away, opens a new segment.
  segments_.clear();
  bool open = false;
  RowSegment cur;
  double mx = 0, my = 0;
  int k = 0;
  auto close = [&](int last) {
    cur.lastRow = last;
    cur.meanDx = static_cast<float>(mx);
    cur.meanDy = static_cast<float>(my);
    segments_.push_back(cur);
    open = false;
  };
  auto start = [&](int r) {
    cur = RowSegment();
    cur.firstRow = r;
    mx = rowFlow_[r].first;
    my = rowFlow_[r].second;
    k = 1;
    open = true;
  };
  for (int r = 0; r < blockRows_; ++r) {
    // A gap ends the segment, so segments do not span empty rows. invalidRows_ counts for the
    // track form alone; the chosen forms look at chosen_.
    const bool gap = form == 0 ? (tracks_[r].empty() || invalidRows_[r]) : chosen_[r].empty();
    if (gap) {
      if (open) close(r - 1);
      continue;
    }
    if (!open) {
      start(r);
      continue;
    }
    const Flow f = rowFlow_[r];
    const double ddx = std::fabs(mx - f.first);
    bool join = form == 2 ? ddx <= t : ddx < t;
    // The angle is compared only when both rows move more than minMotion_, as the direction of a
    // tiny flow says little. Row r - 1 exists and is no gap here, because a segment is open.
    if (join && form == 2) {
      const Flow p = rowFlow_[r - 1];
      if (length(p.first, p.second) > minMotion_ && length(f.first, f.second) > minMotion_)
        join = cosineOf(p.first, p.second, f.first, f.second) >= c;
    }
    if (join) {
      // Running mean updated in place: k rows are already in it. The vertical mean is recorded for
      // the segment but plays no part in the distance test.
      mx = (mx * k + f.first) / (k + 1);
      my = (my * k + f.second) / (k + 1);
      ++k;
    } else {
      close(r - 1);
      start(r);
    }
  }
  if (open) close(blockRows_ - 1);
}

// Drops the flow of segments shorter than three rows. segments_ keeps listing them, so callers
// rebuild rowFlow_ and segments_ before using either again.
void DynamicSticher::removeShortSegments() {
  for (const RowSegment& s : segments_) {
    if (s.lastRow - s.firstRow + 1 >= 3) continue;
    for (int r = s.firstRow; r <= s.lastRow; ++r) chosen_[r].clear();
  }
}

// Short segments are removed twice: first with segments split on horizontal flow alone, then with
// direction as well, so that isolated outliers are gone before neighbouring directions are
// compared. Flows are rebuilt after both removals, and the final segmentation leaves segments_ in
// step with chosen_. Invalid flags are set here but not cleared.
void DynamicSticher::segmentCleanup() {
  const float t = segmentThresholdPixels();
  rowFlowsFromChosen();
  segmentFromChosen(t);
  removeShortSegments();
  rowFlowsFromChosen();
  segmentWithDirection(t, directionThreshold_);
  removeShortSegments();
  for (int r = 0; r < blockRows_; ++r) {
    if (chosen_[r].empty()) invalidRows_[r] = true;
  }
  rowFlowsFromChosen();
  segmentFromChosen(t);
}

// Unlike the selection steps, which leave at most one candidate per row, this can put several in a
// row of chosen_, one for each track; rowFlowsFromChosen then averages them.
void DynamicSticher::tracksToCandidates() {
  chosen_.assign(blockRows_, {});
  for (int r = 0; r < blockRows_; ++r) {
    for (const auto& t : tracks_[r]) {
      chosen_[r].push_back(BlockCandidate{t.x, t.y, t.width, t.height, t.dx, t.dy, t.score, 2.0f});
    }
  }
}

// Ranks the candidates of row a by closeness to the flow (vx, vy) and returns the best, leaving
// candidates_ itself unchanged.
BlockCandidate DynamicSticher::seedPick(int a, float vx, float vy) const {
  const float g = length(vx, vy);
  const float S = 5.926f / degPerPixel_;
  std::vector<BlockCandidate> kept;
  for (const BlockCandidate& p : candidates_[a]) {
    const float f = length(p.dx, p.dy);
    // 0.87 stands in for the cosine when either vector is practically zero and has no direction.
    const float m = g > 1e-8f && f > 1e-8f ? cosineOf(vx, vy, p.dx, p.dy) : 0.87f;
    const float h = 1 - std::fabs(g - f) / S;
    // Solved for the lengths, this rejects a candidate whose length differs from a slow seed's by
    // more than 0.8889 degrees. Direction is also left out of the score for such a seed.
    if (g < minMotion_ && h < 1 - (0.8889f / degPerPixel_) / S) continue;
    const float q = g < minMotion_ ? h : 0.5f * h + 0.5f * m;
    BlockCandidate c = p;
    // Agreement with the seed weighs 0.3 and the candidate's own rank 0.7. With h = 0.8, m = 1 and
    // a rank of 0.5, q is 0.9 and the result 0.27 + 0.35 = 0.62.
    c.rankScore = 0.3f * q + 0.7f * p.rankScore;
    kept.push_back(c);
  }
  // Nothing fitted: callers recognise the default candidate by its width and skip it.
  if (kept.empty()) return BlockCandidate();
  dynamic_stitcher::sortByRank(kept);
  return kept[0];
}

// Extends the chain from row a to row b with the best candidate of b that is close enough to the
// one marked at a. If none is accepted, the mark of b stays off and the chain is unchanged, which
// is how buildChain learns of the failure.
void DynamicSticher::linkStep(int a, int b, std::vector<Mark>& marks, Chain& chain) const {
  const BlockCandidate& s = marks[a].candidate;
  const float d = length(s.dx, s.dy);
  const float S = 5.926f / degPerPixel_;
  const float slow = 0.926f / degPerPixel_;
  // Once set, this stays set for the remaining candidates of the row: later fast ones get a cosine
  // of 0 and the tighter distance limit. The outcome can therefore depend on the order of
  // candidates_[b].
  bool smallMotion = false;
  std::vector<BlockCandidate> accepted;
  for (const BlockCandidate& p : candidates_[b]) {
    const float e = length(p.dx, p.dy);
    float m;
    if (d < slow || e < slow) {
      smallMotion = true;
      m = 0.87f;
    } else if (smallMotion) {
      m = 0;
    } else {
      m = d > 1e-8f && e > 1e-8f ? cosineOf(s.dx, s.dy, p.dx, p.dy) : 0.87f;
    }
    const float v = 1 - length(p.dx - s.dx, p.dy - s.dy) / S;
    // The limits on v are limits on the distance between the two flows: 2.963 degrees normally,
    // 1.185 once smallMotion is set. At 0.1 degrees per pixel these are 29.63 and 11.85 pixels.
    // smallMotion also waives the direction test.
    const bool ok = (m >= directionThreshold_ || smallMotion) &&
                    v >= 1 - (2.963f / degPerPixel_) / S &&
                    (v >= 1 - (1.185f / degPerPixel_) / S || !smallMotion);
    if (!ok) continue;
    BlockCandidate c = p;
    c.rankScore = 0.3f * (0.5f * v + 0.5f * m) + 0.7f * p.rankScore;
    accepted.push_back(c);
  }
  if (accepted.empty()) return;
  dynamic_stitcher::sortByRank(accepted);
  marks[b].candidate = accepted[0];
  marks[b].on = true;
  chain.push_back(ChainElement{b, accepted[0]});
}

DynamicSticher::Chain DynamicSticher::buildChain(int s, const BlockCandidate& c, int low,
                                                 int high, std::vector<Mark>& marks) const {
  // marks is scratch space that callers reuse between chains, so marks of the previous chain must
  // be wiped first.
  marks.assign(blockRows_, Mark());
  marks[s].candidate = c;
  marks[s].on = true;
  Chain chain{ChainElement{s, c}};
  // Downwards the chain ends at the first row that fails to link, since the next turn finds its
  // mark off.
  for (int k = s + 1; k <= high; ++k) {
    if (!marks[k - 1].on || candidates_[k].empty()) break;
    linkStep(k - 1, k, marks, chain);
  }
  for (int k = s - 1; k >= low; --k) {
    if (candidates_[k].empty()) break;
    // Upwards a failed row is stepped over: the link starts from the nearest marked row below.
    // With s = 10 and no match in row 9, row 8 is compared with row 10. Chains can thus have holes
    // above s, though a row without candidates still ends them.
    int from = k + 1;
    while (from <= s && !marks[from].on) ++from;
    if (from > s) break;
    linkStep(from, k, marks, chain);
  }
  return chain;
}

// Half for the share of rows covered, half for the mean rank. A chain of 10 rows out of 40 with
// mean rank 0.6 scores 0.125 + 0.3 = 0.425. The chain must not be empty.
float DynamicSticher::chainScore(const Chain& chain) const {
  float sum = 0;
  for (const ChainElement& e : chain) sum += e.candidate.rankScore;
  const float n = static_cast<float>(chain.size());
  return 0.5f * (n / static_cast<float>(blockRows_)) + 0.5f * (sum / n);
}

// The best candidate of each row gives a rough choice, the clean-up turns it into segments, and
// firstFrameChains grows chains from those segments. The second clean-up is needed because the
// chains replace chosen_ altogether.
void DynamicSticher::firstFrameSelection() {
  chosen_.assign(blockRows_, {});
  for (int r = 0; r < blockRows_; ++r) {
    if (candidates_[r].empty()) continue;
    dynamic_stitcher::sortByRank(candidates_[r]);
    chosen_[r].push_back(candidates_[r][0]);
  }
  segmentCleanup();
  firstFrameChains();
  segmentCleanup();
  if (textureCheck_ && textureCheckMotion_ > 0) textureCheckFirst();
}

void DynamicSticher::firstFrameChains() {
  std::vector<std::vector<BlockCandidate>> pool(blockRows_);
  std::vector<Chain> picked;
  std::vector<Mark> marks;
  for (const RowSegment& sg : segments_) {
    // Segments of more than ten rows start a chain from every second row, which halves the work.
    const int step = sg.lastRow - sg.firstRow + 1 > 10 ? 2 : 1;
    std::vector<Chain> chains;
    for (int s = sg.firstRow; s <= sg.lastRow; s += step) {
      if (chosen_[s].empty()) continue;
      chains.push_back(buildChain(s, chosen_[s][0], 0, blockRows_ - 1, marks));
    }
    if (chains.empty()) continue;
    const Chain* best = nullptr;
    for (const Chain& c : chains) {
      const auto ext = extentOf(c);
      // Only a chain spanning the whole segment can win outright; among these the longest does,
      // the earlier one on a tie.
      if (ext.first > sg.firstRow || ext.second < sg.lastRow) continue;
      if (!best || c.size() > best->size()) best = &c;
    }
    Chain chosenChain;
    if (best) {
      chosenChain = *best;
      const float score = chainScore(chosenChain);
      // Elements carry the score of their chain from here on, so that a row reached by several
      // chains goes to the best chain rather than to the best single block.
      for (ChainElement& e : chosenChain) e.candidate.rankScore = score;
    } else {
      // No chain spans the segment, so one is pieced together: each row reached takes its
      // candidate from the highest scoring chain there.
      std::map<int, std::vector<BlockCandidate>> byRow;
      for (const Chain& c : chains) {
        const float score = chainScore(c);
        for (ChainElement e : c) {
          e.candidate.rankScore = score;
          byRow[e.row].push_back(e.candidate);
        }
      }
      for (const auto& row : byRow) chosenChain.push_back(ChainElement{row.first, bestOrFirst(row.second)});
    }
    for (const ChainElement& e : chosenChain) pool[e.row].push_back(e.candidate);
    picked.push_back(chosenChain);
  }
  // Rows that no picked chain reaches end up empty, even if they had a choice before.
  chosen_.assign(blockRows_, {});
  for (int r = 0; r < blockRows_; ++r) {
    if (pool[r].empty()) continue;
    dynamic_stitcher::sortByRank(pool[r]);
    chosen_[r].push_back(pool[r][0]);
  }
  resolveChainOverlaps(picked);
}

// Where two chains overlap but disagree on horizontal flow over three or more rows, the better
// chain takes the whole stretch, which avoids switching between them row by row.
void DynamicSticher::resolveChainOverlaps(std::vector<Chain>& chains) {
  const float limit = 1.4815f / degPerPixel_;
  std::vector<std::vector<BlockCandidate>> lists(blockRows_);
  auto candidateAt = [](const Chain& c, int row) {
    for (const ChainElement& e : c) {
      if (e.row == row) return e.candidate;
    }
    // A row the chain skipped yields a default candidate, told apart below by its zero width.
    return BlockCandidate();
  };
  for (size_t i = 0; i < chains.size(); ++i) {
    for (size_t j = i + 1; j < chains.size(); ++j) {
      if (chains[i].empty() || chains[j].empty()) continue;
      const auto a = extentOf(chains[i]), b = extentOf(chains[j]);
      if (!(a.first < b.second && b.first < a.second)) continue;
      // For overlapping extents the two middle values bound the shared rows: 2..9 and 5..14 sort
      // to 2, 5, 9, 14, giving 5..9.
      int ends[4] = {a.first, a.second, b.first, b.second};
      std::sort(ends, ends + 4);
      std::vector<std::pair<int, int>> runs;
      for (int r = ends[1]; r <= ends[2]; ++r) {
        const float d = std::fabs(candidateAt(chains[i], r).dx - candidateAt(chains[j], r).dx);
        if (!(d > limit)) continue;
        if (!runs.empty() && runs.back().second == r - 1) {
          runs.back().second = r;
        } else {
          runs.emplace_back(r, r);
        }
      }
      std::vector<std::pair<int, int>> merged;
      for (const auto& run : runs) {
        // Runs separated by a single agreeing row become one: 3..5 and 7..9 give 3..9, as 7 <= 5 +
        // 2.
        if (!merged.empty() && run.first <= merged.back().second + 2) {
          merged.back().second = run.second;
        } else {
          merged.push_back(run);
        }
      }
      for (const auto& run : merged) {
        if (run.second - run.first + 1 <= 2) continue;
        auto quality = [&](const Chain& c) {
          float sum = 0;
          int n = 0;
          for (int r = run.first; r <= run.second; ++r) {
            const BlockCandidate k = candidateAt(c, r);
            if (k.width == 0) continue;
            // A wide block counts most: 200 of 400 belt columns with a match score of 0.9 gives
            // 0.4 + 0.18 = 0.58. Rows the chain skipped are left out of the mean.
            sum += static_cast<float>(k.width) / static_cast<float>(beltWidth_) * 0.8f +
                   k.matchScore * 0.2f;
            ++n;
          }
          return n > 0 ? sum / static_cast<float>(n) : 0.0f;
        };
        const float qi = quality(chains[i]), qj = quality(chains[j]);
        const Chain& winner = qi > qj ? chains[i] : chains[j];
        const float q = qi > qj ? qi : qj;
        for (int r = run.first; r <= run.second; ++r) {
          BlockCandidate k = candidateAt(winner, r);
          if (k.width == 0) continue;
          k.rankScore = q;
          lists[r].push_back(k);
        }
      }
    }
  }
  // Several pairs of chains may have settled the same row; the highest quality wins and replaces
  // the choice made from the pool.
  for (int r = 0; r < blockRows_; ++r) {
    if (lists[r].empty()) continue;
    const BlockCandidate& c = bestOrFirst(lists[r]);
    if (chosen_[r].empty()) {
      chosen_[r].push_back(c);
    } else {
      chosen_[r][0] = c;
    }
  }
}

// Renews the flow inside researchRanges_ and records the result in rowState_: -1 outside the
// ranges, 3 for a row left without a new flow, 2 for a row that got one. The ranges index rows
// unchecked, so they must lie within the block rows, and seeds_ needs an entry for each range.
void DynamicSticher::researchChains(bool withTextureCheck) {
  rowState_.assign(blockRows_, -1);
  for (const RowRange& g : researchRanges_) {
    for (int r = g.first; r <= g.second; ++r) rowState_[r] = 3;
  }
  std::vector<std::vector<BlockCandidate>> pool(blockRows_);
  std::vector<Mark> marks;
  for (size_t i = 0; i < researchRanges_.size(); ++i) {
    const int e = researchRanges_[i].first, f = researchRanges_[i].second;
    // One or two rows cannot form a chain of more than two elements; such ranges are served
    // straight from the seeds further down.
    if (f - e + 1 <= 2) continue;
    std::vector<Chain> retained;
    for (int j = e; j <= f; ++j) {
      if (chosen_[j].empty()) continue;
      Chain c = buildChain(j, chosen_[j][0], e, f, marks);
      if (c.size() > 2) retained.push_back(std::move(c));
    }
    for (const auto& seed : seeds_[i]) {
      if (seed.row < e || seed.row > f) continue;
      const BlockCandidate c = seedPick(seed.row, seed.dx, seed.dy);
      if (c.width <= 0) continue;
      Chain chain = buildChain(seed.row, c, e, f, marks);
      if (chain.size() > 2) retained.push_back(std::move(chain));
    }
    for (const Chain& c : retained) {
      const float score = chainScore(c);
      for (ChainElement el : c) {
        el.candidate.rankScore = score;
        pool[el.row].push_back(el.candidate);
      }
    }
  }
  // A row that no chain reached keeps its earlier candidate in chosen_ while its state stays 3.
  for (int r = 0; r < blockRows_; ++r) {
    if (pool[r].empty()) continue;
    rowState_[r] = 2;
    dynamic_stitcher::sortByRank(pool[r]);
    chosen_[r].assign(1, pool[r][0]);
  }
  for (size_t i = 0; i < researchRanges_.size(); ++i) {
    const int e = researchRanges_[i].first, f = researchRanges_[i].second;
    if (f - e + 1 > 2) continue;
    for (int r = e; r <= f; ++r) {
      std::vector<BlockCandidate> picks;
      // In a short range each seed's flow is tried on every row of the range, whatever row the
      // seed belongs to.
      for (const auto& seed : seeds_[i]) {
        const BlockCandidate c = seedPick(r, seed.dx, seed.dy);
        if (c.width > 0) picks.push_back(c);
      }
      if (picks.empty()) continue;
      dynamic_stitcher::sortByRank(picks);
      rowState_[r] = 2;
      chosen_[r].assign(1, picks[0]);
    }
  }
  rowFlowsFromChosen();
  segmentWithDirection(1.4815f / degPerPixel_, directionThreshold_);
  for (const RowSegment& s : segments_) {
    if (s.lastRow - s.firstRow + 1 >= minSegmentRows_) continue;
    for (int r = s.firstRow; r <= s.lastRow; ++r) {
      // Segments are built over all rows, so neighbours outside the ranges count towards the
      // length, but their flow is not to be dropped here.
      if (rowState_[r] == -1) continue;
      chosen_[r].clear();
      rowState_[r] = 3;
    }
  }
  if (withTextureCheck && textureCheck_ && textureCheckMotion_ > 0) textureCheckResearch();
}

// Tests the part of the chosen block that lies inside the mask. A missing mask counts as no
// detail.
bool DynamicSticher::rowHasDetail(int row) const {
  if (chosen_[row].empty() || detailMask_.empty()) return false;
  const BlockCandidate& c = chosen_[row][0];
  const cv::Rect r = cv::Rect(c.x, c.y, c.width, c.height) & cv::Rect(0, 0, detailMask_.cols, detailMask_.rows);
  return r.area() > 0 && cv::countNonZero(detailMask_(r)) > 0;
}

void DynamicSticher::textureCheckFirst() {
  const float t = segmentThresholdPixels();
  rowFlowsFromChosen();
  segmentWithDirection(t, directionThreshold_);
  for (const RowSegment& s : segments_) {
    // Both the segment's mean and the row's own flow must exceed textureCheckMotion_ before a row
    // is cleared; slow rows keep their flow even without detail.
    if (!(length(s.meanDx, s.meanDy) > textureCheckMotion_)) continue;
    for (int r = s.firstRow; r <= s.lastRow; ++r) {
      if (length(rowFlow_[r].first, rowFlow_[r].second) > textureCheckMotion_ && !rowHasDetail(r))
        chosen_[r].clear();
    }
  }
  // Clearing may have split segments, so they are rebuilt and remnants below minSegmentRows_
  // dropped too.
  rowFlowsFromChosen();
  segmentFromChosen(t);
  for (const RowSegment& s : segments_) {
    if (s.lastRow - s.firstRow + 1 >= minSegmentRows_) continue;
    for (int r = s.firstRow; r <= s.lastRow; ++r) chosen_[r].clear();
  }
  for (int r = 0; r < blockRows_; ++r) {
    if (chosen_[r].empty()) invalidRows_[r] = true;
  }
  rowFlowsFromChosen();
  segmentFromChosen(t);
}

void DynamicSticher::textureCheckResearch() {
  const float t = 1.4815f / degPerPixel_;
  rowFlowsFromChosen();
  segmentWithDirection(t, directionThreshold_);
  for (const RowSegment& s : segments_) {
    if (!(length(s.meanDx, s.meanDy) > textureCheckMotion_)) continue;
    for (int r = s.firstRow; r <= s.lastRow; ++r) {
      // This applies to rows outside the research ranges as well, whose state then changes from -1
      // to 3. The length test below does spare rows still at -1.
      if (length(rowFlow_[r].first, rowFlow_[r].second) > textureCheckMotion_ && !rowHasDetail(r)) {
        chosen_[r].clear();
        rowState_[r] = 3;
      }
    }
  }
  rowFlowsFromChosen();
  segmentWithDirection(t, directionThreshold_);
  // rowFlow_ and segments_ are not rebuilt after this last clearing, so on return they may still
  // include the rows dropped here.
  for (const RowSegment& s : segments_) {
    if (s.lastRow - s.firstRow + 1 >= minSegmentRows_) continue;
    for (int r = s.firstRow; r <= s.lastRow; ++r) {
      if (rowState_[r] == -1) continue;
      chosen_[r].clear();
      rowState_[r] = 3;
    }
  }
}

}  // namespace cvn
