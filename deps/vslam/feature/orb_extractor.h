#pragma once

#include <list>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include "vslam/feature/orb_params.h"
#include "vslam/feature/orb_patch.h"
#include "vslam/feature/quadtree_node.h"

namespace vslam {
namespace feature {

// Keypoints and 256-bit binary descriptors of an 8-bit grey image: FAST corners in overlapping
// cells of every pyramid level, spread by a quadtree, oriented by their intensity centroid.
class orb_extractor {
public:
    // mask_rectangles: each at least x_min, x_max, y_min, y_max as fractions of the image size.
    orb_extractor(const orb_params* orb_params, unsigned int min_size,
                  const std::vector<std::vector<float>>& mask_rectangles);
    virtual ~orb_extractor() = default;

    // An empty image leaves the outputs untouched; an image without corners empties them, as do
    // an image that is not 8-bit grey and a mask that is not an 8-bit image of its size (with a
    // warning). Pyramid levels smaller than a pixel hold no corners. A rectangle with fewer than
    // four values raises std::out_of_range.
    void extract(const cv::_InputArray& in_image, const cv::_InputArray& in_image_mask,
                 std::vector<cv::KeyPoint>& keypts, const cv::_OutputArray& out_descriptors);

private:
    void build_image_pyramid(const cv::Mat& image);
    void build_rectangle_mask(unsigned int cols, unsigned int rows);
    void detect_keypoints_in_cells(std::vector<std::vector<cv::KeyPoint>>& all_keypts, const cv::Mat& mask);
    std::vector<cv::KeyPoint> spread_keypoints_by_quadtree(const std::vector<cv::KeyPoint>& keypts_to_distribute,
                                                           int min_x, int max_x, int min_y, int max_y,
                                                           float scale_factor) const;
    static std::list<quadtree_node> make_initial_quadtree_nodes(const std::vector<cv::KeyPoint>& keypts, int min_x,
                                                                int max_x, int min_y, int max_y);
    // Zeroes the level's descriptor rows and fills row i with keypoint i's tests on the blurred level.
    void describe_level(const cv::Mat& image, const std::vector<cv::KeyPoint>& keypts, cv::Mat& descriptors) const;
    // The corner of highest response of every node (the first on ties), in node order.
    static std::vector<cv::KeyPoint> keep_strongest_per_node(const std::list<quadtree_node>& nodes);

    const orb_params* orb_params_;
    const std::vector<std::vector<float>> mask_rectangles_;
    // Rebuilt by every extract; level 0 shares the caller's image.
    std::vector<cv::Mat> image_pyramid_;
    const unsigned int min_size_;
    bool mask_is_initialized_ = false;
    cv::Mat rect_mask_;
    // Each level blurred for its descriptors.
    std::vector<cv::Mat> blurred_;
    orb_patch patch_;
};

} // namespace feature
} // namespace vslam
