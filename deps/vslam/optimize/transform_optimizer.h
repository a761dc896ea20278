#pragma once

#include <memory>
#include <vector>

#include "graph_optimizer/sim3.h"

namespace vslam {
namespace data {
class keyframe;
class landmark;
} // namespace data

namespace optimize {

// Refines the similarity transform between two keyframes from their matched landmarks by
// reprojection errors in both directions, and strikes out the matches that do not fit.
class transform_optimizer {
public:
    transform_optimizer(bool fixed_scale, unsigned int num_iterations);
    virtual ~transform_optimizer() = default;

    // matched_landmarks: per keypoint of keyframe 1, the landmark of keyframe 2 matched to it or
    // null; outliers are set to null. sim3_12 (keyframe 2's camera frame into keyframe 1's) is
    // replaced by the refined transform when the second run takes place. Returns the inliers of
    // the second run, 0 when it does not take place.
    unsigned int optimize(const std::shared_ptr<data::keyframe>& keyfrm_1,
                          const std::shared_ptr<data::keyframe>& keyfrm_2,
                          std::vector<std::shared_ptr<data::landmark>>& matched_landmarks,
                          graphopt::Sim3& sim3_12, float chi_sq) const;

    const bool fixed_scale_;
    const unsigned int num_iterations_;
};

} // namespace optimize
} // namespace vslam
