/*
 * Merges landmarks that stand for the same point and attaches matched landmarks to a keyframe.
 * Both merge functions write old-to-survivor links into the replaced map, and
 * add_new_observations() later follows those links, so matches collected before a merge still
 * reach the survivor.
 */
#include "vslam/module/landmark_merge.h"

#include "vslam/data/keyframe.h"
#include "vslam/data/landmark.h"

namespace vslam {
namespace module {

void merge_duplicates(const landmark_map& duplicates, landmark_map& replaced, data::map_database* map_db) {
    for (const auto& pair : duplicates) {
        const auto& checked = pair.first;
        const auto& stored = pair.second;
        // Tested when the pair's turn comes, so a landmark marked for erasure by an earlier merge
        // is passed over.
        if (!checked || !stored || checked->will_be_erased() || stored->will_be_erased()) {
            continue;
        }
        // The comparison is strict: with 5 stored and 5 checked observations the checked landmark
        // stays, with 6 and 5 the stored one does.
        const bool keep_stored = stored->num_observations() > checked->num_observations();
        const auto& keep = keep_stored ? stored : checked;
        const auto& other = keep_stored ? checked : stored;
        if (keep->id_ == other->id_) {
            continue;
        }
        replace_landmark(other, keep, replaced, map_db);
    }
}

void replace_landmark(const std::shared_ptr<data::landmark>& lm, const std::shared_ptr<data::landmark>& survivor,
                      landmark_map& replaced, data::map_database* map_db) {
    replaced[lm] = survivor;
    lm->replace(survivor, map_db);
    if (!survivor->has_representative_descriptor()) {
        survivor->compute_descriptor();
    }
    if (!survivor->has_valid_prediction_parameters()) {
        survivor->update_mean_normal_and_distance_range();
    }
}

std::shared_ptr<data::landmark> follow_replacements(std::shared_ptr<data::landmark> lm, const landmark_map& replaced) {
    // A chain never revisits a landmark: each step leads to a survivor that was not replaced then.
    for (auto it = replaced.find(lm); it != replaced.end() && it->second != lm; it = replaced.find(lm)) {
        lm = it->second;
    }
    return lm;
}

void add_new_observations(const std::shared_ptr<data::keyframe>& keyfrm, const new_observation_map& new_obs,
                          const landmark_map& replaced) {
    for (const auto& entry : new_obs) {
        const auto lm = follow_replacements(entry.second, replaced);
        // A keypoint that already holds a landmark keeps it.
        if (!lm || lm->will_be_erased() || lm->is_observed_in_keyframe(keyfrm) || keyfrm->get_landmark(entry.first)) {
            continue;
        }
        // Connecting comes first so that both refreshes run with the new observation in place.
        lm->connect_to_keyframe(keyfrm, entry.first);
        lm->update_mean_normal_and_distance_range();
        lm->compute_descriptor();
    }
}

} // namespace module
} // namespace vslam
