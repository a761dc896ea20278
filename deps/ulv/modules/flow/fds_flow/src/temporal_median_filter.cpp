/*
 * Smooths a sequence of float planes over time by replacing a cell with the median of its recent
 * values. A cell has a queue of past values and, except in the sorting variant, a histogram of
 * their bins from which the median is read. Rows flagged as fresh take in the new value; the
 * others only let their history run down. This state persists between calls, so an instance has to
 * be fed the same grid, with the same row stride, frame after frame.
 */
#include "fds_flow/temporal_median_filter.h"

#include <algorithm>
#include <cmath>

#include <tbb/parallel_for.h>

namespace ulv::flow {

namespace {
// Gives 0, 1 or 2 for a below, equal to or above b; two such digits form the base 3 key of
// updateTable.
int compare(int a, int b) { return a < b ? 0 : (a == b ? 1 : 2); }
}  // namespace

TemporalMedianFilter::TemporalMedianFilter(int width_, int height_, float offset_, float scale_,
                                           int bins_, int window_)
    // Counts are 8-bit: the window stays within 1 .. 255.
    : width(width_), height(height_), window(std::clamp(window_, 1, 255)), offset(offset_),
      scale(scale_),
      bins(std::max(bins_, 0)) {
  const size_t n = static_cast<size_t>(std::max(width, 0)) * std::max(height, 0);
  histograms.assign(n * bins, 0);
  histories.resize(n);
  medianBins.assign(n, 0);
  belowCounts.assign(n, 0);
  uptoCounts.assign(n, 0);
  holdCounters.assign(n, 0);
  directions.assign(n, false);
  lastOutputs.assign(n, 0.0f);
  const int deltas[9][2] = {{0, 0}, {-1, 0}, {-1, -1}, {1, 0}, {0, 0},
                            {0, -1}, {1, 1},  {0, 1},  {0, 0}};
  // Entry 3 * compare(a, m) + compare(b, m) holds the changes of the counts below and up to median
  // bin m when a leaves and b enters. With a below m and b above it the key is 2, and both counts
  // drop by 1.
  for (int key = 0; key < 9; ++key) updateTable[key] = {deltas[key][0], deltas[key][1]};
}

// Runs a cell down when its row has no new value. With a window of 5, a history of 2 or more loses
// its oldest value, while a single leftover is cleared along with the histogram.
void TemporalMedianFilter::age(int p) {
  auto& history = histories[p];
  if (static_cast<int>(history.size()) < window / 2) {
    history.clear();
    std::fill_n(histogram(p), bins, 0);
  } else if (!history.empty()) {
    const int a = binOf(history.front());
    history.pop_front();
    if (inRange(a)) --histogram(p)[a];
  }
}

// Walks the bins until the running count reaches the rank, and stores that bin with its counts as
// the starting point for the shortcut in update().
bool TemporalMedianFilter::scan(int p, int rank, float* out) {
  const uint8_t* hist = histogram(p);
  int sum = 0;
  for (int k = 0; k < bins; ++k) {
    if (sum + hist[k] >= rank) {
      medianBins[p] = k;
      belowCounts[p] = static_cast<uint8_t>(sum);
      uptoCounts[p] = static_cast<uint8_t>(sum + hist[k]);
      *out = valueOf(k);
      return true;
    }
    sum += hist[k];
  }
  return false;
}

bool TemporalMedianFilter::update(int p, float v, float* out) {
  const int b = binOf(v);
  // An unusable value is turned away before the history is touched, so the histogram and the queue
  // stay in step and the caller's plane keeps its value.
  if (!inRange(b)) return false;
  auto& history = histories[p];
  uint8_t* hist = histogram(p);
  int a = -1;
  if (static_cast<int>(history.size()) >= window && !history.empty()) {
    a = binOf(history.front());
    history.pop_front();
    --hist[a];
  }
  history.push_back(v);
  ++hist[b];
  const int n = static_cast<int>(history.size());
  const int rank = (n + 1) / 2;
  // The shortcut needs a full window: the rank is then unchanged and the stored counts belong to
  // the previous update. For window 5 the rank is 3; if the counts go from 2 and 3 to 1 and 2, bin
  // m no longer reaches it and scan() searches afresh.
  if (a >= 0) {
    const int m = medianBins[p];
    const auto& delta = updateTable.at(3 * compare(a, m) + compare(b, m));
    const int below = belowCounts[p] + delta.first;
    const int upto = uptoCounts[p] + delta.second;
    if (below < rank && upto >= rank) {
      belowCounts[p] = static_cast<uint8_t>(below);
      uptoCounts[p] = static_cast<uint8_t>(upto);
      *out = valueOf(m);
      return true;
    }
  }
  return scan(p, rank, out);
}

// The index p addresses both the plane and the per-cell state, so rowStride counts floats. Rows
// touch separate cells as long as w does not exceed rowStride, which lets them run in parallel
// without locks.
void TemporalMedianFilter::apply(float* plane, int w, int h, int rowStride,
                                 const std::vector<bool>& rowFlags) {
  if (w < 1 || h < 1) return;
  tbb::parallel_for(0, h, [&](int y) {
    const bool fresh = y < static_cast<int>(rowFlags.size()) && rowFlags[y];
    for (int x = 0; x < w; ++x) {
      const int p = y * rowStride + x;
      if (fresh) {
        float out;
        if (update(p, plane[p], &out)) plane[p] = out;
      } else {
        age(p);
      }
    }
  });
}

// Adds a hold on top of the median: a held cell repeats its last output. The counter falls on held
// frames and on calm ones, so a lasting jump gets through after at most holdFrames fresh frames.
void TemporalMedianFilter::applySerialHeld(float* plane, int w, int h, int rowStride,
                                           const std::vector<bool>& rowFlags) {
  for (int y = 0; y < h; ++y) {
    const bool fresh = y < static_cast<int>(rowFlags.size()) && rowFlags[y];
    for (int x = 0; x < w; ++x) {
      const int p = y * rowStride + x;
      if (!fresh) {
        age(p);
        continue;
      }
      float o;
      if (!update(p, plane[p], &o)) continue;
      const float t = lastOutputs[p];
      if (std::fabs(o - t) > jumpThreshold && holdCounters[p] > 0) {
        if ((o - t > 0) == directions[p]) {
          plane[p] = t;
          --holdCounters[p];
        } else {
          plane[p] = o;
          lastOutputs[p] = o;
          holdCounters[p] = static_cast<uint8_t>(holdFrames);
        }
      } else {
        plane[p] = o;
        lastOutputs[p] = o;
        if (holdCounters[p] > 0) {
          --holdCounters[p];
        } else {
          directions[p] = o - t > 0;
          holdCounters[p] = static_cast<uint8_t>(holdFrames);
        }
      }
    }
  }
}

void TemporalMedianFilter::applySerialPlain(float* plane, int w, int h, int rowStride,
                                            const std::vector<bool>& rowFlags) {
  for (int y = 0; y < h; ++y) {
    const bool fresh = y < static_cast<int>(rowFlags.size()) && rowFlags[y];
    for (int x = 0; x < w; ++x) {
      const int p = y * rowStride + x;
      if (!fresh) {
        age(p);
        continue;
      }
      auto& history = histories[p];
      uint8_t* hist = histogram(p);
      // The oldest value leaves before the new one is checked, so a rejected value still shortens
      // a full history by one, unlike in update().
      if (static_cast<int>(history.size()) >= window && !history.empty()) {
        const int a = binOf(history.front());
        history.pop_front();
        if (inRange(a)) --hist[a];
      }
      const int b = binOf(plane[p]);
      if (!inRange(b)) continue;
      history.push_back(plane[p]);
      ++hist[b];
      const int rank = (static_cast<int>(history.size()) + 1) / 2;
      int sum = 0;
      for (int k = 0; k < bins; ++k) {
        sum += hist[k];
        if (sum >= rank) {
          plane[p] = valueOf(k);
          break;
        }
      }
    }
  }
}

void TemporalMedianFilter::applySerialSorted(float* plane, int w, int h, int rowStride,
                                             const std::vector<bool>& rowFlags) {
  for (int y = 0; y < h; ++y) {
    const bool fresh = y < static_cast<int>(rowFlags.size()) && rowFlags[y];
    for (int x = 0; x < w; ++x) {
      const int p = y * rowStride + x;
      auto& history = histories[p];
      if (!fresh) {
        if (static_cast<int>(history.size()) < window / 2)
          history.clear();
        else if (!history.empty())
          history.pop_front();
        continue;
      }
      if (static_cast<int>(history.size()) >= window && !history.empty()) history.pop_front();
      history.push_back(plane[p]);
      std::vector<float> sorted(history.begin(), history.end());
      std::sort(sorted.begin(), sorted.end());
      // Takes the upper middle for an even count, where the histogram variants take the lower: of
      // 4 values this is the third smallest, while rank (4 + 1) / 2 is the second. The result is a
      // stored value, not one rebuilt from a bin.
      plane[p] = sorted[sorted.size() / 2];
    }
  }
}

}  // namespace ulv::flow
