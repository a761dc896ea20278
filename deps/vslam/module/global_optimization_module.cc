/*
 * Takes keyframes from a queue one at a time on its own thread, looks for a loop and, when one is
 * validated, corrects the map around it. A correction pauses mapping, moves the current keyframe's
 * neighbourhood onto the detected similarity, merges duplicated landmarks and optimises the pose
 * graph. It then starts a bundle adjustment on a second thread and lets mapping go on. Pause,
 * reset and terminate are requests that the loop polls between keyframes. Map changes made here
 * directly are mostly guarded by the global map mutex, while the queue, the adjustment thread and
 * the counter have their own mutexes.
 */
#include "vslam/module/global_optimization_module.h"

#include <chrono>
#include <exception>
#include <set>

#include <spdlog/spdlog.h>

#include "llog/stage_times.h"
#include "vslam/data/graph_node.h"
#include "vslam/data/keyframe.h"
#include "vslam/data/landmark.h"
#include "vslam/data/map_database.h"
#include "vslam/match/fuse.h"
#include "vslam/module/mapping_module.h"
#include "vslam/util/converter.h"
#include "vslam/util/yaml.h"

namespace vslam {

namespace {

constexpr auto pass_interval = std::chrono::milliseconds(5);
constexpr auto paused_interval = std::chrono::milliseconds(3);

using keyframe_sim3s = optimize::graph_optimizer::keyframe_sim3s;

// Resumes the mapping module when a loop correction ends, also by an error.
class mapping_pause {
public:
    // Only requests the pause; wait() blocks until it takes effect. Without a mapper there is
    // nothing to pause, and the future stays invalid.
    explicit mapping_pause(mapping_module* mapper) : mapper_(mapper) {
        if (mapper_) {
            future_ = mapper_->async_pause();
        }
    }
    ~mapping_pause() { resume(); }
    mapping_pause(const mapping_pause&) = delete;
    mapping_pause& operator=(const mapping_pause&) = delete;

    // Resumes once: here when the correction is done, or on the way out of an error.
    void resume() {
        // The flag keeps the destructor from resuming a second time, which could end a pause that
        // someone else has requested in the meantime.
        if (mapper_ && !resumed_) {
            resumed_ = true;
            mapper_->resume();
        }
    }

