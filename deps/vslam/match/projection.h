#pragma once

#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include <Eigen/Core>

#include "vslam/data/id_order.h"
#include "vslam/match/base.h"

namespace vslam {
namespace camera {
class base;
}
namespace feature {
struct orb_params;
}
namespace data {
class frame;
struct frame_keypoints;
class keyframe;
class landmark;
}
namespace match {

// Matches landmarks with known positions to the keypoints near their projection in a target image.
class projection final : public base {
public:
    projection(float lowe_ratio, bool check_orientation) : base(lowe_ratio, check_orientation) {}
    ~projection() override = default;

    // The local map into the frame, with the projections the caller computed.
    unsigned int match_frame_and_landmarks(data::frame& frm, const std::vector<std::shared_ptr<data::landmark>>& local_landmarks,
                                           const std::unordered_map<unsigned int, Eigen::Vector2d>& lm_to_reproj,
                                           const std::unordered_map<unsigned int, float>& lm_to_x_right,
                                           const std::unordered_map<unsigned int, int>& lm_to_scale, float margin) const;
    // The last frame's landmarks into the current frame under its predicted pose.
    unsigned int match_current_and_last_frames(data::frame& curr_frm, const data::frame& last_frm, float margin) const;
    // A keyframe's landmarks into the frame under its pose.
    unsigned int match_frame_and_keyframe(data::frame& curr_frm, const std::shared_ptr<data::keyframe>& keyfrm,
                                          const data::landmark_set& already_matched_lms,
                                          float margin, unsigned int hamm_dist_thr) const;
    unsigned int match_frame_and_keyframe(const Eigen::Matrix4d& cam_pose_cw, const camera::base* camera,
                                          const data::frame_keypoints& frm_keypts,
                                          const feature::orb_params* orb_params,
                                          std::vector<std::shared_ptr<data::landmark>>& frm_landmarks,
                                          const std::shared_ptr<data::keyframe>& keyfrm,
                                          const data::landmark_set& already_matched_lms,
                                          float margin, unsigned int hamm_dist_thr) const;
    // Landmarks into a keyframe under a similarity transform from world to its camera.
    unsigned int match_by_Sim3_transform(const std::shared_ptr<data::keyframe>& keyfrm, const Eigen::Matrix4d& Sim3_cw,
                                         const std::vector<std::shared_ptr<data::landmark>>& landmarks,
                                         std::vector<std::shared_ptr<data::landmark>>& matched_lms_in_keyfrm,
                                         float margin) const;
    // Mutually consistent matches of two keyframes' landmarks under X1 = s R X2 + t.
    unsigned int match_keyframes_by_Sim3(const std::shared_ptr<data::keyframe>& keyfrm_1,
                                         const std::shared_ptr<data::keyframe>& keyfrm_2,
                                         std::vector<std::shared_ptr<data::landmark>>& matched_lms_in_keyfrm_1,
                                         float s_12, const Eigen::Matrix3d& rot_12, const Eigen::Vector3d& trans_12,
                                         float margin) const;
};

} // namespace match
} // namespace vslam
