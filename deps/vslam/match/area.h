#pragma once

#include <vector>

#include <opencv2/core/types.hpp>

#include "vslam/match/base.h"

namespace vslam {
namespace data {
class frame;
}
namespace match {

// Matches level-0 keypoints of an initial frame to a later frame inside a window around each
// keypoint's last matched position.
class area final : public base {
public:
    area(float lowe_ratio, bool check_orientation) : base(lowe_ratio, check_orientation) {}
    ~area() override = default;

    unsigned int match_in_consistent_area(const data::frame& frm_1, const data::frame& frm_2,
                                          std::vector<cv::Point2f>& last_positions,
                                          std::vector<int>& matched_indices, int margin) const;
};

} // namespace match
} // namespace vslam
