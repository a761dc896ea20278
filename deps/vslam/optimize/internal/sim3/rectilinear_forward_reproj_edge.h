#pragma once

#include "vslam/optimize/internal/sim3/base_forward_reproj_edge.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace sim3 {

// Pinhole projection; no depth test.
class perspective_forward_reproj_edge final : public base_forward_reproj_edge {
public:
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW

    Eigen::Vector2d project_point(const Eigen::Vector3d& pos_c) const override {
        return {fx_ * pos_c(0) / pos_c(2) + cx_, fy_ * pos_c(1) / pos_c(2) + cy_};
    }

    double fx_ = 0.0, fy_ = 0.0, cx_ = 0.0, cy_ = 0.0;
};

} // namespace sim3
} // namespace internal
} // namespace optimize
} // namespace vslam
