#pragma once

#include <Eigen/Core>

#include "graph_optimizer/base_edge.h"
#include "vslam/camera/base.h"
#include "vslam/optimize/internal/se3/shot_vertex.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace se3 {

// Builds the pose-optimisation edge that fits the camera model for one keypoint observation.
class pose_opt_edge_wrapper {
public:
    pose_opt_edge_wrapper(const camera::base* camera, shot_vertex* shot_vtx, const Eigen::Vector3d& pos_w,
                          unsigned int idx, float obs_x, float obs_y, float obs_x_right, float inv_sigma_sq,
                          float sqrt_chi_sq);
    virtual ~pose_opt_edge_wrapper() = default;

    // Whether the error and its Jacobian are finite under the vertex's current estimate: false for
    // a point at zero depth of a pinhole camera and for one on the vertical axis of a panorama.
    bool projection_is_finite() const;

    graphopt::Edge* edge_;
    const camera::base* camera_;
    unsigned int keypoint_index_;
    bool is_monocular_;
};

} // namespace se3
} // namespace internal
} // namespace optimize
} // namespace vslam
