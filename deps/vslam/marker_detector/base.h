#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include <opencv2/core.hpp>

#include "vslam/data/marker_detection_2d.h"

namespace vslam {
namespace camera {
class base;
}
namespace marker_model {
class base;
}

namespace marker_detector {

// Finds square markers in an image and gives each its pose relative to the camera.
class base {
public:
    base(const camera::base* camera, const std::shared_ptr<marker_model::base>& marker_model,
         int max_num_iterations, double max_error);
    virtual ~base() = default;

    // Markers whose pose error reaches max_error are dropped; an empty image gives nothing.
    void detect(const cv::_InputArray& in_image,
                std::unordered_map<unsigned int, data::marker_detection_2d>& markers_2d) const;

    // One quadruple of image corners per marker, and the markers' ids in the same order.
    virtual void find_marker_corners(const cv::_InputArray& in_image, std::vector<std::vector<cv::Point2f>>& corners,
                                     std::vector<int>& ids) const = 0;

protected:
    const camera::base* camera_;
    const std::shared_ptr<marker_model::base> marker_model_;
    const int max_num_iterations_;
    const double max_error_;
};

} // namespace marker_detector
} // namespace vslam
