/*
 * Keeps the map small in two ways. New landmarks wait on a fresh list, where
 * remove_unreliable_landmarks() erases those with a low found ratio and releases those that last
 * long enough. cull_redundant_keyframes() looks at the covisible neighbours of the current
 * keyframe and erases those whose observations are mostly covered by others. Both take the global
 * map mutex themselves, so a caller must not already hold it.
 */
#include "vslam/module/local_map_cleaner.h"

#include <mutex>

#include "vslam/camera/base.h"
#include "vslam/data/graph_node.h"
#include "vslam/data/keyframe.h"
#include "vslam/data/landmark.h"
#include "vslam/data/map_database.h"
#include "vslam/util/yaml.h"

namespace vslam {
namespace module {

namespace {

// An observation is redundant once this many other keyframes see its landmark at a scale no coarser.
constexpr unsigned int num_obs_thr = 3;

} // namespace

local_map_cleaner::local_map_cleaner(const YAML::Node& yaml_node, data::map_database* map_db,
                                     data::bow_database* bow_db)
    : map_db_(map_db),
      bow_db_(bow_db),
      redundant_obs_ratio_thr_(util::read_or<double>(yaml_node, "redundant_obs_ratio_thr", 0.9)),
      observed_ratio_thr_(util::read_or<double>(yaml_node, "observed_ratio_thr", 0.3)),
      num_reliable_keyfrms_(util::read_or<unsigned int>(yaml_node, "num_reliable_keyfrms", 2)),
      top_n_covisibilities_to_search_(util::read_or<unsigned int>(yaml_node, "top_n_covisibilities_to_search", 30)) {}

void local_map_cleaner::add_fresh_landmark(const std::shared_ptr<data::landmark>& lm) {
    // Takes no lock itself; triangulate_matches() calls it with the database mutex held.
    fresh_landmarks_.push_back(lm);
}

void local_map_cleaner::clear() {
    fresh_landmarks_.clear();
}

unsigned int local_map_cleaner::remove_unreliable_landmarks(const unsigned int cur_keyfrm_id) {
    std::lock_guard<std::mutex> lock(data::map_database::global_mutex);
    unsigned int num_removed = 0;
    auto iter = fresh_landmarks_.begin();
    while (iter != fresh_landmarks_.end()) {
        const auto& lm = *iter;
        if (lm->will_be_erased()) {
            // Dropped from the list without being counted, as something else already marked it for
            // erasure.
            iter = fresh_landmarks_.erase(iter);
        }
        else if (static_cast<double>(lm->get_found_ratio()) < observed_ratio_thr_) {
            lm->prepare_for_erasing(map_db_);
            ++num_removed;
            // lm refers into the list node, so the node goes last, after the final use of lm.
            iter = fresh_landmarks_.erase(iter);
        }
        else if (lm->first_keyfrm_id_ + num_reliable_keyfrms_ < cur_keyfrm_id) {
            // Leaves the list but stays in the map. With first keyframe 10 and the default of 2,
            // the landmark is still watched at keyframe 12 and released at 13.
            iter = fresh_landmarks_.erase(iter);
        }
        else {
            ++iter;
        }
    }
    return num_removed;
}

unsigned int local_map_cleaner::cull_redundant_keyframes(const std::shared_ptr<data::keyframe>& cur_keyfrm) {
    // A negative ratio threshold or a search count of zero switches culling off.
    if (redundant_obs_ratio_thr_ < 0.0 || top_n_covisibilities_to_search_ == 0) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(data::map_database::global_mutex);
    const unsigned int cur_id = cur_keyfrm->id_;
    unsigned int num_culled = 0;
    for (const auto& covisibility : cur_keyfrm->graph_->get_top_n_covisibilities(top_n_covisibilities_to_search_)) {
        if (covisibility->graph_->is_spanning_root()) {
            continue;
        }
        const unsigned int id = covisibility->id_;
        // Spares the current keyframe and the two ids before it: at id 12, keyframes 10 to 12 are
        // kept and 9 can be culled.
        if (id <= cur_id && cur_id <= id + 2) {
            continue;
        }
        unsigned int num_valid_obs = 0;
        unsigned int num_redundant_obs = 0;
        count_redundant_observations(covisibility, num_valid_obs, num_redundant_obs);
        // Without a valid observation there is no ratio to judge, and the division below would be
        // by zero.
        if (num_valid_obs == 0) {
            continue;
        }
        // At the default threshold of 0.9, 19 redundant of 20 valid observations (0.95) lead to
        // culling, while 17 of 20 (0.85) do not.
        const float ratio = static_cast<float>(num_redundant_obs) / static_cast<float>(num_valid_obs);
        if (static_cast<double>(ratio) < redundant_obs_ratio_thr_) {
            continue;
        }
        // Taken before the erasure, so the landmarks can still be reached if the keyframe lets go
        // of them.
        const auto landmarks = covisibility->get_landmarks();
        covisibility->prepare_for_erasing(map_db_, bow_db_);
        // The request need not take effect at once; only a keyframe that is really marked counts
        // as culled.
        if (!covisibility->will_be_erased()) {
            continue;
        }
        for (const auto& lm : landmarks) {
            if (!lm || lm->will_be_erased()) {
                continue;
            }
            // Landmarks that outlive the keyframe get back the descriptor or prediction parameters
            // they lack after its removal.
            if (!lm->has_representative_descriptor()) {
                lm->compute_descriptor();
            }
            if (!lm->has_valid_prediction_parameters()) {
                lm->update_mean_normal_and_distance_range();
            }
        }
        ++num_culled;
    }
    return num_culled;
}

void local_map_cleaner::count_redundant_observations(const std::shared_ptr<data::keyframe>& keyfrm,
                                                     unsigned int& num_valid_obs,
                                                     unsigned int& num_redundant_obs) const {
    num_valid_obs = 0;
    num_redundant_obs = 0;
    const bool is_monocular = keyfrm->camera_->setup_type_ == camera::setup_type_t::Monocular;
    const auto landmarks = keyfrm->get_landmarks();
    for (unsigned int idx = 0; idx < landmarks.size(); ++idx) {
        const auto& lm = landmarks.at(idx);
        if (!lm || lm->will_be_erased()) {
            continue;
        }
        if (!is_monocular) {
            const float depth = keyfrm->frm_keypts_.depths.at(idx);
            // A negative depth or one beyond the camera's threshold keeps the observation out of
            // both counts, so it does not sway the ratio. Monocular setups skip this test.
            if (depth < 0.0f || static_cast<double>(depth) > keyfrm->camera_->depth_threshold_) {
                continue;
            }
        }
        ++num_valid_obs;
        // This keyframe is itself one of the observers, so three others need at least four
        // observations in total.
        if (lm->num_observations() <= num_obs_thr) {
            continue;
        }
        const int scale_level = keyfrm->frm_keypts_.undist_keypts.at(idx).octave;
        unsigned int num_found = 0;
        for (const auto& obs : lm->get_observations()) {
            const auto other = obs.first.lock();
            if (!other || other->id_ == keyfrm->id_) {
                continue;
            }
            // One octave coarser is still accepted: for a keypoint at octave 2, observers at
            // octaves 0 to 3 count and one at 4 does not.
            if (other->frm_keypts_.undist_keypts.at(obs.second).octave <= scale_level + 1) {
                ++num_found;
                if (num_found >= num_obs_thr) {
                    break;
                }
            }
        }
        if (num_found >= num_obs_thr) {
            ++num_redundant_obs;
        }
    }
}

} // namespace module
} // namespace vslam
