/*
 * Picks the pose-only edge that fits the camera model and the observation, fills it and attaches
 * the pose vertex and a Huber kernel. The edge is kept through a base pointer, so later casts have
 * to repeat the same choice from the stored camera and monocular flag.
 */
#include "vslam/optimize/internal/se3/pose_opt_edge_wrapper.h"

#include <cmath>

#include "graph_optimizer/robust_kernel.h"
#include "vslam/optimize/internal/se3/pinhole_intrinsics.h"
#include "vslam/optimize/internal/se3/equirectangular_pose_opt_edge.h"
#include "vslam/optimize/internal/se3/mono_rectilinear_pose_opt_edge.h"
#include "vslam/optimize/internal/se3/stereo_rectilinear_pose_opt_edge.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace se3 {

// A negative obs_x_right means there is no right-image match: -1 gives a monocular edge, 0 or more
// a stereo one. The camera pointer is kept and read again later, so it must stay valid as long as
// the wrapper is used.
pose_opt_edge_wrapper::pose_opt_edge_wrapper(const camera::base* camera, shot_vertex* shot_vtx,
                                             const Eigen::Vector3d& pos_w, unsigned int idx, float obs_x,
                                             float obs_y, float obs_x_right, float inv_sigma_sq, float sqrt_chi_sq)
    : camera_(camera), keypoint_index_(idx), is_monocular_(obs_x_right < 0) {
    // Tested first because intrinsics_of() has no case for this model; the monocular flag plays no
    // part in this branch.
    if (camera->model_type_ == camera::model_type_t::Equirectangular) {
        auto* edge = new equirectangular_pose_opt_edge();
        edge->setMeasurement(Eigen::Vector2d(obs_x, obs_y));
        edge->setInformation(Eigen::Matrix2d::Identity() * inv_sigma_sq);
        edge->cols_ = camera->cols_;
        edge->rows_ = camera->rows_;
        edge->pos_w_ = pos_w;
        edge_ = edge;
    } else if (is_monocular_) {
        const pinhole_intrinsics k = intrinsics_of(camera);
        auto* edge = new mono_perspective_pose_opt_edge();
        edge->setMeasurement(Eigen::Vector2d(obs_x, obs_y));
        // Weights the squared pixel error by the inverse variance: an error of (3, 4) with 0.25
        // gives 25 * 0.25 = 6.25.
        edge->setInformation(Eigen::Matrix2d::Identity() * inv_sigma_sq);
        edge->fx_ = k.fx;
        edge->fy_ = k.fy;
        edge->cx_ = k.cx;
        edge->cy_ = k.cy;
        edge->pos_w_ = pos_w;
        edge_ = edge;
    } else {
        const pinhole_intrinsics k = intrinsics_of(camera);
        auto* edge = new stereo_perspective_pose_opt_edge();
        edge->setMeasurement(Eigen::Vector3d(obs_x, obs_y, obs_x_right));
        edge->setInformation(Eigen::Matrix3d::Identity() * inv_sigma_sq);
        edge->fx_ = k.fx;
        edge->fy_ = k.fy;
        edge->cx_ = k.cx;
        edge->cy_ = k.cy;
        edge->focal_x_baseline_ = camera->focal_x_baseline_;
        edge->pos_w_ = pos_w;
        edge_ = edge;
    }
    edge_->setVertex(0, shot_vtx);
    auto* kernel = new graphopt::RobustKernelHuber();
    // The Huber threshold applies to the root of the chi-square value, hence the square root: with
    // 2, errors up to a chi-square of 4 stay quadratic and larger ones grow linearly.
    kernel->setDelta(sqrt_chi_sq);
    edge_->setRobustKernel(kernel);
}

bool pose_opt_edge_wrapper::projection_is_finite() const {
    // Same order of tests as in the constructor; a cast to another edge type than the one created
    // would be undefined behaviour.
    if (camera_->model_type_ == camera::model_type_t::Equirectangular) {
        const auto* edge = static_cast<const equirectangular_pose_opt_edge*>(edge_);
        const Eigen::Vector3d p = edge->point_in_camera();
        // The projection and its Jacobian divide by |p| and by the distance from the vertical axis.
        return p.allFinite() && p(0) * p(0) + p(2) * p(2) > 0.0;
    }
    const Eigen::Vector3d p = is_monocular_ ? static_cast<const mono_perspective_pose_opt_edge*>(edge_)->point_in_camera()
                                            : static_cast<const stereo_perspective_pose_opt_edge*>(edge_)->point_in_camera();
    // Only zero depth is refused, as the projection divides by it; a point behind the camera still
    // passes.
    return p.allFinite() && p(2) != 0.0;
}

} // namespace se3
} // namespace internal
} // namespace optimize
} // namespace vslam
