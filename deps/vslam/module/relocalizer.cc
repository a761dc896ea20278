/*
 * Tries keyframe candidates one after another until one passes every stage, each stage handing the
 * next a better pose and more landmark matches. The frame itself is the working state: PnP sets
 * its pose, its landmark slots are refilled from the inliers, and later searches add to them. Each
 * optimisation overwrites the pose and reports outliers, which the callers erase. Counts of
 * matches or valid observations decide whether a candidate goes on, so a rejected one can leave
 * its pose and landmarks in the frame.
 */
#include "vslam/module/relocalizer.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <spdlog/spdlog.h>

#include "vslam/data/bow_database.h"
#include "vslam/data/frame.h"
#include "vslam/data/keyframe.h"
#include "vslam/data/landmark.h"
#include "vslam/feature/orb_params.h"
#include "vslam/module/landmark_pnp.h"
#include "vslam/module/local_map_builder.h"
#include "vslam/util/yaml.h"

namespace vslam {
namespace module {

namespace {

constexpr unsigned int max_num_local_keyfrms = 10;

// Flags are indexed by keypoint, like the frame's landmark slots. An empty vector erases nothing.
void erase_outliers(data::frame& frm, const std::vector<bool>& outlier_flags) {
    for (unsigned int idx = 0; idx < outlier_flags.size(); ++idx) {
        if (outlier_flags[idx]) {
            frm.erase_landmark_with_index(idx);
        }
    }
}

} // namespace

relocalizer::relocalizer(const YAML::Node& yaml_node)
    : min_num_bow_matches_(util::read_or<unsigned int>(yaml_node, "min_num_bow_matches", 20)),
      min_num_valid_obs_(util::read_or<unsigned int>(yaml_node, "min_num_valid_obs", 50)),
      bow_matcher_(static_cast<float>(util::read_or<double>(yaml_node, "bow_match_lowe_ratio", 0.75)), false),
      proj_matcher_(static_cast<float>(util::read_or<double>(yaml_node, "proj_match_lowe_ratio", 0.9)), false),
      pose_optimizer_(4, 10),
      use_fixed_seed_(util::read_or<bool>(yaml_node, "use_fixed_seed", false)) {
    spdlog::debug("CONSTRUCT: module::relocalizer");
}

relocalizer::~relocalizer() {
    spdlog::debug("DESTRUCT: module::relocalizer");
}

bool relocalizer::relocalize(data::bow_database* bow_db, data::frame& curr_frm) {
    const auto candidates = bow_db->get_candidate_keyframes(curr_frm.bow_vector_, 0.0f);
    if (candidates.empty()) {
        return false;
    }
    spdlog::debug("Start relocalization. Number of candidate keyframes is {}", candidates.size());
    for (const auto& candidate : candidates) {
        // A keyframe from the BoW database may already be flagged for erasure, so it is not used
        // as a reference.
        if (candidate->will_be_erased()) {
            spdlog::debug("keyframe will be erased. candidate keyframe id is {}", candidate->id_);
            continue;
        }
        if (reloc_by_candidate(curr_frm, candidate)) {
            spdlog::info("relocalization succeeded (id={})", candidate->id_);
            return true;
        }
    }
    // A failed attempt may have written its own pose into the frame, so the pose must not be taken
    // as valid.
    curr_frm.pose_is_valid_ = false;
    return false;
}

// The pose is stored however few observations support it, and flagged landmarks stay in the frame.
// Callers must judge the count and erase the outliers themselves.
unsigned int relocalizer::optimize_pose(data::frame& curr_frm, std::vector<bool>& outlier_flags) const {
    graphopt::SE3Quat pose;
    const unsigned int num_valid_obs = pose_optimizer_.optimize(curr_frm, pose, outlier_flags);
    curr_frm.set_pose_cw(pose);
    return num_valid_obs;
}

// On failure the frame keeps whatever the last stage reached wrote to it. Marking the pose invalid
// is left to relocalize, so a direct caller must go by the return value.
bool relocalizer::reloc_by_candidate(data::frame& curr_frm, const std::shared_ptr<data::keyframe>& candidate_keyfrm) {
    std::vector<unsigned int> inlier_indices;
    std::vector<std::shared_ptr<data::landmark>> matched_landmarks;
    if (!relocalize_by_pnp_solver(curr_frm, candidate_keyfrm, inlier_indices, matched_landmarks)) {
        return false;
    }
    // Old associations go first, so that the optimisation rests on the PnP inliers alone. An
    // inlier index addresses both the keypoint and its entry in matched_landmarks.
    curr_frm.erase_landmarks();
    for (const auto idx : inlier_indices) {
        curr_frm.add_landmark(matched_landmarks.at(idx), idx);
    }
    std::vector<bool> outlier_flags;
    const unsigned int num_valid_obs = optimize_pose(curr_frm, outlier_flags);
    // Half the BoW threshold is enough here because PnP and the optimisation have already dropped
    // matches. With the default of 20 the limit is 10, so 9 valid observations fail and 10 pass.
    if (num_valid_obs < min_num_bow_matches_ / 2) {
        spdlog::debug("Number of inliers ({}) < threshold ({}). candidate keyframe id is {}", num_valid_obs,
                      min_num_bow_matches_ / 2, candidate_keyfrm->id_);
        return false;
    }
    erase_outliers(curr_frm, outlier_flags);
    data::landmark_set already_found;
    for (const auto idx : inlier_indices) {
        // An index beyond the flags counts as an inlier. The resulting set is both the exclusion
        // list and the starting count for refine_pose.
        if (idx >= outlier_flags.size() || !outlier_flags[idx]) {
            already_found.insert(matched_landmarks.at(idx));
        }
    }
    return refine_pose(curr_frm, candidate_keyfrm, already_found) && refine_pose_by_local_map(curr_frm, candidate_keyfrm);
}

// Both failure paths return before set_pose_cw, so the frame's pose is unchanged then. The inlier
// indices are filled only on success, while matched_landmarks may be written even when the result
// is false.
bool relocalizer::relocalize_by_pnp_solver(data::frame& curr_frm,
                                           const std::shared_ptr<data::keyframe>& candidate_keyfrm,
                                           std::vector<unsigned int>& inlier_indices,
                                           std::vector<std::shared_ptr<data::landmark>>& matched_landmarks) const {
    const unsigned int num_matches = bow_matcher_.match_frame_and_keyframe(candidate_keyfrm, curr_frm, matched_landmarks);
    if (num_matches < min_num_bow_matches_) {
        spdlog::debug("Number of 2D-3D matches ({}) < threshold ({}). candidate keyframe id is {}", num_matches,
                      min_num_bow_matches_, candidate_keyfrm->id_);
        return false;
    }
    auto pnp = module::solve_landmark_pnp(curr_frm.keypts_, matched_landmarks, curr_frm.orb_params_->level_scales_,
                                          use_fixed_seed_);
    if (!pnp.is_valid) {
        spdlog::debug("solution is not valid. candidate keyframe id is {}", candidate_keyfrm->id_);
        return false;
    }
    curr_frm.set_pose_cw(pnp.pose_cw);
    inlier_indices = std::move(pnp.inlier_indices);
    return true;
}

bool relocalizer::refine_pose(data::frame& curr_frm, const std::shared_ptr<data::keyframe>& candidate_keyfrm,
                              const data::landmark_set& already_found_landmarks) const {
    const unsigned int num_found =
        proj_matcher_.match_frame_and_keyframe(curr_frm, candidate_keyfrm, already_found_landmarks, 10.0f, 100);
    // Landmarks already held count towards the threshold. With the default of 50, 30 held and 15
    // found give 45 and fail, while 30 and 25 give 55 and go on.
    const auto num_after_first = static_cast<unsigned int>(already_found_landmarks.size()) + num_found;
    if (num_after_first < min_num_valid_obs_) {
        spdlog::debug("Number of inliers ({}) < threshold ({}). candidate keyframe id is {}", num_after_first,
                      min_num_valid_obs_, candidate_keyfrm->id_);
        return false;
    }
    std::vector<bool> outlier_flags;
    const unsigned int num_valid_obs = optimize_pose(curr_frm, outlier_flags);

    // Nothing has been erased since the optimisation, so this set also holds landmarks it flagged
    // as outliers. They are kept out of the next search and get another chance in the final
    // optimisation.
    data::landmark_set found;
    for (const auto& lm : curr_frm.get_landmarks()) {
        if (lm) {
            found.insert(lm);
        }
    }
    // The pose has been optimised since the first search, so this one uses tighter limits, 3 and
    // 64 in place of 10 and 100.
    const unsigned int num_additional =
        proj_matcher_.match_frame_and_keyframe(curr_frm, candidate_keyfrm, found, 3.0f, 64);
    if (num_additional + num_valid_obs < min_num_valid_obs_) {
        spdlog::debug("Number of observations ({}) < threshold ({}). candidate keyframe id is {}",
                      num_additional + num_valid_obs, min_num_valid_obs_, candidate_keyfrm->id_);
        return false;
    }
    // The sum above counts raw matches; this count covers only those that survive optimisation.
    // With 40 valid and 12 additional, 52 passes the earlier test, yet the candidate still fails
    // if only 48 remain here.
    const unsigned int num_final = optimize_pose(curr_frm, outlier_flags);
    if (num_final < min_num_valid_obs_) {
        spdlog::debug("Number of observatoins ({}) < threshold ({}). candidate keyframe id is {}", num_final,
                      min_num_valid_obs_, candidate_keyfrm->id_);
        return false;
    }
    erase_outliers(curr_frm, outlier_flags);
    return true;
}

// Widens the search from the candidate to the local map around the frame. Three passes project
// landmarks, match, optimise and erase outliers, so each pass starts from the pose and matches the
// previous one left.
bool relocalizer::refine_pose_by_local_map(data::frame& curr_frm,
                                           const std::shared_ptr<data::keyframe>& candidate_keyfrm) const {
    local_map_builder builder(curr_frm, max_num_local_keyfrms);
    if (!builder.build()) {
        return false;
    }
    const auto local_landmarks = builder.get_local_landmarks();
    const match::projection local_matcher(0.8f, true);
    const float margins[] = {5.0f, 15.0f, 5.0f};
    for (unsigned int pass = 0; pass < 3; ++pass) {
        // Rebuilt in each pass because matching adds landmarks and outlier removal drops them. A
        // landmark dropped in one pass can therefore be matched again in the next.
        std::unordered_set<unsigned int> held_ids;
        for (const auto& lm : curr_frm.get_landmarks()) {
            if (lm && !lm->will_be_erased()) {
                held_ids.insert(lm->id_);
            }
        }
        // Keyed by landmark id. Landmarks that are held, flagged for erasure or not observable get
        // no entry, although the whole local list is passed to the matcher.
        std::unordered_map<unsigned int, Eigen::Vector2d> lm_to_reproj;
        std::unordered_map<unsigned int, float> lm_to_x_right;
        std::unordered_map<unsigned int, int> lm_to_scale;
        for (const auto& lm : local_landmarks) {
            if (held_ids.count(lm->id_) || lm->will_be_erased()) {
                continue;
            }
            Eigen::Vector2d reproj;
            float x_right;
            unsigned int pred_scale_level;
            // The three outputs start uninitialised, so they are read only when the check
            // succeeds.
            if (curr_frm.is_observable(lm, 0.5f, reproj, x_right, pred_scale_level)) {
                lm_to_reproj[lm->id_] = reproj;
                lm_to_x_right[lm->id_] = x_right;
                lm_to_scale[lm->id_] = static_cast<int>(pred_scale_level);
            }
        }
        // With no further landmark to project, the candidate is rejected, whichever pass this
        // happens in.
        if (lm_to_reproj.empty()) {
            return false;
        }
        local_matcher.match_frame_and_landmarks(curr_frm, local_landmarks, lm_to_reproj, lm_to_x_right, lm_to_scale,
                                                margins[pass]);
        std::vector<bool> outlier_flags;
        const unsigned int num_valid_obs = optimize_pose(curr_frm, outlier_flags);
        erase_outliers(curr_frm, outlier_flags);
        // Only the last pass is judged, after the wider second search has had its chance to add
        // matches. If the candidate tracks 200 landmarks, 40 valid observations are enough and 39
        // are not.
        if (pass == 2 &&
            num_valid_obs < 0.2 * static_cast<double>(candidate_keyfrm->get_num_tracked_landmarks(0))) {
            return false;
        }
    }
    return true;
}

} // namespace module
} // namespace vslam
