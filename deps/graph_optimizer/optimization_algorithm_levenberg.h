#pragma once

#include "graph_optimizer/block_solver.h"

namespace graphopt {

class SparseOptimizer;

// Levenberg-Marquardt with the damping update of Nielsen over a block solver.
class OptimizationAlgorithmLevenberg {
public:
    enum class Result { OK, Terminate, Fail };

    OptimizationAlgorithmLevenberg() = default;

    // One iteration: linearise, then try damped steps until one lowers the robust cost.
    // Terminate: no trial step lowered the cost; Fail: no trial system could be factorised.
    Result solve(int iteration, SparseOptimizer& optimizer);

    double currentLambda() const { return lambda_; }
    void setMaxTrialsAfterFailure(int trials) { max_trials_ = trials; }

private:
    BlockSolver solver_;
    double lambda_ = 0.0;
    double ni_ = 2.0;
    int max_trials_ = 10;
    double tau_ = 1e-5;
};

} // namespace graphopt
