// Registration, landmark generation and landmark fusion of the mapping module.
#include <mutex>
#include <unordered_set>

#include <spdlog/spdlog.h>

#include "vslam/data/graph_node.h"
#include "vslam/data/keyframe.h"
#include "vslam/data/landmark.h"
#include "vslam/data/map_database.h"
#include "vslam/match/fuse.h"
#include "vslam/match/robust.h"
#include "vslam/module/landmark_merge.h"
#include "vslam/module/landmark_triangulation.h"
#include "vslam/module/mapping_module.h"
#include "vslam/module/mapping_peers.h"
#include "vslam/solve/essential_solver.h"

namespace vslam {

namespace {

constexpr float fuse_lowe_ratio = 0.6f;
constexpr float fuse_margin = 3.0f;

// Landmark lists can hold empty slots as well as landmarks already flagged for erasure; both are
// skipped.
bool is_live(const std::shared_ptr<data::landmark>& lm) {
    return lm && !lm->will_be_erased();
}

} // namespace

// Needs cur_keyfrm_ to be set. The covisibility links are updated before add_keyframe, so the
// keyframe enters the map database with its connections in place.
void mapping_module::register_keyframe() {
    if (!cur_keyfrm_->has_bow()) {
        cur_keyfrm_->compute_bow(bow_vocab_);
    }
    for (const auto& lm : cur_keyfrm_->get_landmarks()) {
        if (is_live(lm)) {
            local_map_cleaner_.add_fresh_landmark(lm);
        }
    }
    cur_keyfrm_->graph_->update_connections(map_db_->get_min_num_shared_lms());
    map_db_->add_keyframe(cur_keyfrm_);
}

// Works through the best covisible neighbours in turn, triangulating from matches between each one
// and the current keyframe. An interruption is noticed only between neighbours, so landmarks made
// up to that point stay in the map.
void mapping_module::generate_landmarks(const std::atomic<bool>& interrupted) {
    const auto neighbours = cur_keyfrm_->graph_->get_top_n_covisibilities(num_covisibilities_for_landmark_generation_);
    match::robust robust_matcher(0.0f, false);
    const Eigen::Vector3d cur_center = cur_keyfrm_->get_trans_wc();
    const Eigen::Matrix3d rot_cw = cur_keyfrm_->get_rotation();
    const Eigen::Vector3d trans_cw = cur_keyfrm_->get_translation();
    for (std::size_t i = 0; i < neighbours.size(); ++i) {
        // The first two neighbours are always processed.
        if (i > 1 && interrupted) {
            return;
        }
        const auto& neighbour = neighbours[i];
        const double baseline = (neighbour->get_trans_wc() - cur_center).norm();
        // A short baseline gives poorly conditioned depth, so such neighbours are skipped. In
        // ratio mode the limit scales with the scene: with a ratio of 0.02 and a median depth of
        // 10, a baseline of 0.15 is below the required 0.2 and the neighbour is passed over.
        if (use_baseline_ratio_) {
            const double median_depth = neighbour->compute_median_depth(true);
            if (median_depth * baseline_dist_thr_ratio_ > baseline) {
                continue;
            }
        }
        else if (baseline_dist_thr_ > baseline) {
            continue;
        }
        // Both poses are already known, so the essential matrix comes from them and not from point
        // matches.
        const Eigen::Matrix3d E = solve::essential_solver::essential_from_poses(
            neighbour->get_rotation(), neighbour->get_translation(), rot_cw, trans_cw);
        std::vector<std::pair<int, int>> matches;
        robust_matcher.match_for_triangulation(cur_keyfrm_, neighbour, E, matches);
        module::triangulate_matches(map_db_, local_map_cleaner_, cur_keyfrm_, neighbour, matches);
    }
}

void mapping_module::fuse_into(const std::shared_ptr<data::keyframe>& keyfrm,
                               const std::vector<std::shared_ptr<data::landmark>>& landmarks,
                               module::landmark_map& replaced) {
    match::fuse matcher(fuse_lowe_ratio);
    module::landmark_map duplicates;
    module::new_observation_map new_obs;
    matcher.detect_duplication(keyfrm, keyfrm->get_rotation(), keyfrm->get_translation(), landmarks, fuse_margin,
                               duplicates, new_obs, true);
    // Merging comes first, so that `replaced` already covers this round's merges when the new
    // observations are added.
    module::merge_duplicates(duplicates, replaced, map_db_);
    module::add_new_observations(keyfrm, new_obs, replaced);
}

// Fuses in both directions: the current landmarks into each neighbour, then the neighbours'
// landmarks into the current keyframe. The global map mutex is held throughout, and one `replaced`
// map collects the merges of all rounds.
void mapping_module::fuse_and_refresh_keyframe() {
    std::lock_guard<std::mutex> lock(data::map_database::global_mutex);
    const auto targets = cur_keyfrm_->graph_->get_top_n_covisibilities(num_covisibilities_for_landmark_fusion_);
    module::landmark_map replaced;

    const auto cur_landmarks = cur_keyfrm_->get_landmarks();
    for (const auto& target : targets) {
        fuse_into(target, cur_landmarks, replaced);
    }

    std::vector<std::shared_ptr<data::landmark>> candidates;
    // Neighbours share landmarks, so one seen by three targets would otherwise be listed three
    // times.
    std::unordered_set<std::shared_ptr<data::landmark>> seen;
    for (const auto& target : targets) {
        for (const auto& lm : target->get_landmarks()) {
            if (is_live(lm) && seen.insert(lm).second) {
                candidates.push_back(lm);
            }
        }
    }
    fuse_into(cur_keyfrm_, candidates, replaced);

    // The last frame may still refer to landmarks merged away above. No tracker is set until
    // set_tracking_module is called, hence the test.
    if (tracker_) {
        tracker_->replace_landmarks_in_last_frame(replaced);
    }

    // The landmarks are fetched again because the earlier copy predates the fusion.
    for (const auto& lm : cur_keyfrm_->get_landmarks()) {
        if (!is_live(lm)) {
            continue;
        }
        if (!lm->has_representative_descriptor()) {
            spdlog::warn("has not representative descriptor {}", lm->id_);
            lm->compute_descriptor();
        }
        if (!lm->has_valid_prediction_parameters()) {
            spdlog::warn("has not valid prediction parameters");
            lm->update_mean_normal_and_distance_range();
        }
    }
    // Fusion changes which landmarks keyframes share, so the links made at registration are
    // recomputed last.
    cur_keyfrm_->graph_->update_connections(map_db_->get_min_num_shared_lms());
}

} // namespace vslam
