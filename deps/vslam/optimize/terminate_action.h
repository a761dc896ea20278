#pragma once

#include "graph_optimizer/sparse_optimizer_terminate_action.h"

namespace vslam {
namespace optimize {

// Stops an optimisation when the relative gain of the robust cost falls below the threshold,
// and remembers whether it did.
class terminate_action final : public graphopt::SparseOptimizerTerminateAction {
public:
    terminate_action() = default;
    ~terminate_action() override = default;

    graphopt::HyperGraphAction* operator()(graphopt::SparseOptimizer& optimizer,
                                           const Parameters& parameters) override;

    bool stop_requested_ = false;
};

} // namespace optimize
} // namespace vslam
