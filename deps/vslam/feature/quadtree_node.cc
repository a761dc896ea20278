/*
 * Divides a rectangle and its corners among four child rectangles that meet at a rounded midpoint,
 * leaving the node itself unchanged.
 */
#include "vslam/feature/quadtree_node.h"

#include <cmath>

namespace vslam {
namespace feature {

std::array<quadtree_node, 4> quadtree_node::split() const {
    // Odd sizes give the extra pixel to the left or top: a width of 5 splits into 3 and 2.
    const int half_x = static_cast<int>(std::ceil(static_cast<double>(pt_end_.x - pt_begin_.x) / 2.0));
    const int half_y = static_cast<int>(std::ceil(static_cast<double>(pt_end_.y - pt_begin_.y) / 2.0));
    const cv::Point2i mid(pt_begin_.x + half_x, pt_begin_.y + half_y);
    std::array<quadtree_node, 4> children;
    children[0].pt_begin_ = pt_begin_;
    children[0].pt_end_ = mid;
    children[1].pt_begin_ = {mid.x, pt_begin_.y};
    children[1].pt_end_ = {pt_end_.x, mid.y};
    children[2].pt_begin_ = {pt_begin_.x, mid.y};
    children[2].pt_end_ = {mid.x, pt_end_.y};
    children[3].pt_begin_ = mid;
    children[3].pt_end_ = pt_end_;
    for (auto& child : children) {
        child.keypts_.reserve(keypts_.size());
    }
    for (const auto& keypt : keypts_) {
        // A corner on a dividing line goes right or down, so each lands in exactly one child.
        children[(keypt.pt.x >= mid.x ? 1 : 0) + (keypt.pt.y >= mid.y ? 2 : 0)].keypts_.push_back(keypt);
    }
    return children;
}

} // namespace feature
} // namespace vslam
