#pragma once

#include <set>

#include "graph_optimizer/base_edge.h"
#include "vslam/optimize/internal/sim3/shot_vertex.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace sim3 {

// Relative similarity between two keyframes: zero error when S_1 = S_m * S_0.
// No Jacobian of its own: the graph layer differentiates computeError numerically.
class graph_opt_edge final : public graphopt::BaseBinaryEdge<7, graphopt::Sim3, shot_vertex, shot_vertex> {
public:
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW

    graph_opt_edge() = default;

    void computeError() override;
    // Sets vertex 1 from vertex 0 when vertex 0 is among the given ones, vertex 0 from vertex 1 otherwise.
    void initialEstimate(const std::set<graphopt::Vertex*>& from, graphopt::Vertex* to);
    double initialEstimatePossible(const std::set<graphopt::Vertex*>&, graphopt::Vertex*) const { return 1.0; }
    bool read(std::istream& is) override;
    bool write(std::ostream& os) const override;
};

} // namespace sim3
} // namespace internal
} // namespace optimize
} // namespace vslam
