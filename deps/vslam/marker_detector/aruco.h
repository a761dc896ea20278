#pragma once

#include <memory>

#include "vslam/marker_detector/base.h"

namespace vslam {
namespace marker_detector {

// ArUco markers. No corner search is available in this build: it finds nothing, and the
// marker dictionary and the search settings it would use stay empty.
class aruco final : public base {
public:
    // Opaque to this build: a corner search would supply both.
    struct dictionary;
    struct detector_parameters;

    aruco(const camera::base* camera, const std::shared_ptr<marker_model::base>& marker_model,
          int max_num_iterations, double max_error);

    // True when a real corner search is built in; never in this build.
    static bool is_available() { return false; }

    void find_marker_corners(const cv::_InputArray& in_image, std::vector<std::vector<cv::Point2f>>& corners,
                             std::vector<int>& ids) const override;

    const std::shared_ptr<dictionary>& marker_dictionary() const { return dictionary_; }
    const std::shared_ptr<detector_parameters>& parameters() const { return parameters_; }

private:
    std::shared_ptr<dictionary> dictionary_;
    std::shared_ptr<detector_parameters> parameters_;
};

} // namespace marker_detector
} // namespace vslam
