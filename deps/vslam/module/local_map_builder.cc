/*
 * Collects the keyframes and landmarks around one frame. Votes from the frame's landmarks pick the
 * first ring of keyframes, the covisibility graph and spanning tree add a second ring, and the
 * landmarks of both rings then form the local landmarks. The keyframe step has to run first,
 * because the landmark step walks its result. Id sets keep keyframes and landmarks from being
 * listed twice.
 */
#include "vslam/module/local_map_builder.h"

#include <algorithm>

#include "vslam/data/frame.h"
#include "vslam/data/graph_node.h"
#include "vslam/data/keyframe.h"
#include "vslam/data/landmark.h"

namespace vslam {
namespace module {

local_map_builder::local_map_builder(const data::frame& curr_frm, unsigned int max_num_local_keyfrms)
    : frame_landmarks_(curr_frm.get_landmarks()),
      num_keypoints_(curr_frm.keypts_.n_keypts),
      max_num_local_keyfrms_(max_num_local_keyfrms) {}

// Both steps run even if the first finds nothing, and the outcome is false if either fails.
bool local_map_builder::build() {
    const bool found_keyframes = find_local_keyframes();
    const bool found_landmarks = find_local_landmarks();
    return found_keyframes && found_landmarks;
}

// A keyframe's weight is the number of the frame's live landmarks it observes: one that sees 12 of
// them gets 12. Observers whose weak pointer has expired get no vote.
local_map_builder::weights local_map_builder::count_keyframe_weights() const {
    weights keyfrm_weights;
    const std::size_t end = std::min<std::size_t>(num_keypoints_, frame_landmarks_.size());
    for (std::size_t idx = 0; idx < end; ++idx) {
        // The landmarks lie apart on the heap: fetch a few ahead of the one visited.
        constexpr std::size_t ahead = 8;
        // The bound keeps the look-ahead inside the vector; a null entry does no harm, as a
        // prefetch is only a hint and does not fault.
        if (idx + ahead < end) {
            __builtin_prefetch(frame_landmarks_[idx + ahead].get());
        }
        const auto& lm = frame_landmarks_[idx];
        if (!lm || lm->will_be_erased()) {
            continue;
        }
        lm->for_each_observation([&keyfrm_weights](const std::weak_ptr<data::keyframe>& observer, unsigned int) {
            if (auto keyfrm = observer.lock()) {
                ++keyfrm_weights[std::move(keyfrm)];
            }
        });
    }
    return keyfrm_weights;
}

std::vector<std::shared_ptr<data::keyframe>> local_map_builder::find_first_ring_keyframes(
    const weights& keyfrm_weights, std::unordered_set<unsigned int>& taken) {
    std::vector<std::shared_ptr<data::keyframe>> first_ring;
    // Reserves more than this ring needs, since find_local_keyframes() appends the second ring to
    // the same vector.
    first_ring.reserve(2 * keyfrm_weights.size());
    unsigned int max_weight = 0;
    for (const auto& entry : keyfrm_weights) {
        const auto& keyfrm = entry.first;
        if (keyfrm->will_be_erased()) {
            continue;
        }
        first_ring.push_back(keyfrm);
        taken.insert(keyfrm->id_);
        // Strictly greater, so on equal weights the keyframe visited first stays nearest: weights
        // 5, 8, 8 select the second.
        if (max_weight < entry.second) {
            max_weight = entry.second;
            nearest_covisibility_ = keyfrm;
        }
    }
    return first_ring;
}

// Each first-ring keyframe contributes at most three others: one covisible neighbour, one spanning
// child and its spanning parent.
std::vector<std::shared_ptr<data::keyframe>> local_map_builder::find_second_ring_keyframes(
    const std::vector<std::shared_ptr<data::keyframe>>& first_ring, std::unordered_set<unsigned int>& taken) const {
    std::vector<std::shared_ptr<data::keyframe>> second_ring;
    second_ring.reserve(4 * first_ring.size());
    const auto usable = [&taken](const std::shared_ptr<data::keyframe>& k) {
        return k && !k->will_be_erased() && !taken.count(k->id_);
    };
    const auto take = [&](const std::shared_ptr<data::keyframe>& k) {
        // Marked at once, so a keyframe reachable from several first-ring members is added a
        // single time.
        taken.insert(k->id_);
        second_ring.push_back(k);
    };
    for (const auto& keyfrm : first_ring) {
        // Checked before each keyframe and not before each addition, so the total can pass the
        // limit slightly: with a limit of 60 and 60 already held, up to three more are added. A
        // first ring above the limit is kept whole and gets no second ring.
        if (first_ring.size() + second_ring.size() > max_num_local_keyfrms_) {
            break;
        }
        for (const auto& neighbor : keyfrm->graph_->get_top_n_covisibilities(10)) {
            if (usable(neighbor)) {
                take(neighbor);
                break;
            }
        }
        for (const auto& child : keyfrm->graph_->get_spanning_children()) {
            if (usable(child)) {
                take(child);
                break;
            }
        }
        const auto parent = keyfrm->graph_->get_spanning_parent();
        if (usable(parent)) {
            take(parent);
        }
    }
    return second_ring;
}

bool local_map_builder::find_local_keyframes() {
    const auto keyfrm_weights = count_keyframe_weights();
    if (keyfrm_weights.empty()) {
        return false;
    }
    std::unordered_set<unsigned int> taken;
    auto first_ring = find_first_ring_keyframes(keyfrm_weights, taken);
    const auto second_ring = find_second_ring_keyframes(first_ring, taken);
    first_ring.insert(first_ring.end(), second_ring.begin(), second_ring.end());
    local_keyframes_ = std::move(first_ring);
    return true;
}

bool local_map_builder::find_local_landmarks() {
    local_landmarks_.clear();
    local_landmarks_.reserve(50 * local_keyframes_.size());
    // Seeded with the frame's own live landmarks, so the insert test below drops both those and
    // repeats among keyframes.
    std::unordered_set<unsigned int> taken;
    for (const auto& lm : frame_landmarks_) {
        if (lm && !lm->will_be_erased()) {
            taken.insert(lm->id_);
        }
    }
    for (const auto& keyfrm : local_keyframes_) {
        keyfrm->for_each_landmark([this, &taken](const std::shared_ptr<data::landmark>& lm) {
            if (lm && !lm->will_be_erased() && taken.insert(lm->id_).second) {
                local_landmarks_.push_back(lm);
            }
        });
    }
    return true;
}

} // namespace module
} // namespace vslam
