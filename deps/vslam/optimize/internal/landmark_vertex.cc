/*
 * Keeps a point as three plain coordinates, so a solver step is simply added and the text form is
 * the three numbers in order.
 */
#include "vslam/optimize/internal/landmark_vertex.h"

#include <istream>
#include <ostream>

namespace vslam {
namespace optimize {
namespace internal {

bool landmark_vertex::read(std::istream& is) {
    Eigen::Vector3d pos;
    is >> pos(0) >> pos(1) >> pos(2);
    setEstimate(pos);
    return true;
}

bool landmark_vertex::write(std::ostream& os) const {
    for (int i = 0; i < 3; ++i) {
        os << estimate()(i) << " ";
    }
    return os.good();
}

void landmark_vertex::oplusImpl(const double* update) {
    // The update is read as three consecutive doubles, matching the vertex dimension.
    setEstimate(estimate() + Eigen::Map<const Eigen::Vector3d>(update));
}

void landmark_vertex::setToOriginImpl() {
    setEstimate(Eigen::Vector3d::Zero());
}

} // namespace internal
} // namespace optimize
} // namespace vslam
