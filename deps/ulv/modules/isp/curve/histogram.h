// The histogram record with its percentile searches, and the histograms that
// count on the calling thread: shift-binned 8/16-bit histograms (one of them
// white-balancing a raw image first) and the green histogram of a raw image.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

#include "hpc/ulv_common.h"
#include "isp/common/dng_image_params.h"

namespace ulv::isp {

struct Histogram {
  uint32_t* bins = nullptr;
  int32_t bin_count = 0;
  int32_t max_index = 0;

  Histogram() = default;
  Histogram(const Histogram&) = delete;
  Histogram& operator=(const Histogram&) = delete;
  Histogram(Histogram&& other) noexcept;
  Histogram& operator=(Histogram&& other) noexcept;
  ~Histogram();

  // Frees the old counters and makes `count`, zeroed when `clear`; false (and
  // no counters) when the count does not fit a signed 32-bit number.
  bool Allocate(uint32_t count, bool clear);

  // The highest index whose bins up to max_index hold at least
  // trunc(total * fraction + 1) samples; `ratio` receives the count reached
  // over the total. Past bin 0 the walk goes on counting bin 0 (-1, -2, ...);
  // where that can never reach the target (bin 0 empty, or no bins) it ends at 0.
  int FindTopPercentile(float fraction, float* ratio = nullptr) const;
  // The lowest index whose bins from 0 hold the target, counted upwards;
  // past max_index it goes on counting that bin and ends there where it cannot.
  int FindBottomPercentile(float fraction, float* ratio = nullptr) const;

  // A 1000 x 1000 CV_8UC1 bar chart of the bins.
  cv::Mat Plot() const;
};

// Shift-binned histogram of a CV_16UC1 raw image, white-balanced with the
// record first, or of a CV_16UC3 image; bins of 1, 2, 4 or 8 values up to the
// record's white level. Every `step`-th row and column.
aError MakeHistogram(cv::InputArray in, const DngImageParams& params, Histogram& hist, int step);

// Shift-binned histogram up to `max_value` of a CV_16UC1/CV_16UC3 image, or
// of a CV_8UC1/CV_8UC3 image in 256 bins; 3-channel images give the average
// of their channels' histograms.
aError MakeHistogram(cv::InputArray in, uint16_t max_value, Histogram& hist, int step);

// Green samples of a CV_16UC1 raw image in 4096 bins of 16 values (`hist`
// holds exactly 4096 counters), every `step`-th row from the row's first green column.
aError RawHistogramG(cv::InputArray in, const DngImageParams& params, uint32_t* hist, int step);

}  // namespace ulv::isp
