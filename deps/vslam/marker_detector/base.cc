/*
 * Turns the corners a derived class finds into marker poses. Each quadruple is undistorted,
 * converted to bearings and handed with the model's corner positions to the PnP solver, and the
 * result is stored under the marker id if its error is small enough. The map is not cleared first,
 * so entries from earlier calls stay unless the same id is found again.
 */
#include "vslam/marker_detector/base.h"

#include "vslam/camera/base.h"
#include "vslam/marker_model/base.h"
#include "vslam/solve/pnp_solver.h"

namespace vslam {
namespace marker_detector {

base::base(const camera::base* camera, const std::shared_ptr<marker_model::base>& marker_model,
           int max_num_iterations, double max_error)
    : camera_(camera), marker_model_(marker_model), max_num_iterations_(max_num_iterations), max_error_(max_error) {}

void base::detect(const cv::_InputArray& in_image,
                  std::unordered_map<unsigned int, data::marker_detection_2d>& markers_2d) const {
    if (in_image.empty()) {
        return;
    }
    std::vector<std::vector<cv::Point2f>> corners;
    std::vector<int> ids;
    find_marker_corners(in_image, corners, ids);

    const camera::eigen_alloc_vector_3d corners_pos(marker_model_->corners_pos_.begin(),
                                                   marker_model_->corners_pos_.end());
    for (std::size_t i = 0; i < corners.size() && i < ids.size(); ++i) {
        // The solver pairs bearings with the model's four corners by position, so another corner
        // count cannot be used; a negative id would wrap to a huge unsigned key.
        if (corners[i].size() != 4 || ids[i] < 0) {
            continue;
        }
        std::vector<cv::Point2f> undist_corners;
        camera_->undistort_points(corners[i], undist_corners);
        camera::eigen_alloc_vector_3d bearings;
        camera_->convert_points_to_bearings(undist_corners, bearings);
        Eigen::Matrix3d rot_cm;
        Eigen::Vector3d trans_cm;
        // A negative iteration limit becomes 0 here; cast directly, -1 would turn into 4294967295
        // iterations.
        const double error = solve::pnp_solver::compute_pose(bearings, corners_pos, rot_cm, trans_cm,
                                                             static_cast<unsigned int>(std::max(max_num_iterations_, 0)));
        if (error < max_error_) {
            // A second marker with the same id in one image replaces the first.
            markers_2d.insert_or_assign(static_cast<unsigned int>(ids[i]),
                                        data::marker_detection_2d(undist_corners, bearings, rot_cm, trans_cm, ids[i],
                                                                  marker_model_));
        }
    }
}

} // namespace marker_detector
} // namespace vslam
