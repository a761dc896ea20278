/*
 * Runs a global bundle adjustment after a loop closure and writes the result into the live map.
 * The long computation fills separate containers, so the map is changed only in a final step, with
 * mapping paused and the map mutex held. mtx_thread_ guards the running and abort flags that other
 * threads use through is_running() and abort(). Keyframes and landmarks that the adjustment did
 * not cover are carried along by relative poses.
 */
#include "vslam/module/loop_bundle_adjuster.h"

#include <list>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <spdlog/spdlog.h>

#include "vslam/data/graph_node.h"
#include "vslam/data/keyframe.h"
#include "vslam/data/landmark.h"
#include "vslam/data/map_database.h"
#include "vslam/module/mapping_module.h"
#include "vslam/optimize/global_bundle_adjuster.h"

namespace vslam {
namespace module {

loop_bundle_adjuster::loop_bundle_adjuster(data::map_database* map_db, const unsigned int num_iter)
    : map_db_(map_db), num_iter_(num_iter) {}

void loop_bundle_adjuster::set_mapping_module(mapping_module* mapper) {
    // May stay null, in which case optimize() skips pausing and resuming.
    mapper_ = mapper;
}

bool loop_bundle_adjuster::is_running() const {
    std::lock_guard<std::mutex> lock(mtx_thread_);
    return loop_BA_is_running_;
}

void loop_bundle_adjuster::abort() {
    std::lock_guard<std::mutex> lock(mtx_thread_);
    // Only raises the flag and does not wait for the end. optimize() clears it when it starts, so
    // a request has effect only during a run.
    abort_is_requested_ = true;
}

void loop_bundle_adjuster::optimize(const std::shared_ptr<data::keyframe>& curr_keyfrm) {
    spdlog::info("start loop bundle adjustment");
    {
        // Scoped so that the lock is free during the adjustment; otherwise abort() could not get
        // through until it was over.
        std::lock_guard<std::mutex> lock(mtx_thread_);
        loop_BA_is_running_ = true;
        abort_is_requested_ = false;
    }

    const auto keyfrms = curr_keyfrm->graph_->get_spanning_tree_keyframes();
    std::unordered_set<unsigned int> optimized_keyfrm_ids;
    std::unordered_set<unsigned int> optimized_landmark_ids;
    optimize::global_bundle_adjuster::landmark_positions lm_pos_after_BA;
    optimize::global_bundle_adjuster::keyframe_poses keyfrm_poses_after_BA;
    const optimize::global_bundle_adjuster global_BA(num_iter_, false);
    bool completed = false;
    try {
        completed = global_BA.optimize(keyfrms, optimized_keyfrm_ids, optimized_landmark_ids, lm_pos_after_BA,
                                       keyfrm_poses_after_BA, abort_is_requested_);
    }
    catch (...) {
        // An adjustment ended by an error is over: whoever waits for it to finish goes on.
        std::lock_guard<std::mutex> lock(mtx_thread_);
        loop_BA_is_running_ = false;
        abort_is_requested_ = false;
        throw;
    }

    // Held until the function returns, so is_running() and abort() block while the map is being
    // updated.
    std::lock_guard<std::mutex> lock(mtx_thread_);
    // An unfinished adjustment is dropped whole: the map has not been touched yet and mapping was
    // never paused.
    if (!completed) {
        spdlog::info("abort loop bundle adjustment");
        loop_BA_is_running_ = false;
        abort_is_requested_ = false;
        return;
    }
    spdlog::info("finish loop bundle adjustment");
    spdlog::info("updating the map with pose propagation");

    if (mapper_) {
        const auto pause = mapper_->async_pause();
        spdlog::debug("loop_bundle_adjuster::optimize: wait for mapper_->async_pause");
        // The wait comes before the map mutex is taken: a mapping step that still needs that mutex
        // could otherwise never finish and reach its pause.
        pause.wait();
    }
    // Mapping resumes before the map mutex is released: it takes up the updated map as a whole.
    std::lock_guard<std::mutex> map_lock(data::map_database::global_mutex);
    try {
        update_map(curr_keyfrm, optimized_keyfrm_ids, optimized_landmark_ids, lm_pos_after_BA, keyfrm_poses_after_BA);
    }
    catch (...) {
        // Mapping must not stay paused behind a failed update; the caller learns of the error.
        if (mapper_) {
            mapper_->resume();
        }
        loop_BA_is_running_ = false;
        throw;
    }
    if (mapper_) {
        mapper_->resume();
    }
    loop_BA_is_running_ = false;
    spdlog::info("updated the map");
}

// Walks the tree breadth first from the root to set keyframe poses, then moves the landmarks. The
// root must have an adjusted pose, since at() throws on a missing one; children without one
// receive it before they are queued. The caller holds the map mutex.
void loop_bundle_adjuster::update_map(const std::shared_ptr<data::keyframe>& curr_keyfrm,
                                      std::unordered_set<unsigned int>& optimized_keyfrm_ids,
                                      const std::unordered_set<unsigned int>& optimized_landmark_ids,
                                      const optimize::global_bundle_adjuster::landmark_positions& lm_pos_after_BA,
                                      optimize::global_bundle_adjuster::keyframe_poses& keyfrm_poses_after_BA) const {
    spdlog::debug("update the camera pose along the spanning tree from the root");

    optimize::global_bundle_adjuster::keyframe_poses poses_before_update;
    std::list<std::shared_ptr<data::keyframe>> keyfrms_to_check{curr_keyfrm->graph_->get_spanning_root()};
    while (!keyfrms_to_check.empty()) {
        const auto parent = keyfrms_to_check.front();
        // Still the pose from before the update, because the parent is overwritten only after its
        // children have been handled. Relative poses computed from an updated parent would be
        // wrong.
        const Eigen::Matrix4d parent_pose_wc = parent->get_pose_wc();
        for (const auto& child : parent->graph_->get_spanning_children()) {
            if (!optimized_keyfrm_ids.count(child->id_)) {
                // Joined the tree after the adjustment started: keep its pose relative to its parent.
                const Eigen::Matrix4d pose_cp = child->get_pose_cw() * parent_pose_wc;
                // Example with translations along one axis: child -3 and old parent -2 (inverse
                // +2) give a relative -1; with the parent now at -2.5 the child gets -3.5.
                keyfrm_poses_after_BA[child->id_] = pose_cp * keyfrm_poses_after_BA.at(parent->id_);
                optimized_keyfrm_ids.insert(child->id_);
            }
            keyfrms_to_check.push_back(child);
        }
        // Saves the old pose before it is overwritten, as the landmark step needs it to undo the
        // old camera transform.
        poses_before_update[parent->id_] = parent->get_pose_cw();
        parent->set_pose_cw(keyfrm_poses_after_BA.at(parent->id_));
        keyfrms_to_check.pop_front();
    }

    spdlog::debug("update the positions of the landmarks");
    std::vector<std::shared_ptr<data::landmark>> lms;
    std::unordered_set<unsigned int> lm_ids;
    for (const auto& keyfrm : curr_keyfrm->graph_->get_spanning_tree_keyframes()) {
        for (const auto& lm : keyfrm->get_landmarks()) {
            // Many keyframes share a landmark; the id set lets it in once, so the correction below
            // is not applied twice.
            if (lm && !lm->will_be_erased() && lm_ids.insert(lm->id_).second) {
                lms.push_back(lm);
            }
        }
    }
    for (const auto& lm : lms) {
        if (lm->will_be_erased()) {
            continue;
        }
        if (optimized_landmark_ids.count(lm->id_)) {
            lm->set_pos_in_world(lm_pos_after_BA.at(lm->id_));
        }
        else {
            // A landmark outside the adjustment follows its reference keyframe, keeping its
            // position relative to that camera.
            const auto ref_keyfrm = lm->get_ref_keyframe();
            const auto before = ref_keyfrm ? poses_before_update.find(ref_keyfrm->id_) : poses_before_update.end();
            if (before == poses_before_update.end()) {
                // The reference keyframe lies outside the tree that was updated: nothing moved it.
                continue;
            }
            // From the world into the reference camera by its old pose, then back out by the new
            // one. Without rotation, a point at 5 and an old translation of -2 give 3 in the
            // camera; a new camera centre at 2.5 puts it at 5.5.
            const Eigen::Vector3d pos_c =
                before->second.block<3, 3>(0, 0) * lm->get_pos_in_world() + before->second.block<3, 1>(0, 3);
            // Already the corrected pose, since the tree walk above has finished.
            const Eigen::Matrix4d pose_wc = ref_keyfrm->get_pose_wc();
            lm->set_pos_in_world(pose_wc.block<3, 3>(0, 0) * pos_c + pose_wc.block<3, 1>(0, 3));
        }
        // Runs after all keyframe poses are set, so the viewing direction and distance range are
        // refreshed from the new geometry.
        lm->update_mean_normal_and_distance_range();
    }
}

} // namespace module
} // namespace vslam
