#pragma once

#include <limits>

#include "graph_optimizer/sparse_optimizer.h"

namespace graphopt {

// Stops the optimisation once the relative decrease of the robust cost falls below a threshold.
class SparseOptimizerTerminateAction : public HyperGraphAction {
public:
    HyperGraphAction* operator()(SparseOptimizer& optimizer, const Parameters& parameters) override;

    double gainThreshold() const { return gain_threshold_; }
    void setGainThreshold(double threshold) { gain_threshold_ = threshold; }
    int maxIterations() const { return max_iterations_; }
    void setMaxIterations(int iterations) { max_iterations_ = iterations; }

protected:
    static void setOptimizerStopFlag(SparseOptimizer& optimizer, bool stop) { optimizer.setStopRequest(stop); }

    double gain_threshold_ = 1e-6;
    double last_chi_ = 0.0;
    int max_iterations_ = std::numeric_limits<int>::max();
};

} // namespace graphopt
