// Lens-shading gain maps: four CV_32FC1 gain planes stacked vertically, one
// per 2x2 cell position, applied to a raw image about its black levels or to
// a 16-bit BGR image after merging the planes into blue, green and red.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "hpc/ulv_common.h"
#include "isp/common/dng_image_params.h"

namespace ulv::isp {

// An empty map copies src; otherwise the map, normalised by its minimum, scales each sample.
aError RawGainMap(cv::InputArray src, cv::OutputArray dst, const DngImageParams& params);

// Corrects a CV_16UC3 image in place with the stored gains; an empty map is skipped.
aError BgrGainMap(cv::InputOutputArray image, const DngImageParams& params);

// Blue, green and red planes of the map (blue and red views, green the mean
// of the two green planes); empty for an empty map.
std::vector<cv::Mat> SplitGainMapBgr(int raw_type, cv::Mat gain_map);

namespace curve {

aError RawGainMapCPU(const cv::Mat& src, cv::Mat& dst, const DngImageParams& params);
aError BgrGainMapCPU(cv::Mat& image, const DngImageParams& params);

}  // namespace curve

}  // namespace ulv::isp
