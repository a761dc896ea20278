#pragma once

#include <memory>

#include <Eigen/Core>

#include "vslam/optimize/pose_optimizer.h"

namespace vslam {
namespace camera {
class base;
}
namespace data {
class frame;
class keyframe;
} // namespace data
namespace module {

// Gives the current frame a first pose from the previous one: by the motion model, by BoW
// matching with the reference keyframe, or by robust matching with it.
class frame_tracker {
public:
    frame_tracker(camera::base* camera, unsigned int num_matches_thr, bool use_fixed_seed);

    bool motion_based_track(data::frame& curr_frm, const data::frame& last_frm, const Eigen::Matrix4d& velocity) const;
    bool bow_match_based_track(data::frame& curr_frm, const data::frame& last_frm,
                               const std::shared_ptr<data::keyframe>& ref_keyfrm) const;
    bool robust_match_based_track(data::frame& curr_frm, const data::frame& last_frm,
                                  const std::shared_ptr<data::keyframe>& ref_keyfrm) const;

private:
    // Optimises the pose, drops the outlier associations and returns the inlier count.
    unsigned int optimize_and_count_inliers(data::frame& curr_frm) const;

    const camera::base* camera_;
    const unsigned int num_matches_thr_;
    const bool use_fixed_seed_;
    const optimize::pose_optimizer pose_optimizer_;
};

} // namespace module
} // namespace vslam
