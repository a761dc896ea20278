/*
 * Projects one landmark into a keyframe and picks the keypoint with the nearest descriptor.
 * Geometric tests on visibility, distance and viewing angle come first, then a search around the
 * projection. The chosen keypoint either pairs the landmark with the one already there or becomes
 * a new connection. The set of taken keypoints is shared between calls, so an earlier landmark
 * wins over a later one.
 */
#include "vslam/match/fuse.h"

#include "vslam/camera/base.h"
#include "vslam/data/keyframe.h"
#include "vslam/data/landmark.h"
#include "vslam/feature/orb_params.h"
#include "vslam/match/hamming.h"

namespace vslam {
namespace match {

bool fuse::fuse_one(const std::shared_ptr<data::keyframe>& keyfrm, const Eigen::Matrix3d& rot_cw,
                    const Eigen::Vector3d& trans_cw, const Eigen::Vector3d& centre,
                    const std::shared_ptr<data::landmark>& lm, float margin, std::unordered_set<unsigned int>& taken,
                    std::map<std::shared_ptr<data::landmark>, std::shared_ptr<data::landmark>, data::id_less>& duplicated,
                    std::unordered_map<unsigned int, std::shared_ptr<data::landmark>>& new_connections,
                    bool check_reprojection) const {
    if (!lm || lm->will_be_erased() || lm->is_observed_in_keyframe(keyfrm)) {
        return false;
    }
    const Eigen::Vector3d pos_w = lm->get_pos_in_world();
    Eigen::Vector2d reproj;
    float x_right;
    if (!keyfrm->camera_->reproject_to_image(rot_cw, trans_cw, pos_w, reproj, x_right)) {
        return false;
    }
    const Eigen::Vector3d ray = pos_w - centre;
    const double dist = ray.norm();
    // The valid range is widened by 1.3 at both ends (0.769... is 1/1.3): limits of 2 and 10 admit
    // about 1.54 to 13. With a unit mean normal, the dot product test rejects views more than 60
    // degrees off it.
    if (dist < lm->get_min_valid_distance() * 0.7692307692307692 || dist > lm->get_max_valid_distance() * 1.3 ||
        ray.dot(lm->get_obs_mean_normal()) < 0.5 * dist) {
        return false;
    }
    const auto* orb = keyfrm->orb_params_;
    const auto level = static_cast<int>(
        lm->predict_scale_level(static_cast<float>(dist), static_cast<float>(orb->num_levels_), orb->log_scale_));
    const float r = margin * orb->level_scales_.at(static_cast<unsigned int>(level));
    const auto indices = keyfrm->get_keypoints_in_cell(static_cast<float>(reproj(0)), static_cast<float>(reproj(1)), r);
    if (indices.empty()) {
        return false;
    }
    const auto& keypts = keyfrm->frm_keypts_;
    const cv::Mat lm_desc = lm->get_descriptor();
    unsigned int best = 256;
    int best_idx = -1;
    for (const unsigned int idx : indices) {
        if (taken.count(idx)) {
            continue;
        }
        const cv::KeyPoint& keypt = keypts.undist_keypts.at(idx);
        const int octave = keypt.octave;
        // A predicted level of 3 accepts octaves 2 and 3.
        if (octave + 1 < level || octave > level) {
            continue;
        }
        if (check_reprojection) {
            const double e_x = reproj(0) - keypt.pt.x;
            const double e_y = reproj(1) - keypt.pt.y;
            const float inv_sigma_sq = orb->inv_level_sigma2_.at(static_cast<unsigned int>(octave));
            // A right-image coordinate adds a third squared error and gets a larger limit. With an
            // inverse variance of 1, errors of 2 and 1 sum to 5 and pass; a right error of 2 makes
            // 9 and fails.
            if (!keypts.x_rights.empty() && keypts.x_rights.at(idx) >= 0) {
                const double e_r = x_right - keypts.x_rights.at(idx);
                if ((e_x * e_x + e_y * e_y + e_r * e_r) * inv_sigma_sq > 7.81473f) {
                    continue;
                }
            } else if ((e_x * e_x + e_y * e_y) * inv_sigma_sq > 5.99146f) {
                continue;
            }
        }
        const unsigned int d = hamming_distance(lm_desc, keypts.descs.row(static_cast<int>(idx)));
        if (d < best) {
            best = d;
            best_idx = static_cast<int>(idx);
        }
    }
    if (best_idx < 0 || best > 50) {
        return false;
    }
    const auto idx = static_cast<unsigned int>(best_idx);
    taken.insert(idx);
    const auto existing = keyfrm->get_landmark(idx);
    if (existing) {
        // A landmark about to be erased is not recorded as a duplicate, yet the keypoint stays
        // taken and the call still returns true.
        if (!existing->will_be_erased()) {
            duplicated[lm] = existing;
        }
    } else {
        new_connections.emplace(idx, lm);
    }
    return true;
}

} // namespace match
} // namespace vslam
