/*
 * Raises the optimizer's stop flag when the robust cost has levelled off or the iteration limit is
 * reached. A negative iteration number resets the flags, and iteration 0 records the cost that the
 * first gain is measured against.
 */
#include "vslam/optimize/terminate_action.h"

namespace vslam {
namespace optimize {

graphopt::HyperGraphAction* terminate_action::operator()(graphopt::SparseOptimizer& optimizer,
                                                         const Parameters& parameters) {
    optimizer.computeActiveErrors();
    if (parameters.iteration < 0) {
        setOptimizerStopFlag(optimizer, false);
        stop_requested_ = false;
        return this;
    }
    if (parameters.iteration == 0) {
        last_chi_ = optimizer.activeRobustChi2();
        return this;
    }
    if (parameters.iteration < max_iterations_) {
        const double current = optimizer.activeRobustChi2();
        const double gain = (last_chi_ - current) / current;
        last_chi_ = current;
        // A cost that rose gives a negative gain and a NaN gain fails the comparison, so neither
        // stops the run; 100 to 99.95 gives about 0.0005.
        if (!(gain >= 0.0 && gain < gain_threshold_)) {
            return this;
        }
    }
    setOptimizerStopFlag(optimizer, true);
    stop_requested_ = true;
    return this;
}

} // namespace optimize
} // namespace vslam
