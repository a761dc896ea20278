#pragma once

#include <cmath>

#include "vslam/optimize/internal/sim3/base_backward_reproj_edge.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace sim3 {

// Longitude and latitude of the ray mapped onto the panorama.
class equirectangular_backward_reproj_edge final : public base_backward_reproj_edge {
public:
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW

    Eigen::Vector2d project_point(const Eigen::Vector3d& pos_c) const override {
        const double theta = std::atan2(pos_c(0), pos_c(2));
        const double phi = -std::asin(pos_c(1) / pos_c.norm());
        return {cols_ * (0.5 + theta / (2.0 * M_PI)), rows_ * (0.5 - phi / M_PI)};
    }

    double cols_ = 0.0, rows_ = 0.0;
};

} // namespace sim3
} // namespace internal
} // namespace optimize
} // namespace vslam
