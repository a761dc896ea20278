/*
 * Empties both output lists and reports no markers, so base::detect, which calls this override,
 * has nothing to loop over and leaves its caller's map unchanged.
 */
#include "vslam/marker_detector/aruco.h"

namespace vslam {
namespace marker_detector {

aruco::aruco(const camera::base* camera, const std::shared_ptr<marker_model::base>& marker_model,
             int max_num_iterations, double max_error)
    : base(camera, marker_model, max_num_iterations, max_error) {}

void aruco::find_marker_corners(const cv::_InputArray&, std::vector<std::vector<cv::Point2f>>& corners,
                                std::vector<int>& ids) const {
    corners.clear();
    ids.clear();
}

} // namespace marker_detector
} // namespace vslam
