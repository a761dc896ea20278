#pragma once

#include <array>
#include <list>
#include <vector>

#include <opencv2/core.hpp>

namespace vslam {
namespace feature {

// A rectangle of one level's detection area and the corners inside it.
class quadtree_node {
public:
    // Four children, top-left, top-right, bottom-left, bottom-right; corners keep their order.
    std::array<quadtree_node, 4> split() const;

    std::vector<cv::KeyPoint> keypts_;
    cv::Point2i pt_begin_, pt_end_;
    std::list<quadtree_node>::iterator iter_;
};

} // namespace feature
} // namespace vslam
