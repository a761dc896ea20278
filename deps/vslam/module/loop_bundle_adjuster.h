#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "vslam/optimize/global_bundle_adjuster.h"

namespace vslam {
class mapping_module;
namespace data {
class keyframe;
class map_database;
} // namespace data
namespace module {

// Refines the whole spanning tree after a loop correction while tracking and mapping go on,
// then, with mapping paused and the map locked, writes the poses (propagating them to keyframes
// added meanwhile) and the landmark positions back.
class loop_bundle_adjuster {
public:
    loop_bundle_adjuster(data::map_database* map_db, unsigned int num_iter);
    ~loop_bundle_adjuster() = default;

    void set_mapping_module(mapping_module* mapper);

    bool is_running() const;
    // Stops a running adjustment at its next iteration; waits while the map update runs.
    void abort();

    // The thread body for the keyframe whose loop was just corrected.
    void optimize(const std::shared_ptr<data::keyframe>& curr_keyfrm);

private:
    // Writes the results; the caller holds the map mutex and has paused mapping.
    void update_map(const std::shared_ptr<data::keyframe>& curr_keyfrm,
                    std::unordered_set<unsigned int>& optimized_keyfrm_ids,
                    const std::unordered_set<unsigned int>& optimized_landmark_ids,
                    const optimize::global_bundle_adjuster::landmark_positions& lm_pos_after_BA,
                    optimize::global_bundle_adjuster::keyframe_poses& keyfrm_poses_after_BA) const;

    data::map_database* const map_db_;
    mapping_module* mapper_ = nullptr;
    const unsigned int num_iter_;

    mutable std::mutex mtx_thread_;
    // Polled by the bundle adjustment between its iterations.
    std::atomic<bool> abort_is_requested_{false};
    bool loop_BA_is_running_ = false;
};

} // namespace module
} // namespace vslam
