// Per-pixel temporal median of one plane over a window of recent in-range
// values, kept as a queue and a histogram of quantised values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ulv::flow {

class TemporalMedianFilter {
 public:
  TemporalMedianFilter(int width, int height, float offset, float scale, int bins, int window);

  // rowFlags[y]: row y carries fresh values; a clear row ages its pixels.
  void apply(float* plane, int width, int height, int rowStride,
             const std::vector<bool>& rowFlags);
  // Whole-plane variants on the calling thread.
  void applySerialHeld(float* plane, int width, int height, int rowStride,
                       const std::vector<bool>& rowFlags);
  void applySerialPlain(float* plane, int width, int height, int rowStride,
                        const std::vector<bool>& rowFlags);
  void applySerialSorted(float* plane, int width, int height, int rowStride,
                         const std::vector<bool>& rowFlags);

  int binCount() const { return bins; }

 private:
  // Truncated toward zero, so that (-1, 0) is bin 0; a value beyond the bins
  // (or not a number) has none, before it could overflow the conversion.
  int binOf(float v) const {
    const float b = (v - offset) * scale;
    return b > -1.0f && b < static_cast<float>(bins) ? static_cast<int>(b) : -1;
  }
  bool inRange(int b) const { return b >= 0 && b < bins; }
  float valueOf(int b) const { return static_cast<float>(b) / scale + offset; }
  uint8_t* histogram(int p) { return histograms.data() + static_cast<size_t>(p) * bins; }
  void age(int p);
  // Updates pixel p with v; answers whether the median was written to *out.
  bool update(int p, float v, float* out);
  bool scan(int p, int rank, float* out);

  std::vector<uint8_t> histograms;
  std::vector<std::deque<float>> histories;
  std::vector<int32_t> medianBins;
  std::vector<uint8_t> belowCounts;
  std::vector<uint8_t> uptoCounts;
  std::unordered_map<int32_t, std::pair<int32_t, int32_t>> updateTable;
  int width;
  int height;
  int window;
  float offset;
  float scale;
  int bins;
  std::vector<uint8_t> holdCounters;
  std::vector<bool> directions;
  float jumpThreshold = 0.1f;
  int holdFrames = 10;
  std::vector<float> lastOutputs;
};

}  // namespace ulv::flow
