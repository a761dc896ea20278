/*
 * Ends a run early by comparing the robust cost with that of the previous call; iteration 0 only
 * stores the first cost.
 */
#include "graph_optimizer/sparse_optimizer_terminate_action.h"

namespace graphopt {

HyperGraphAction* SparseOptimizerTerminateAction::operator()(SparseOptimizer& optimizer,
                                                             const Parameters& parameters) {
    optimizer.computeActiveErrors();
    if (parameters.iteration < 0) {
        setOptimizerStopFlag(optimizer, false);
        return this;
    }
    if (parameters.iteration == 0) {
        last_chi_ = optimizer.activeRobustChi2();
        return this;
    }
    bool stop = parameters.iteration >= max_iterations_;
    if (!stop) {
        const double current = optimizer.activeRobustChi2();
        const double gain = (last_chi_ - current) / current;
        last_chi_ = current;
        // A rising cost gives a negative gain and does not stop the run. Costs of 100 then 99.95
        // give about 0.0005, which stops at a threshold of 1e-3.
        stop = gain >= 0.0 && gain < gain_threshold_;
    }
    if (stop) {
        setOptimizerStopFlag(optimizer, true);
    }
    return this;
}

} // namespace graphopt
