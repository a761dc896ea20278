#pragma once

#include "graph_optimizer/base_vertex.h"
#include "graph_optimizer/sim3.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace sim3 {

// A keyframe's world-to-camera similarity; increments apply on the left.
class shot_vertex final : public graphopt::BaseVertex<7, graphopt::Sim3> {
public:
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW

    shot_vertex() = default;

    // Text form: the logarithm of the inverse estimate.
    bool read(std::istream& is) override;
    bool write(std::ostream& os) const override;

    bool fixed_scale_ = false;

protected:
    void oplusImpl(const double* update) override;
    void setToOriginImpl() override;
};

} // namespace sim3
} // namespace internal
} // namespace optimize
} // namespace vslam
