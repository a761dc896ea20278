#include "vslam/data/frame_statistics.h"

#include <Eigen/LU>

#include "vslam/data/frame.h"
#include "vslam/data/keyframe.h"

namespace vslam {
namespace data {

void frame_statistics::update(const frame& frm, bool is_lost) {
    if (frm.pose_is_valid_) {
        const Eigen::Matrix4d rel_cam_pose = frm.get_pose_cw() * frm.ref_keyfrm_->get_pose_wc();
        frm_ids_of_ref_keyfrms_[frm.ref_keyfrm_].push_back(frm.id_);
        ++num_valid_frames_;
        ref_keyfrms_[frm.id_] = frm.ref_keyfrm_;
        rel_cam_poses_from_ref_keyfrms_[frm.id_] = rel_cam_pose;
        timestamps_[frm.id_] = frm.timestamp_;
    }
    is_lost_frms_[frm.id_] = is_lost;
}

void frame_statistics::replace_reference_keyframe(const std::shared_ptr<keyframe>& old_keyfrm,
                                                  const std::shared_ptr<keyframe>& new_keyfrm) {
    const auto it = frm_ids_of_ref_keyfrms_.find(old_keyfrm);
    if (it == frm_ids_of_ref_keyfrms_.end()) {
        return;
    }
    const std::vector<unsigned int> frm_ids = it->second;
    for (const unsigned int id : frm_ids) {
        const Eigen::Matrix4d old_pose_cw = old_keyfrm->get_pose_cw();
        ref_keyfrms_.at(id) = new_keyfrm;
        const Eigen::Matrix4d new_pose_cw = new_keyfrm->get_pose_cw();
        auto& rel = rel_cam_poses_from_ref_keyfrms_.at(id);
        rel = rel * old_pose_cw * new_pose_cw.inverse();
    }
    auto& new_ids = frm_ids_of_ref_keyfrms_[new_keyfrm];
    new_ids.insert(new_ids.end(), frm_ids.begin(), frm_ids.end());
    frm_ids_of_ref_keyfrms_.erase(old_keyfrm);
}

void frame_statistics::clear() {
    num_valid_frames_ = 0;
    frm_ids_of_ref_keyfrms_.clear();
    ref_keyfrms_.clear();
    rel_cam_poses_from_ref_keyfrms_.clear();
    timestamps_.clear();
    is_lost_frms_.clear();
}

std::map<unsigned int, std::shared_ptr<keyframe>> frame_statistics::get_reference_keyframes() const {
    return {ref_keyfrms_.begin(), ref_keyfrms_.end()};
}

frame_statistics::pose_map frame_statistics::get_relative_poses() const {
    return {rel_cam_poses_from_ref_keyfrms_.begin(), rel_cam_poses_from_ref_keyfrms_.end()};
}

std::map<unsigned int, double> frame_statistics::get_timestamps() const {
    return {timestamps_.begin(), timestamps_.end()};
}

std::map<unsigned int, bool> frame_statistics::get_lost_flags() const {
    return {is_lost_frms_.begin(), is_lost_frms_.end()};
}

} // namespace data
} // namespace vslam
