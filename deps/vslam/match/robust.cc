/*
 * Finds keypoint pairs by descriptor distance when no projected position is available, in two
 * separate ways. To recognise a known place, a one-to-one search over the keyframe's landmark
 * keypoints yields index pairs, which are then optionally reduced to those that agree with one
 * essential matrix and turned into landmarks per query keypoint. To create new landmarks,
 * keypoints that have none yet are paired within shared vocabulary nodes under a known essential
 * matrix. Both searches gate on keypoint orientation, accept a distance of at most 50 and use each
 * keypoint at most once.
 */
#include "vslam/match/robust.h"

#include <cmath>
#include <unordered_set>

#include "vslam/camera/base.h"
#include "vslam/data/frame.h"
#include "vslam/data/keyframe.h"
#include "vslam/data/landmark.h"
#include "vslam/feature/orb_params.h"
#include "vslam/match/hamming.h"
#include "vslam/solve/essential_solver.h"

namespace vslam {
namespace match {

// The outer loop runs over the keyframe, so only keypoints with a live landmark cost an inner
// pass. Assignment is greedy: a query keypoint claimed by an earlier keyframe keypoint is not
// offered again, even if a later one would be closer. Pairs come out as (query index, keyframe
// index) in ascending query order.
unsigned int robust::match_by_brute_force(const data::frame_keypoints& keypts_1,
                                          const std::shared_ptr<data::keyframe>& keyfrm,
                                          std::vector<std::pair<int, int>>& matches) const {
    const unsigned int n_1 = keypts_1.n_keypts;
    const auto& keypts_2 = keyfrm->frm_keypts_;
    const auto lms_2 = keyfrm->get_landmarks();
    std::vector<int> match_of_1(n_1, -1);
    std::unordered_set<unsigned int> taken;
    unsigned int num_matches = 0;
    for (unsigned int idx_2 = 0; idx_2 < keypts_2.n_keypts; ++idx_2) {
        const auto& lm = lms_2.at(idx_2);
        if (!lm || lm->will_be_erased()) {
            continue;
        }
        const cv::Mat desc_2 = keypts_2.descs.row(static_cast<int>(idx_2));
        const float angle_2 = keypts_2.undist_keypts.at(idx_2).angle;
        // With a single candidate, second stays at 256, so the ratio test compares against that
        // and a lone good match still passes.
        unsigned int best = 256, second = 256;
        int best_idx = -1;
        for (unsigned int idx_1 = 0; idx_1 < n_1; ++idx_1) {
            if (taken.count(idx_1) || !orientations_agree(keypts_1.undist_keypts.at(idx_1).angle, angle_2)) {
                continue;
            }
            const unsigned int d = hamming_distance(keypts_1.descs.row(static_cast<int>(idx_1)), desc_2);
            if (d < best) {
                second = best;
                best = d;
                best_idx = static_cast<int>(idx_1);
            } else if (d < second) {
                second = d;
            }
        }
        // Both an absolute and a relative limit apply. With a ratio of 0.75, a best of 30 passes
        // against a second of 40 (limit 30) but fails against 39 (limit 29.25), since two similar
        // candidates make the choice ambiguous.
        if (best_idx >= 0 && best <= 50 && static_cast<float>(best) <= lowe_ratio_ * static_cast<float>(second)) {
            match_of_1[best_idx] = static_cast<int>(idx_2);
            taken.insert(static_cast<unsigned int>(best_idx));
            ++num_matches;
        }
    }
    matches.clear();
    matches.reserve(num_matches);
    for (unsigned int idx_1 = 0; idx_1 < n_1; ++idx_1) {
        if (match_of_1[idx_1] >= 0) {
            matches.emplace_back(static_cast<int>(idx_1), match_of_1[idx_1]);
        }
    }
    return num_matches;
}

// E_12 * bearing_2 is the normal of the epipolar plane in camera 1, so a perfect bearing_1 is
// perpendicular to it and the residual is the angle out of that plane. Only the normal's length is
// divided out, so bearing_1 must be a unit vector.
bool robust::satisfies_epipolar_constraint(const Eigen::Vector3d& bearing_1, const Eigen::Vector3d& bearing_2,
                                           const Eigen::Matrix3d& E_12, float scale_factor) {
    const Eigen::Vector3d normal = E_12 * bearing_2;
    const double cos = bearing_1.dot(normal) / normal.norm();
    const double residual = std::abs(M_PI / 2.0 - std::acos(cos));
    // The constant is 0.2 degrees in radians; a scale factor of 1.2 widens it to 0.24 degrees,
    // because keypoints from coarser levels are located less precisely. A zero normal gives NaN,
    // and the comparison then rejects the pair.
    return residual < 0.003490658503988659 * scale_factor;
}

// Nearest-descriptor search restricted to keypoints without a landmark on either side. There is no
// ratio test here; the epipolar test does the disambiguation instead.
unsigned int robust::match_for_triangulation(const std::shared_ptr<data::keyframe>& keyfrm_1,
                                             const std::shared_ptr<data::keyframe>& keyfrm_2,
                                             const Eigen::Matrix3d& E_12,
                                             std::vector<std::pair<int, int>>& matches) const {
    // The centre of camera 1 seen from keyframe 2 is the epipole, needed below to drop pairs with
    // hardly any parallax.
    const Eigen::Vector3d centre_1 = keyfrm_1->get_trans_wc();
    Eigen::Vector3d epipole;
    const bool epipole_in_image = keyfrm_2->camera_->reproject_to_bearing(keyfrm_2->get_rotation(),
                                                                          keyfrm_2->get_translation(), centre_1, epipole);
    const auto lms_1 = keyfrm_1->get_landmarks();
    const auto lms_2 = keyfrm_2->get_landmarks();
    const auto& k1 = keyfrm_1->frm_keypts_;
    const auto& k2 = keyfrm_2->frm_keypts_;
    std::vector<bool> taken_2(k2.n_keypts, false);
    std::vector<int> match_of_1(k1.n_keypts, -1);
    unsigned int num_matches = 0;

    auto it_1 = keyfrm_1->bow_feature_vector_.begin();
    auto it_2 = keyfrm_2->bow_feature_vector_.begin();
    const auto end_1 = keyfrm_1->bow_feature_vector_.end();
    const auto end_2 = keyfrm_2->bow_feature_vector_.end();
    while (it_1 != end_1 && it_2 != end_2) {
        // The two node maps are walked like a merge of sorted lists: the side with the smaller
        // node id jumps to the first id not below the other's. Nodes 3, 9 against 7, 9 go from 3
        // to 9, then from 7 to 9, and only node 9 is compared.
        if (it_1->first < it_2->first) {
            it_1 = keyfrm_1->bow_feature_vector_.lower_bound(it_2->first);
            continue;
        }
        if (it_2->first < it_1->first) {
            it_2 = keyfrm_2->bow_feature_vector_.lower_bound(it_1->first);
            continue;
        }
        for (const unsigned int idx_1 : it_1->second) {
            if (lms_1.at(idx_1)) {
                continue;
            }
            const bool stereo_1 = !k1.x_rights.empty() && k1.x_rights.at(idx_1) >= 0;
            const cv::Mat desc_1 = k1.descs.row(static_cast<int>(idx_1));
            const Eigen::Vector3d& bearing_1 = k1.bearings.at(idx_1);
            const float scale_factor =
                keyfrm_1->orb_params_->level_scales_.at(static_cast<unsigned int>(k1.undist_keypts.at(idx_1).octave));
            unsigned int best_dist = 50;
            int best_idx_2 = -1;
            for (const unsigned int idx_2 : it_2->second) {
                if (lms_2.at(idx_2) || taken_2.at(idx_2)) {
                    continue;
                }
                if (!orientations_agree(k1.undist_keypts.at(idx_1).angle, k2.undist_keypts.at(idx_2).angle)) {
                    continue;
                }
                const bool stereo_2 = !k2.x_rights.empty() && k2.x_rights.at(idx_2) >= 0;
                const unsigned int d = hamming_distance(desc_1, k2.descs.row(static_cast<int>(idx_2)));
                // The epipolar test comes after this cheaper filter, and best_dist shrinks only
                // once a candidate passes it. A closer descriptor off the epipolar plane therefore
                // cannot hide a farther one that fits. On equal distances the later candidate
                // wins.
                if (d > 50 || d > best_dist) {
                    continue;
                }
                const Eigen::Vector3d& bearing_2 = k2.bearings.at(idx_2);
                // The threshold is the cosine of 3 degrees. A bearing this close to the epipole
                // runs almost along the baseline, so its depth would be poorly determined; a
                // stereo measurement on either side supplies depth and lifts the restriction.
                if (epipole_in_image && !stereo_1 && !stereo_2 && epipole.dot(bearing_2) > 0.99862953475) {
                    continue;
                }
                if (satisfies_epipolar_constraint(bearing_1, bearing_2, E_12, scale_factor)) {
                    best_idx_2 = static_cast<int>(idx_2);
                    best_dist = d;
                }
            }
            if (best_idx_2 >= 0) {
                // Marking the keypoint as used keeps the result one-to-one; keypoints of keyframe
                // 1 listed earlier in the node choose first.
                taken_2[best_idx_2] = true;
                match_of_1[idx_1] = best_idx_2;
                ++num_matches;
            }
        }
        ++it_1;
        ++it_2;
    }
    matches.clear();
    matches.reserve(num_matches);
    for (unsigned int idx_1 = 0; idx_1 < match_of_1.size(); ++idx_1) {
        if (match_of_1[idx_1] >= 0) {
            matches.emplace_back(static_cast<int>(idx_1), match_of_1[idx_1]);
        }
    }
    return num_matches;
}

// The output has one slot per query keypoint, null where nothing matched, and is reset before any
// return. The return value counts the filled slots.
unsigned int robust::match_and_verify(const data::frame_keypoints& keypts_1, const std::shared_ptr<data::keyframe>& keyfrm,
                                      std::vector<std::shared_ptr<data::landmark>>& matched_lms, bool verify,
                                      bool use_fixed_seed) const {
    const auto lms = keyfrm->get_landmarks();
    matched_lms.assign(keypts_1.n_keypts, nullptr);
    std::vector<std::pair<int, int>> matches;
    const unsigned int num = match_by_brute_force(keypts_1, keyfrm, matches);
    if (!verify) {
        for (const auto& m : matches) {
            matched_lms.at(m.first) = lms.at(m.second);
        }
        return num;
    }
    solve::essential_solver solver(keypts_1.bearings, keyfrm->frm_keypts_.bearings, matches, use_fixed_seed);
    solver.find_via_ransac(50, false);
    // Without a valid essential matrix no pair is trusted: the result is 0 and the slots stay
    // null.
    if (!solver.is_valid()) {
        return 0;
    }
    const auto inliers = solver.inlier_flags();
    unsigned int num_inliers = 0;
    for (std::size_t k = 0; k < matches.size(); ++k) {
        // The flags run parallel to matches, so position k refers to the same pair in both.
        if (inliers[k]) {
            matched_lms.at(matches[k].first) = lms.at(matches[k].second);
            ++num_inliers;
        }
    }
    return num_inliers;
}

unsigned int robust::match_frame_and_keyframe(const data::frame& frm, const std::shared_ptr<data::keyframe>& keyfrm,
                                              std::vector<std::shared_ptr<data::landmark>>& matched_lms_in_frm,
                                              bool use_fixed_seed) const {
    return match_and_verify(frm.keypts_, keyfrm, matched_lms_in_frm, true, use_fixed_seed);
}

unsigned int robust::match_keyframes(const std::shared_ptr<data::keyframe>& keyfrm_1,
                                     const std::shared_ptr<data::keyframe>& keyfrm_2,
                                     std::vector<std::shared_ptr<data::landmark>>& matched_lms_in_keyfrm_1, bool verify,
                                     bool use_fixed_seed) const {
    return match_and_verify(keyfrm_1->frm_keypts_, keyfrm_2, matched_lms_in_keyfrm_1, verify, use_fixed_seed);
}

} // namespace match
} // namespace vslam
