/*
 * Records, for each frame with a valid pose, its reference keyframe and its pose relative to that
 * keyframe. When a keyframe is replaced, its frames are handed to another one and their relative
 * poses are re-expressed so that the absolute poses stay the same.
 */
#include "vslam/data/frame_statistics.h"

#include <Eigen/LU>

#include "vslam/data/frame.h"
#include "vslam/data/keyframe.h"

namespace vslam {
namespace data {

// Expects one call per frame id, as a repeat would list the id twice under its keyframe. A frame
// without a valid pose leaves just its lost flag.
void frame_statistics::update(const frame& frm, bool is_lost) {
    if (frm.pose_is_valid_) {
        // Maps from the keyframe's camera to the frame's camera, so multiplying it by the
        // keyframe's current pose_cw gives the frame's pose.
        const Eigen::Matrix4d rel_cam_pose = frm.get_pose_cw() * frm.ref_keyfrm_->get_pose_wc();
        frame_ids_of_reference_keyframes_[frm.ref_keyfrm_].push_back(frm.id_);
        ++num_valid_frames_;
        reference_keyframes_[frm.id_] = frm.ref_keyfrm_;
        relative_poses_[frm.id_] = rel_cam_pose;
        timestamps_[frm.id_] = frm.timestamp_;
    }
    lost_flags_[frm.id_] = is_lost;
}

void frame_statistics::replace_reference_keyframe(const std::shared_ptr<keyframe>& old_keyfrm,
                                                  const std::shared_ptr<keyframe>& new_keyfrm) {
    const auto it = frame_ids_of_reference_keyframes_.find(old_keyfrm);
    if (it == frame_ids_of_reference_keyframes_.end()) {
        return;
    }
    // Copied because adding new_keyfrm to the map below can rehash it and invalidate the iterator.
    const std::vector<unsigned int> frm_ids = it->second;
    for (const unsigned int id : frm_ids) {
        const Eigen::Matrix4d old_pose_cw = old_keyfrm->get_pose_cw();
        reference_keyframes_.at(id) = new_keyfrm;
        const Eigen::Matrix4d new_pose_cw = new_keyfrm->get_pose_cw();
        auto& rel = relative_poses_.at(id);
        // Going through the world keeps rel * pose_cw unchanged. With pure shifts, rel 1, old pose
        // 5 and new pose 2 give 1 + 5 - 2 = 4, and 4 + 2 equals the former 1 + 5.
        rel = rel * old_pose_cw * new_pose_cw.inverse();
    }
    auto& new_ids = frame_ids_of_reference_keyframes_[new_keyfrm];
    new_ids.insert(new_ids.end(), frm_ids.begin(), frm_ids.end());
    frame_ids_of_reference_keyframes_.erase(old_keyfrm);
}

void frame_statistics::clear() {
    num_valid_frames_ = 0;
    frame_ids_of_reference_keyframes_.clear();
    reference_keyframes_.clear();
    relative_poses_.clear();
    timestamps_.clear();
    lost_flags_.clear();
}

std::map<unsigned int, std::shared_ptr<keyframe>> frame_statistics::get_reference_keyframes() const {
    return {reference_keyframes_.begin(), reference_keyframes_.end()};
}

frame_statistics::pose_map frame_statistics::get_relative_poses() const {
    return {relative_poses_.begin(), relative_poses_.end()};
}

std::map<unsigned int, double> frame_statistics::get_timestamps() const {
    return {timestamps_.begin(), timestamps_.end()};
}

std::map<unsigned int, bool> frame_statistics::get_lost_flags() const {
    return {lost_flags_.begin(), lost_flags_.end()};
}

} // namespace data
} // namespace vslam
