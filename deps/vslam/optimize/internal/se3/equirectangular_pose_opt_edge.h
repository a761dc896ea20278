#pragma once

#include <Eigen/Core>

#include "graph_optimizer/base_edge.h"
#include "vslam/optimize/internal/se3/shot_vertex.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace se3 {

// Panorama observation of a fixed world point; error = measurement - projection.
class equirectangular_pose_opt_edge final : public graphopt::BaseUnaryEdge<2, Eigen::Vector2d, shot_vertex> {
public:
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW

    equirectangular_pose_opt_edge() = default;

    void computeError() override;
    void linearizeOplus() override;
    bool analyticJacobian() const override { return true; }
    bool read(std::istream& is) override;
    bool write(std::ostream& os) const override;

    // The camera-frame point under the current estimates.
    Eigen::Vector3d point_in_camera() const;

    Eigen::Vector3d pos_w_ = Eigen::Vector3d::Zero();
    double cols_ = 0.0, rows_ = 0.0;
};

} // namespace se3
} // namespace internal
} // namespace optimize
} // namespace vslam
