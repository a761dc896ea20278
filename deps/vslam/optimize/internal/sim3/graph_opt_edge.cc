/*
 * Measures how far two keyframe similarities are from a given relative one, and can derive either
 * vertex from the other. The text form holds the inverse measurement's logarithm followed by the
 * upper triangle of the information matrix.
 */
#include "vslam/optimize/internal/sim3/graph_opt_edge.h"

#include <istream>
#include <ostream>

namespace vslam {
namespace optimize {
namespace internal {
namespace sim3 {

void graph_opt_edge::computeError() {
    const auto* v0 = static_cast<const shot_vertex*>(vertex(0));
    const auto* v1 = static_cast<const shot_vertex*>(vertex(1));
    // When S_1 = S_m * S_0 the product is the identity and its logarithm zero.
    error_ = (measurement_ * v0->estimate() * v1->estimate().inverse()).log();
}

void graph_opt_edge::initialEstimate(const std::set<graphopt::Vertex*>& from, graphopt::Vertex*) {
    auto* v0 = static_cast<shot_vertex*>(vertex(0));
    auto* v1 = static_cast<shot_vertex*>(vertex(1));
    if (from.count(v0) != 0) {
        v1->setEstimate(measurement_ * v0->estimate());
    } else {
        // Solves the same relation for vertex 0: S_0 = S_m^-1 * S_1.
        v0->setEstimate(measurement_.inverse() * v1->estimate());
    }
}

bool graph_opt_edge::read(std::istream& is) {
    graphopt::Vector7d values;
    for (int i = 0; i < 7; ++i) {
        is >> values(i);
    }
    // Undoes the inversion made by write().
    measurement_ = graphopt::Sim3(values).inverse();
    for (int i = 0; i < 7; ++i) {
        // The upper triangle of a 7x7 matrix has 28 values; each off-diagonal one is mirrored to
        // keep the matrix symmetric.
        for (int j = i; j < 7; ++j) {
            is >> information_(i, j);
            if (i != j) {
                information_(j, i) = information_(i, j);
            }
        }
    }
    return true;
}

bool graph_opt_edge::write(std::ostream& os) const {
    const graphopt::Vector7d values = measurement_.inverse().log();
    for (int i = 0; i < 7; ++i) {
        os << values(i) << " ";
    }
    for (int i = 0; i < 7; ++i) {
        for (int j = i; j < 7; ++j) {
            // Row by row from the diagonal, the order read() expects.
            os << " " << information_(i, j);
        }
    }
    return os.good();
}

} // namespace sim3
} // namespace internal
} // namespace optimize
} // namespace vslam
