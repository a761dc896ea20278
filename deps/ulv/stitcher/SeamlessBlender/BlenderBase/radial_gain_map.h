// A per-lens gain image painted from a radial table: every pixel within
// (table size - 1) / steps radii of the centre gets the table value
// interpolated at its distance, kept within [1, 1.5]; farther pixels keep
// their value.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace cvn::stitcher {

void buildRadialGainMap(const std::vector<float>& table, cv::Mat& view, int steps, float centreX,
                        float centreY, float radius);

}  // namespace cvn::stitcher
