/*
 * Computes the error for a landmark that goes from the world through keyframe 2's stored pose and
 * then the estimated transform. The stored pose stays constant, so the error varies with the
 * transform alone.
 */
#include "vslam/optimize/internal/sim3/base_forward_reproj_edge.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace sim3 {

void base_forward_reproj_edge::computeError() {
    const auto* vtx = static_cast<const transform_vertex*>(vertex(0));
    const Eigen::Vector3d pos_2 = vtx->rot_cw_2_ * pos_w_ + vtx->trans_cw_2_;
    error_ = measurement_ - project_point(vtx->estimate().map(pos_2));
}

bool base_forward_reproj_edge::read(std::istream& is) {
    return readMeasurementAndInformation(is);
}

bool base_forward_reproj_edge::write(std::ostream& os) const {
    return writeMeasurementAndInformation(os);
}

} // namespace sim3
} // namespace internal
} // namespace optimize
} // namespace vslam
