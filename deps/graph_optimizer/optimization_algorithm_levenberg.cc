/*
 * Runs one damped least-squares iteration: errors and normal equations are formed once, then
 * several dampings are tried on that system until one lowers the robust cost. Damping and its
 * growth factor persist between calls, so a run must start at iteration 0, which also indexes the
 * vertices. A rejected trial is popped before the next one.
 */
#include "graph_optimizer/optimization_algorithm_levenberg.h"

#include <algorithm>
#include <cmath>

#include "graph_optimizer/sparse_optimizer.h"

namespace graphopt {

OptimizationAlgorithmLevenberg::Result OptimizationAlgorithmLevenberg::solve(int iteration,
                                                                          SparseOptimizer& optimizer) {
    if (iteration == 0 && !solver_.buildStructure(optimizer.activeVertices())) {
        return Result::Fail;
    }
    optimizer.computeActiveErrors();
    const double current_chi = optimizer.activeRobustChi2();
    solver_.buildSystem(optimizer.activeEdges());
    if (iteration == 0) {
        lambda_ = tau_ * std::max(solver_.maxDiagonal(), 1e-12);
        ni_ = 2.0;
    }

    bool any_factorised = false;
    for (int trial = 0; trial < max_trials_ && !optimizer.terminate(); ++trial) {
        optimizer.push();
        const bool solved = solver_.solve(lambda_);
        double rho = -1.0;
        if (solved) {
            any_factorised = true;
            solver_.applyStep();
            optimizer.stepApplied();
            optimizer.computeActiveErrors();
            const double trial_chi = optimizer.activeRobustChi2();
            const Eigen::VectorXd& dx = solver_.step();
            // Decrease predicted by the quadratic model; the small constant keeps the divisor from
            // zero when the step vanishes.
            const double scale = dx.dot(lambda_ * dx + solver_.rhs()) + 1e-3;
            rho = std::isfinite(trial_chi) ? (current_chi - trial_chi) / scale : -1.0;
        }
        if (rho > 0.0 && std::isfinite(rho)) {
            optimizer.discardTop();
            const double a = 2.0 * rho - 1.0;
            // A rho of 1 divides lambda by 3, 0.5 keeps it, and 0.1 still raises it 1.512 times.
            lambda_ *= std::max(1.0 / 3.0, 1.0 - a * a * a);
            ni_ = 2.0;
            return Result::OK;
        }
        optimizer.pop();
        // Consecutive rejections multiply lambda by 2, 4, 8, so three raise it 64 times.
        lambda_ *= ni_;
        ni_ *= 2.0;
        if (!std::isfinite(lambda_)) {
            break;
        }
    }
    return any_factorised ? Result::Terminate : Result::Fail;
}

} // namespace graphopt
