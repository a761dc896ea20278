/*
 * Reads, writes and updates a world-to-camera pose. The text form holds the opposite direction, so
 * both read and write invert, and a written pose comes back as the same estimate up to rounding.
 */
#include "vslam/optimize/internal/se3/shot_vertex.h"

#include <istream>
#include <ostream>

namespace vslam {
namespace optimize {
namespace internal {
namespace se3 {

bool shot_vertex::read(std::istream& is) {
    graphopt::Vector7d values;
    for (int i = 0; i < 7; ++i) {
        is >> values(i);
    }
    graphopt::SE3Quat cam_to_world;
    cam_to_world.fromVector(values);
    setEstimate(cam_to_world.inverse());
    return true;
}

bool shot_vertex::write(std::ostream& os) const {
    const graphopt::Vector7d values = estimate().inverse().toVector();
    for (int i = 0; i < 7; ++i) {
        os << values(i) << " ";
    }
    return os.good();
}

void shot_vertex::oplusImpl(const double* update) {
    const Eigen::Map<const graphopt::Vector6d> delta(update);
    // Multiplying on the left moves the point in the camera frame, which is what
    // point_pose_jacobian differentiates; a right-hand update would no longer match it.
    setEstimate(graphopt::SE3Quat::exp(delta) * estimate());
}

void shot_vertex::setToOriginImpl() {
    setEstimate(graphopt::SE3Quat());
}

} // namespace se3
} // namespace internal
} // namespace optimize
} // namespace vslam
