/*
 * Each of the three tracking methods ties landmarks to the current frame's keypoints, sets a
 * starting pose and lets the pose optimiser refine it. The match count is tested before the
 * optimisation and the inlier count after it, both against the same threshold. Nothing is rolled
 * back on failure, so a false return can leave the frame with a changed pose and changed
 * landmarks.
 */
#include "vslam/module/frame_tracker.h"

#include <spdlog/spdlog.h>

#include "vslam/camera/base.h"
#include "vslam/data/frame.h"
#include "vslam/data/keyframe.h"
#include "vslam/match/bow_tree.h"
#include "vslam/match/projection.h"
#include "vslam/match/robust.h"

namespace vslam {
namespace module {

frame_tracker::frame_tracker(camera::base* camera, unsigned int num_matches_thr, bool use_fixed_seed)
    : camera_(camera), num_matches_thr_(num_matches_thr), use_fixed_seed_(use_fixed_seed), pose_optimizer_(4, 10) {}

// Expects the landmarks and a starting pose to be set on the frame already. Outliers lose their
// landmark here, so whatever uses the frame next sees the inliers only.
unsigned int frame_tracker::optimize_and_count_inliers(data::frame& curr_frm) const {
    graphopt::SE3Quat pose;
    std::vector<bool> outlier_flags;
    pose_optimizer_.optimize(curr_frm, pose, outlier_flags);
    curr_frm.set_pose_cw(pose);
    unsigned int num_inliers = 0;
    for (unsigned int idx = 0; idx < curr_frm.keypts_.n_keypts; ++idx) {
        if (!curr_frm.get_landmark(idx)) {
            continue;
        }
        // A keypoint beyond the end of the flags counts as an inlier; the size test also keeps the
        // access within range.
        if (idx < outlier_flags.size() && outlier_flags[idx]) {
            curr_frm.erase_landmark_with_index(idx);
        }
        else {
            ++num_inliers;
        }
    }
    return num_inliers;
}

bool frame_tracker::motion_based_track(data::frame& curr_frm, const data::frame& last_frm,
                                       const Eigen::Matrix4d& velocity) const {
    const match::projection matcher(0.9f, true);
    // The velocity is the motion from the last camera to the current one, so multiplying it from
    // the left onto the last world-to-camera pose predicts the current pose.
    curr_frm.set_pose_cw(velocity * last_frm.get_pose_cw());
    curr_frm.erase_landmarks();
    const float margin = camera_->setup_type_ == camera::setup_type_t::Stereo ? 10.0f : 20.0f;
    unsigned int num_matches = matcher.match_current_and_last_frames(curr_frm, last_frm, margin);
    // A second try with twice the margin, 20 instead of 10 for stereo and 40 instead of 20
    // otherwise. The landmarks of the first try are cleared so that the new search starts from an
    // empty frame.
    if (num_matches < num_matches_thr_) {
        curr_frm.erase_landmarks();
        num_matches = matcher.match_current_and_last_frames(curr_frm, last_frm, 2.0f * margin);
    }
    if (num_matches < num_matches_thr_) {
        spdlog::debug("motion based tracking failed: {} matches < {}", num_matches, num_matches_thr_);
        return false;
    }
    const unsigned int num_inliers = optimize_and_count_inliers(curr_frm);
    // Enough matches may still leave too few inliers: with a threshold of 20, 25 matches of which
    // 8 are outliers leave 17 and fail.
    if (num_inliers < num_matches_thr_) {
        spdlog::debug("motion based tracking failed: {} inlier matches < {}", num_inliers, num_matches_thr_);
        return false;
    }
    return true;
}

// Needs no velocity: the landmarks come from the reference keyframe, while the last frame only
// lends its pose as the starting point.
bool frame_tracker::bow_match_based_track(data::frame& curr_frm, const data::frame& last_frm,
                                          const std::shared_ptr<data::keyframe>& ref_keyfrm) const {
    const match::bow_tree matcher(0.7f, true);
    std::vector<std::shared_ptr<data::landmark>> matched_lms;
    const unsigned int num_matches = matcher.match_frame_and_keyframe(ref_keyfrm, curr_frm, matched_lms);
    if (num_matches < num_matches_thr_) {
        spdlog::debug("bow match based tracking failed: {} matches < {}", num_matches, num_matches_thr_);
        return false;
    }
    // Reached only with enough matches, so up to here this method has set neither landmarks nor
    // pose on the frame.
    curr_frm.set_landmarks(matched_lms);
    curr_frm.set_pose_cw(last_frm.get_pose_cw());
    const unsigned int num_inliers = optimize_and_count_inliers(curr_frm);
    if (num_inliers < num_matches_thr_) {
        spdlog::debug("bow match based tracking failed: {} inlier matches < {}", num_inliers, num_matches_thr_);
        return false;
    }
    return true;
}

// Same course as the BoW variant with another matcher, which also receives the fixed-seed switch.
bool frame_tracker::robust_match_based_track(data::frame& curr_frm, const data::frame& last_frm,
                                             const std::shared_ptr<data::keyframe>& ref_keyfrm) const {
    const match::robust matcher(0.8f, true);
    std::vector<std::shared_ptr<data::landmark>> matched_lms;
    const unsigned int num_matches = matcher.match_frame_and_keyframe(curr_frm, ref_keyfrm, matched_lms, use_fixed_seed_);
    if (num_matches < num_matches_thr_) {
        spdlog::debug("robust match based tracking failed: {} matches < {}", num_matches, num_matches_thr_);
        return false;
    }
    curr_frm.set_landmarks(matched_lms);
    curr_frm.set_pose_cw(last_frm.get_pose_cw());
    const unsigned int num_inliers = optimize_and_count_inliers(curr_frm);
    if (num_inliers < num_matches_thr_) {
        spdlog::debug("robust match based tracking failed: {} inlier matches < {}", num_inliers, num_matches_thr_);
        return false;
    }
    return true;
}

} // namespace module
} // namespace vslam
