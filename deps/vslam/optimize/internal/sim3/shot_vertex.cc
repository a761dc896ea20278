#include "vslam/optimize/internal/sim3/shot_vertex.h"

#include <istream>
#include <ostream>

namespace vslam {
namespace optimize {
namespace internal {
namespace sim3 {

bool shot_vertex::read(std::istream& is) {
    graphopt::Vector7d values;
    for (int i = 0; i < 7; ++i) {
        is >> values(i);
    }
    setEstimate(graphopt::Sim3(values).inverse());
    return true;
}

bool shot_vertex::write(std::ostream& os) const {
    const graphopt::Vector7d values = estimate().inverse().log();
    for (int i = 0; i < 7; ++i) {
        os << values(i) << " ";
    }
    return os.good();
}

void shot_vertex::oplusImpl(const double* update) {
    // The caller's array is changed, so the solver sees the held scale.
    if (fixed_scale_) {
        const_cast<double*>(update)[6] = 0.0;
    }
    const Eigen::Map<const graphopt::Vector7d> delta(update);
    setEstimate(graphopt::Sim3(graphopt::Vector7d(delta)) * estimate());
}

void shot_vertex::setToOriginImpl() {
    setEstimate(graphopt::Sim3());
}

} // namespace sim3
} // namespace internal
} // namespace optimize
} // namespace vslam
