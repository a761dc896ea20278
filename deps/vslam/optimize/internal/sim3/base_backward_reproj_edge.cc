/*
 * Computes the error for a landmark that goes from the world through keyframe 1's stored pose and
 * then the inverse of the estimated transform, ending in keyframe 2's camera frame, where
 * project_point() turns it into a pixel.
 */
#include "vslam/optimize/internal/sim3/base_backward_reproj_edge.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace sim3 {

void base_backward_reproj_edge::computeError() {
    const auto* vtx = static_cast<const transform_vertex*>(vertex(0));
    const Eigen::Vector3d pos_1 = vtx->rot_cw_1_ * pos_w_ + vtx->trans_cw_1_;
    error_ = measurement_ - project_point(vtx->estimate().inverse().map(pos_1));
}

bool base_backward_reproj_edge::read(std::istream& is) {
    return readMeasurementAndInformation(is);
}

bool base_backward_reproj_edge::write(std::ostream& os) const {
    return writeMeasurementAndInformation(os);
}

} // namespace sim3
} // namespace internal
} // namespace optimize
} // namespace vslam
