// The bar chart of a histogram, for visual checks.
#include "isp/curve/histogram.h"

#include <algorithm>

namespace ulv::isp {

cv::Mat Histogram::Plot() const {
  cv::Mat chart(1000, 1000, CV_8UC1, cv::Scalar(0));
  if (bins == nullptr || bin_count < 1) return chart;
  const float largest = static_cast<float>(*std::max_element(bins, bins + bin_count));
  for (int i = 0; i < 1000; ++i) {
    uint8_t* row = chart.ptr<uint8_t>(i);
    // If all bins are zero the divisor is infinite, so level is 0 and no bin exceeds it: the chart
    // stays black.
    const float level = static_cast<float>(1000 - i) / (1000.f / largest);
    for (int j = 0; j < 1000; ++j) {
      // Rounds to the nearest bin: with 256 bins, column 0 shows bin 0 and column 999 bin 255.
      const int bin = static_cast<int>(static_cast<float>(j) / 999.f * static_cast<float>(bin_count - 1) + 0.5f);
      if (static_cast<float>(bins[bin]) > level) row[j] = 255;
    }
  }
  return chart;
}

}  // namespace ulv::isp
