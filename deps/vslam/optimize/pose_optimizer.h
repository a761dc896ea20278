#pragma once

#include <memory>
#include <vector>

#include <Eigen/Core>

#include "graph_optimizer/se3_quat.h"
#include "vslam/data/frame_keypoints.h"

namespace vslam {
namespace camera {
class base;
}
namespace feature {
struct orb_params;
}
namespace data {
class frame;
class landmark;
}
namespace optimize {

// Refines one camera pose from its keypoints matched to fixed landmarks and classifies each match.
class pose_optimizer {
public:
    pose_optimizer(unsigned int num_passes, unsigned int iterations_per_pass);
    virtual ~pose_optimizer() = default;

    // Returns the number of inlier observations after the last pass; 0 (pose untouched) when
    // fewer than 5 valid observations exist or when the optimisation could not be factorised.
    unsigned int optimize(const data::frame& frm, graphopt::SE3Quat& optimized_pose,
                          std::vector<bool>& outlier_flags) const;
    unsigned int optimize_impl(const Eigen::Matrix4d& initial_pose, const data::frame_keypoints& frm_keypts,
                               const feature::orb_params* orb_params, const camera::base* camera,
                               const std::vector<std::shared_ptr<data::landmark>>& landmarks,
                               graphopt::SE3Quat& optimized_pose, std::vector<bool>& outlier_flags) const;

private:
    const unsigned int num_passes_;
    const unsigned int iterations_per_pass_;
};

} // namespace optimize
} // namespace vslam
