// The statistics of the haze estimate: the top percentile of a dark channel's
// sampled histogram, and the fast guided filter that refines a transmission
// map along the grey image's edges.
#pragma once

#include <opencv2/core.hpp>

namespace ulv {
namespace underwater {

// 256 bins of an 8-bit single-channel image, every `step`-th row and column.
// The answer is the highest value v for which the samples at or above v
// reach trunc(total * fraction + 1); 256 when that target is 0 or less.
int TopPercentile(const cv::Mat& image8, int step, float fraction);

// Fast guided filter of the float map `p` steered by the float `guide` of the
// same size, in place: both subsampled by `factor`, box windows of
// 2 * radius / factor + 1, coefficients upsampled and applied at full size.
// The guide is taken on the scale of `range`.
void GuidedFilter(const cv::Mat& guide, cv::Mat& p, int radius, double eps, int factor, double range);

}  // namespace underwater
}  // namespace ulv