    void wait() const {
        // Waiting on a future without shared state is undefined, hence the test for the case
        // without a mapper.
        if (future_.valid()) {
            future_.wait();
        }
    }

private:
    mapping_module* const mapper_;
    std::shared_future<void> future_;
    bool resumed_ = false;
};

// The similarity's rotation and translation with its scale taken out.
Eigen::Matrix4d rigid_pose_of(const graphopt::Sim3& sim3) {
    // The similarity takes a point x to sRx + t; dividing by s gives Rx + t/s. With s = 2 and t =
    // (4, 0, 2) the translation becomes (2, 0, 1). All camera coordinates shrink by the same
    // factor, so viewing directions stay the same.
    return util::to_pose_matrix(sim3.rotation().toRotationMatrix(), sim3.translation() / sim3.scale());
}

// The rigid pose that the fusion projects through: the similarity as the matrix [sR t; 0 1], its
// scale read back as the length of the first row of sR, which divides out of both sR and t.
Eigen::Matrix4d fusion_pose_of(const graphopt::Sim3& sim3) {
    const Eigen::Matrix4d similarity = util::sim3_to_matrix(sim3);
    const double scale = similarity.block<1, 3>(0, 0).norm();
    return util::to_pose_matrix(similarity.block<3, 3>(0, 0) / scale, similarity.block<3, 1>(0, 3) / scale);
}

} // namespace

global_optimization_module::global_optimization_module(data::map_database* map_db, data::bow_database* bow_db,
                                                       wordtree::Vocabulary* bow_vocab, const YAML::Node& yaml_root,
                                                       const bool fix_scale)
    : loop_detector_(bow_db, bow_vocab, util::section_or_empty(yaml_root, "LoopDetector"), fix_scale),
      loop_bundle_adjuster_(map_db, 10),
      map_db_(map_db),
      graph_optimizer_(fix_scale) {
    spdlog::debug("CONSTRUCT: global_optimization_module");
}

global_optimization_module::~global_optimization_module() {
    // The adjustment thread uses this object, and destroying a std::thread that is still joinable
    // would end the program.
    stop_loop_BA();
    spdlog::debug("DESTRUCT: global_optimization_module");
}

void global_optimization_module::set_tracking_module(module::keyframe_insertion_control* tracker) {
    tracker_ = tracker;
}

void global_optimization_module::set_mapping_module(mapping_module* mapper) {
    mapper_ = mapper;
    loop_bundle_adjuster_.set_mapping_module(mapper);
}

void global_optimization_module::queue_keyframe(const std::shared_ptr<data::keyframe>& keyfrm) {
    std::lock_guard<std::mutex> lock(mtx_keyfrm_queue_);
    keyfrms_queue_.push_back(keyfrm);
}

// False does not mean idle: a keyframe leaves the queue before it is examined and may still be in
// work.
bool global_optimization_module::has_queued_keyframes() const {
    std::lock_guard<std::mutex> lock(mtx_keyfrm_queue_);
    return !keyfrms_queue_.empty();
}

void global_optimization_module::run() {
    spdlog::info("start global optimization module");
    control_.mark_running();
    try {
        run_loop();
        spdlog::info("terminate global optimization module");
    }
    catch (const std::exception& e) {
        // An error in a loop correction must not end the program: the run stops and says why.
        control_.record_first_failure(e.what());
        // Comes after the failure is recorded, so whoever sees the module terminated can already
        // read the reason.
        control_.terminate();
    }
    catch (...) {
        control_.record_first_failure("unknown error");
        control_.terminate();
    }
}

// Each pass handles at most one keyframe, and requests are looked at before the queue. A request
// that arrives during a correction therefore waits until that correction is done.
void global_optimization_module::run_loop() {
    while (true) {
        std::this_thread::sleep_for(pass_interval);
        if (terminate_is_requested()) {
            control_.terminate();
            return;
        }
        if (control_.pause_is_requested()) {
            control_.pause();
            // Terminate and reset requests also end the wait, so neither depends on a resume()
            // call.
            while (control_.is_paused() && !terminate_is_requested() && !control_.reset_is_requested()) {
                std::this_thread::sleep_for(paused_interval);
            }
        }
        if (control_.reset_is_requested()) {
            control_.reset([this] { clear_for_reset(); });
            continue;
        }
        {
            // The lock covers just the removal, so threads that queue keyframes are not held up by
            // a long loop correction.
            std::lock_guard<std::mutex> lock(mtx_keyfrm_queue_);
            if (keyfrms_queue_.empty()) {
                continue;
            }
            cur_keyfrm_ = keyfrms_queue_.front();
            keyfrms_queue_.pop_front();
        }
        CVN_STAGE_SCOPE("loop closing");
        if (examine_current_keyframe()) {
            correct_loop();
        }
    }
}

// Returns true when a loop is found and validated. The keyframe then stays protected from erasure,
// because correct_loop() goes on using it after the map lock is released.
bool global_optimization_module::examine_current_keyframe() {
    std::lock_guard<std::mutex> map_lock(data::map_database::global_mutex);
    if (cur_keyfrm_->will_be_erased()) {
        // Culled while it waited: it left the map and the BoW database, and must not come back.
        return false;
    }
    cur_keyfrm_->set_not_to_be_erased();
    loop_detector_.set_current_keyframe(cur_keyfrm_);
    if (loop_detector_.detect_loop_candidates() && loop_detector_.validate_candidates()) {
        return true;
    }
    // No loop, so the protection set above is lifted again.
    cur_keyfrm_->set_to_be_erased();
    return false;
}

void global_optimization_module::correct_loop() {
    const auto candidate = loop_detector_.get_selected_candidate_keyframe();
    spdlog::info("detect loop: keyframe {} - keyframe {}", candidate->id_, cur_keyfrm_->id_);
    // Keyframes under different spanning roots are left as they are: the return comes before
    // mapping is paused or anything in the map is changed.
    if (candidate->graph_->get_spanning_root() != cur_keyfrm_->graph_->get_spanning_root()) {
        spdlog::warn("The feature to merge two spanning trees has not yet been implemented.");
        return;
    }

    // The pause is requested first and awaited only after the running adjustment has been told to
    // abort, so both can wind down at the same time. On an exception the destructor resumes
    // mapping.
    mapping_pause mapping_paused(mapper_);
    {
        std::lock_guard<std::mutex> lock(mtx_loop_BA_thread_);
        // An adjustment still under way started from the map before this correction. It is only
        // told to stop here; its thread is joined further down.
        if (loop_BA_thread_ || loop_bundle_adjuster_.is_running()) {
            loop_bundle_adjuster_.abort();
        }
    }
    mapping_paused.wait();

    auto curr_neighbors = cur_keyfrm_->graph_->get_covisibilities();
    // The current keyframe must be in the list: the landmark correction looks up each corrected
    // keyframe in the uncorrected map with at(), which throws when an entry is missing.
    curr_neighbors.push_back(cur_keyfrm_);

    keyframe_sim3s uncorrected_sim3s;
    keyframe_sim3s corrected_sim3s;
    std::unordered_map<unsigned int, unsigned int> landmark_reference_ids;
    {
        std::lock_guard<std::mutex> map_lock(data::map_database::global_mutex);
        // Read before any pose changes, since the relative poses below must all come from the
        // uncorrected map.
        const Eigen::Matrix4d cam_pose_wc_before = cur_keyfrm_->get_pose_wc();
        const graphopt::Sim3 Sim3_cw_after = loop_detector_.get_Sim3_world_to_current();
        for (const auto& neighbor : curr_neighbors) {
            const Eigen::Matrix4d pose_nw = neighbor->get_pose_cw();
            uncorrected_sim3s[neighbor] =
                graphopt::Sim3(Eigen::Matrix3d(pose_nw.block<3, 3>(0, 0)), pose_nw.block<3, 1>(0, 3), 1.0);
            // The neighbour's pose relative to the current keyframe is kept and chained onto the
            // corrected similarity, so the neighbourhood moves as one piece. Along one axis
            // without rotation or scale: neighbour 7, current 5 and corrected current 3 give a
            // relative offset of 2 and a corrected neighbour of 5.
            const Eigen::Matrix4d pose_nc = pose_nw * cam_pose_wc_before;
            corrected_sim3s[neighbor] =
                graphopt::Sim3(Eigen::Matrix3d(pose_nc.block<3, 3>(0, 0)), pose_nc.block<3, 1>(0, 3), 1.0) *
                Sim3_cw_after;
        }
        // The current keyframe's own entry is exactly the detected correction.
        corrected_sim3s[cur_keyfrm_] = Sim3_cw_after;
        // Landmarks and keyframes change under one hold of the map lock, so a thread that takes
        // the same lock never sees one moved without the other.
        correct_covisibility_landmarks(uncorrected_sim3s, corrected_sim3s, landmark_reference_ids);
        correct_covisibility_keyframes(corrected_sim3s);
    }

    // Called with the map lock released, because it takes that non-recursive mutex itself.
    replace_duplicated_landmarks(loop_detector_.get_curr_match_lms_observed_in_cand(), corrected_sim3s);
    // Follows the merging, since merged landmarks are what gives keyframes on both sides of the
    // loop something in common. The connections found here go to the graph optimiser.
    const auto loop_connections = extract_new_connections(curr_neighbors);
    graph_optimizer_.optimize(candidate, cur_keyfrm_, uncorrected_sim3s, corrected_sim3s, loop_connections,
                              landmark_reference_ids);

    candidate->graph_->add_loop_edge(cur_keyfrm_);
    cur_keyfrm_->graph_->add_loop_edge(candidate);

    // Waits for the aborted adjustment to finish before a new one starts on the same adjuster.
    while (loop_bundle_adjuster_.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    {
        std::lock_guard<std::mutex> lock(mtx_loop_BA_thread_);
        // The old thread must be joined before its pointer is replaced; destroying a joinable
        // std::thread calls std::terminate.
        if (loop_BA_thread_) {
            loop_BA_thread_->join();
            loop_BA_thread_.reset();
        }
        // Set before the thread starts, so loop_BA_is_running() does not report false in the gap
        // before the adjuster is under way.
        loop_BA_thread_is_active_ = true;
        // The thread gets its own pointer to the keyframe, as run_loop() puts the next one into
        // cur_keyfrm_ while the adjustment may still run.
        loop_BA_thread_ = std::make_unique<std::thread>([this, keyfrm = cur_keyfrm_] {
            try {
                CVN_STAGE_SCOPE("loop closing");
                loop_bundle_adjuster_.optimize(keyfrm);
            }
            catch (const std::exception& e) {
                stop_after_loop_BA_failure(e.what());
            }
            catch (...) {
                stop_after_loop_BA_failure("unknown error");
            }
            // Placed after the handlers, so it is reached on success and on failure alike.
            loop_BA_thread_is_active_ = false;
        });
    }

    // Mapping continues from here, alongside the adjustment just started.
    mapping_paused.resume();
    loop_detector_.set_loop_correct_keyframe_id(cur_keyfrm_->id_);
    std::lock_guard<std::mutex> lock(mtx_counters_);
    ++num_corrected_loops_;
}

// Moves each landmark so that it keeps its place relative to the keyframe through which it is
// corrected: into that camera by the old similarity, back to the world by the new one. With a
// neighbour offset going from 7 to 5, a landmark at 1 lies at 8 in the camera and ends up at 3 in
// the world.
void global_optimization_module::correct_covisibility_landmarks(
    const keyframe_sim3s& uncorrected_sim3s, const keyframe_sim3s& corrected_sim3s,
    std::unordered_map<unsigned int, unsigned int>& landmark_reference_ids) const {
    for (const auto& [neighbor, Sim3_nw_after] : corrected_sim3s) {
        const graphopt::Sim3& Sim3_nw_before = uncorrected_sim3s.at(neighbor);
        const graphopt::Sim3 Sim3_wn_after = Sim3_nw_after.inverse();
        for (const auto& lm : neighbor->get_landmarks()) {
            // A landmark seen from several of these keyframes must move once only. The id map
            // serves as the record of those done and later tells the graph optimiser which
            // keyframe each was corrected through.
            if (!lm || lm->will_be_erased() || landmark_reference_ids.count(lm->id_)) {
                continue;
            }
            landmark_reference_ids[lm->id_] = neighbor->id_;
            lm->set_pos_in_world(Sim3_wn_after.map(Sim3_nw_before.map(lm->get_pos_in_world())));
            lm->update_mean_normal_and_distance_range();
        }
    }
}

void global_optimization_module::correct_covisibility_keyframes(const keyframe_sim3s& corrected_sim3s) const {
    for (const auto& [neighbor, Sim3_nw] : corrected_sim3s) {
        neighbor->set_pose_cw(rigid_pose_of(Sim3_nw));
    }
}

// Works in two stages: first the matches already known per keypoint of the current keyframe, then
// a projection of the landmarks near the candidate into each corrected keyframe. Both stages write
// to the same replacement map, which finally brings the tracker's last frame up to date.
void global_optimization_module::replace_duplicated_landmarks(
    const std::vector<std::shared_ptr<data::landmark>>& curr_match_lms_observed_in_cand,
    const keyframe_sim3s& corrected_sim3s) const {
    module::landmark_map replaced;
    {
        std::lock_guard<std::mutex> map_lock(data::map_database::global_mutex);
        const unsigned int num_keypts = cur_keyfrm_->frm_keypts_.n_keypts;
        for (unsigned int idx = 0; idx < num_keypts && idx < curr_match_lms_observed_in_cand.size(); ++idx) {
            const auto& matched = curr_match_lms_observed_in_cand[idx];
            if (!matched || matched->will_be_erased()) {
                continue;
            }
            // The landmark may already be tied to this keyframe, perhaps at another keypoint. That
            // tie is removed first, and since losing an observation can mark the landmark for
            // erasure, this is tested again.
            if (matched->is_observed_in_keyframe(cur_keyfrm_)) {
                cur_keyfrm_->erase_landmark(matched);
                matched->erase_observation(map_db_, cur_keyfrm_);
                if (matched->will_be_erased()) {
                    continue;
                }
            }
            // Read after the removal above, which may have emptied this very slot.
            const auto current = cur_keyfrm_->get_landmark(idx);
            if (!current) {
                matched->connect_to_keyframe(cur_keyfrm_, idx);
                matched->update_mean_normal_and_distance_range();
                matched->compute_descriptor();
            }
            else if (current->id_ != matched->id_) {
                // The landmark matched from the candidate's side survives, and the current
                // keyframe's own one is merged into it.
                module::replace_landmark(current, matched, replaced, map_db_);
            }
        }
    }

    const auto lms_to_check = loop_detector_.get_curr_assoc_lms_near_cand();
    const match::fuse fuse_matcher(0.8f);
    for (const auto& [neighbor, Sim3_nw] : corrected_sim3s) {
        const Eigen::Matrix4d pose_nw = fusion_pose_of(Sim3_nw);
        module::landmark_map duplicated;
        module::new_observation_map new_connections;
        // The search runs without the map lock, which is taken afterwards for the changes. Taking
        // it anew for each keyframe gives other threads a turn in between.
        fuse_matcher.detect_duplication(neighbor, pose_nw.block<3, 3>(0, 0), pose_nw.block<3, 1>(0, 3), lms_to_check,
                                        4.0f, duplicated, new_connections, false);

        std::lock_guard<std::mutex> map_lock(data::map_database::global_mutex);
        module::add_new_observations(neighbor, new_connections, replaced);
        for (const auto& [checked, stored] : duplicated) {
            // Earlier replacements of this loop may have merged either side already.
            const auto lm_to_replace = module::follow_replacements(checked, replaced);
            const auto survivor = module::follow_replacements(stored, replaced);
            // If A was merged into B for an earlier keyframe, a pair of A and C is treated as B
            // and C here. If C had gone into B as well, both sides are the same landmark and
            // nothing is left to do.
            if (lm_to_replace->id_ == survivor->id_ || lm_to_replace->will_be_erased() || survivor->will_be_erased()) {
                continue;
            }
            module::replace_landmark(lm_to_replace, survivor, replaced, map_db_);
        }
    }

    // The tracker's last frame may still refer to landmarks that were merged away. Without a
    // tracker this step is skipped.
    if (tracker_) {
        tracker_->replace_landmarks_in_last_frame(replaced);
    }
}

// Finds the connections that the merging has added. For a group of A and B, where A was connected
// to B and C before and to B, C and X after the update, the entry for A is X alone.
optimize::graph_optimizer::loop_connection_map global_optimization_module::extract_new_connections(
    const std::vector<std::shared_ptr<data::keyframe>>& covisibilities) const {
    optimize::graph_optimizer::loop_connection_map loop_connections;
    for (const auto& covisibility : covisibilities) {
        // Must be taken before update_connections(), or the new neighbours would count as old ones
        // and be removed below.
        const auto neighbors_before = covisibility->graph_->get_covisibilities();
        covisibility->graph_->update_connections(map_db_->get_min_num_shared_lms());
        // A reference into the result, so the removals below edit the map itself; a keyframe
        // without new connections keeps an empty entry.
        auto& connections = loop_connections[covisibility];
        connections = covisibility->graph_->get_connected_keyframes();
        for (const auto& keyfrm : covisibilities) {
            connections.erase(keyfrm);
        }
        for (const auto& keyfrm : neighbors_before) {
            connections.erase(keyfrm);
        }
    }
    return loop_connections;
}

// Returns at once. The loop acts on the request between keyframes, so the future may take a whole
// loop correction to become ready.
std::shared_future<void> global_optimization_module::async_pause() {
    return control_.async_pause();
}

bool global_optimization_module::is_paused() const {
    return control_.is_paused();
}

void global_optimization_module::resume() {
    control_.resume();
}

std::shared_future<void> global_optimization_module::async_reset() {
    return control_.async_reset([this] { clear_for_reset(); });
}

void global_optimization_module::clear_for_reset() {
    {
        // The queue lock ends with this block, so queue_keyframe() is not blocked while the
        // adjustment thread is joined.
        std::lock_guard<std::mutex> queue_lock(mtx_keyfrm_queue_);
        keyfrms_queue_.clear();
    }
    // Neither the keyframes nor an adjustment of the map being cleared may outlive it.
    stop_loop_BA();
    cur_keyfrm_.reset();
    loop_detector_.reset();
}

std::shared_future<void> global_optimization_module::async_terminate() {
    return control_.async_terminate();
}

// Joins two sources, an outside request and a failed adjustment; run_loop() polls both through
// this one test.
bool global_optimization_module::terminate_is_requested() const {
    return control_.terminate_is_requested() || loop_BA_has_failed_;
}

bool global_optimization_module::is_terminated() const {
    return control_.is_terminated();
}

// Runs on the adjustment thread itself. The loop notices the flag on its next pass and terminates
// from its own thread.
void global_optimization_module::stop_after_loop_BA_failure(const std::string& message) {
    control_.record_first_failure(message);
    // Not through the terminate mutex: a reset may hold it while it joins this thread.
    loop_BA_has_failed_ = true;
}

bool global_optimization_module::has_failed() const {
    return control_.has_failed();
}

std::string global_optimization_module::failure_message() const {
    return control_.failure_message();
}

// Aborts before joining, so the wait is not for a full adjustment. The mutex is held during the
// join, so the adjustment thread must never take it. A repeated call finds no thread and just
// aborts again.
void global_optimization_module::stop_loop_BA() {
    std::lock_guard<std::mutex> lock(mtx_loop_BA_thread_);
    loop_bundle_adjuster_.abort();
    if (loop_BA_thread_) {
        loop_BA_thread_->join();
        loop_BA_thread_.reset();
    }
}

// The flag covers the thread from its creation to its end, the adjuster's own state the
// optimisation itself.
bool global_optimization_module::loop_BA_is_running() const {
    return loop_BA_thread_is_active_ || loop_bundle_adjuster_.is_running();
}

// Counts corrections carried through to the start of their bundle adjustment, whether or not that
// adjustment completes.
unsigned int global_optimization_module::num_corrected_loops() const {
    std::lock_guard<std::mutex> lock(mtx_counters_);
    return num_corrected_loops_;
}

} // namespace vslam
