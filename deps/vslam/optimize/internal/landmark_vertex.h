#pragma once

#include <Eigen/Core>

#include "graph_optimizer/base_vertex.h"

namespace vslam {
namespace optimize {
namespace internal {

// A 3-D point in world coordinates.
class landmark_vertex final : public graphopt::BaseVertex<3, Eigen::Vector3d> {
public:
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW

    landmark_vertex() = default;

    bool read(std::istream& is) override;
    bool write(std::ostream& os) const override;

protected:
    void oplusImpl(const double* update) override;
    void setToOriginImpl() override;
};

} // namespace internal
} // namespace optimize
} // namespace vslam
