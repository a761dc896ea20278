/*
 * Evaluates the Huber cost from the squared error: with delta 1, e2 = 4 gives (3, 0.5, -0.0625).
 */
#include "graph_optimizer/robust_kernel.h"

#include <cmath>

namespace graphopt {

Eigen::Vector3d RobustKernelHuber::robustify(double e2) const {
    const double d = delta();
    const double d2 = d * d;
    if (e2 <= d2) {
        return {e2, 1.0, 0.0};
    }
    const double e = std::sqrt(e2);
    return {2.0 * e * d - d2, d / e, -0.5 * d / (e * e2)};
}

} // namespace graphopt
