#pragma once

#include <atomic>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include <yaml-cpp/yaml.h>

#include "vslam/module/landmark_merge.h"
#include "vslam/module/loop_bundle_adjuster.h"
#include "vslam/module/loop_detector.h"
#include "vslam/module/mapping_peers.h"
#include "vslam/module/module_thread_control.h"
#include "vslam/optimize/graph_optimizer.h"

namespace wordtree {
class Vocabulary;
}

namespace vslam {
class mapping_module;
namespace data {
class bow_database;
class keyframe;
class map_database;
} // namespace data

// Closes loops on its own thread: takes the keyframes the mapping module has finished with,
// asks the loop detector whether the newest one sees a known place and, when it does, moves its
// neighbourhood by the detected similarity, merges the doubled landmarks, optimises the pose
// graph and starts a bundle adjustment of the whole tree on a further thread.
//
// Lifecycle: construct, wire with set_tracking_module / set_mapping_module, start run() on a
// thread, stop with async_terminate().wait() and join that thread before destruction. An error
// on the thread (or on the loop bundle adjustment's thread) stops the run: has_failed() turns
// true, failure_message() says why and is_terminated() turns true.
class global_optimization_module : public module::keyframe_queue_sink, public module::reset_request_target {
public:
    // yaml_root: the whole configuration; the detector reads its "LoopDetector" section.
    global_optimization_module(data::map_database* map_db, data::bow_database* bow_db,
                               wordtree::Vocabulary* bow_vocab, const YAML::Node& yaml_root, bool fix_scale);
    ~global_optimization_module() override;

    void set_tracking_module(module::keyframe_insertion_control* tracker);
    void set_mapping_module(mapping_module* mapper);

    void queue_keyframe(const std::shared_ptr<data::keyframe>& keyfrm) override;
    bool has_queued_keyframes() const;

    // The thread body; returns once terminated, or after a failure that stops the run.
    void run();

    std::shared_future<void> async_pause();
    bool is_paused() const;
    void resume();
    // Empties the queue, drops the current keyframe and the detector's candidates, aborts and
    // joins a running loop bundle adjustment and forgets the last corrected loop. Done at once
    // when no thread runs.
    std::shared_future<void> async_reset() override;
    std::shared_future<void> async_terminate();
    bool is_terminated() const;

    // Whether the run stopped on an error, and its text.
    bool has_failed() const;
    std::string failure_message() const;

    // True from the start of a loop bundle adjustment's thread until it has ended.
    bool loop_BA_is_running() const;
    // Loops corrected since construction (each detected loop within one spanning tree).
    unsigned int num_corrected_loops() const;

private:
    void run_loop();
    bool terminate_is_requested() const;
    // The module's part of a reset; the caller holds the reset mutex.
    void clear_for_reset();
    // Called on the loop bundle adjustment's thread: records the error and ends the run.
    void stop_after_loop_BA_failure(const std::string& message);
    // Asks the loop bundle adjuster to stop and joins its thread.
    void stop_loop_BA();

    bool examine_current_keyframe();
    void correct_loop();
    void correct_covisibility_landmarks(const optimize::graph_optimizer::keyframe_sim3s& uncorrected_sim3s,
                                        const optimize::graph_optimizer::keyframe_sim3s& corrected_sim3s,
                                        std::unordered_map<unsigned int, unsigned int>& landmark_reference_ids) const;
    void correct_covisibility_keyframes(const optimize::graph_optimizer::keyframe_sim3s& corrected_sim3s) const;
    void replace_duplicated_landmarks(const std::vector<std::shared_ptr<data::landmark>>& curr_match_lms_observed_in_cand,
                                      const optimize::graph_optimizer::keyframe_sim3s& corrected_sim3s) const;
    optimize::graph_optimizer::loop_connection_map extract_new_connections(
        const std::vector<std::shared_ptr<data::keyframe>>& covisibilities) const;

    module::module_thread_control control_{"global optimization module"};

    module::keyframe_insertion_control* tracker_ = nullptr;
    mapping_module* mapper_ = nullptr;

    module::loop_detector loop_detector_;
    module::loop_bundle_adjuster loop_bundle_adjuster_;

    data::map_database* const map_db_;

    mutable std::mutex mtx_keyfrm_queue_;
    std::list<std::shared_ptr<data::keyframe>> keyfrms_queue_;

    std::shared_ptr<data::keyframe> cur_keyfrm_;
    const optimize::graph_optimizer graph_optimizer_;

    // Guards the loop bundle adjustment thread object, which reset and the destructor join too.
    mutable std::mutex mtx_loop_BA_thread_;
    std::unique_ptr<std::thread> loop_BA_thread_;
    std::atomic<bool> loop_BA_thread_is_active_{false};
    // Set by the loop bundle adjustment's thread when it failed: the run ends.
    std::atomic<bool> loop_BA_has_failed_{false};

    mutable std::mutex mtx_counters_;
    unsigned int num_corrected_loops_ = 0;
};

} // namespace vslam
