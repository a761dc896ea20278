#pragma once

#include <Eigen/Core>

#include "graph_optimizer/base_edge.h"
#include "vslam/optimize/internal/sim3/transform_vertex.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace sim3 {

// Observation of a keypoint of keyframe 1: the landmark of keyframe 2 taken through the transform.
// No Jacobian of its own: the graph layer differentiates computeError numerically.
class base_forward_reproj_edge : public graphopt::BaseUnaryEdge<2, Eigen::Vector2d, transform_vertex> {
public:
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW

    base_forward_reproj_edge() = default;

    void computeError() override;
    bool read(std::istream& is) override;
    bool write(std::ostream& os) const override;

    // Camera-frame point to pixel.
    virtual Eigen::Vector2d project_point(const Eigen::Vector3d& pos_c) const = 0;

    Eigen::Vector3d pos_w_ = Eigen::Vector3d::Zero();
};

} // namespace sim3
} // namespace internal
} // namespace optimize
} // namespace vslam
