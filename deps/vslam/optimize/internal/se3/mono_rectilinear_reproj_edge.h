#pragma once

#include <Eigen/Core>

#include "graph_optimizer/base_edge.h"
#include "vslam/optimize/internal/landmark_vertex.h"
#include "vslam/optimize/internal/se3/shot_vertex.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace se3 {

// Pinhole observation tying a point to a keyframe pose; error = measurement - projection.
class mono_perspective_reproj_edge final : public graphopt::BaseBinaryEdge<2, Eigen::Vector2d, landmark_vertex, shot_vertex> {
public:
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW

    mono_perspective_reproj_edge() = default;

    void computeError() override;
    void linearizeOplus() override;
    bool analyticJacobian() const override { return true; }
    bool read(std::istream& is) override;
    bool write(std::ostream& os) const override;

    // Whether the point lies strictly in front of the camera.
    bool depth_is_positive() const;
    // The camera-frame point under the current estimates.
    Eigen::Vector3d point_in_camera() const;

    double fx_ = 0.0, fy_ = 0.0, cx_ = 0.0, cy_ = 0.0;
};

} // namespace se3
} // namespace internal
} // namespace optimize
} // namespace vslam
