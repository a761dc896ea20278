#pragma once

#include <atomic>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include <yaml-cpp/yaml.h>

#include "vslam/module/landmark_merge.h"
#include "vslam/module/local_map_cleaner.h"
#include "vslam/module/module_thread_control.h"
#include "vslam/optimize/local_bundle_adjuster.h"

namespace wordtree {
class Vocabulary;
}

namespace vslam {
namespace data {
class bow_database;
class keyframe;
class map_database;
} // namespace data
namespace module {
class keyframe_insertion_control;
class keyframe_queue_sink;
} // namespace module

// Grows the map behind the tracker on its own thread: registers queued keyframes, triangulates
// and fuses landmarks, runs local bundle adjustment and culls the local map. Other threads steer
// it by pause, reset and terminate requests answered through shared futures.
class mapping_module {
public:
    mapping_module(const YAML::Node& yaml_node, data::map_database* map_db, data::bow_database* bow_db,
                   wordtree::Vocabulary* bow_vocab);
    ~mapping_module();

    void set_tracking_module(module::keyframe_insertion_control* tracker);
    void set_global_optimization_module(module::keyframe_queue_sink* global_optimizer);

    // The thread body; returns once terminated, or after a failure that stops the run.
    void run();

    void enqueue_keyframe(const std::shared_ptr<data::keyframe>& keyfrm);
    bool has_queued_keyframes() const;
    bool keyframe_queue_is_full() const;

    std::shared_future<void> async_reset();
    std::shared_future<void> async_pause();
    bool is_paused() const;
    bool pause_is_pending() const;
    void resume();
    std::shared_future<void> async_terminate();
    bool is_terminated() const;

    // Whether the thread stopped on an error, and its text.
    bool has_failed() const;
    std::string failure_message() const;

    // Registration, landmark generation and fusion, in the order the thread runs them.
    void register_keyframe();
    void generate_landmarks(const std::atomic<bool>& interrupted);
    void fuse_and_refresh_keyframe();

    bool uses_baseline_ratio() const { return use_baseline_ratio_; }
    double baseline_threshold() const { return use_baseline_ratio_ ? baseline_dist_thr_ratio_ : baseline_dist_thr_; }

private:
    void run_loop();
    void handle_pause();
    void process_keyframe();
    void terminate();
    // The module's part of a reset; the caller holds the reset mutex.
    void clear_for_reset();
    void fuse_into(const std::shared_ptr<data::keyframe>& keyfrm,
                   const std::vector<std::shared_ptr<data::landmark>>& landmarks, module::landmark_map& replaced);

    module::module_thread_control control_{"mapping module"};

    module::keyframe_insertion_control* tracker_ = nullptr;
    module::keyframe_queue_sink* global_optimizer_ = nullptr;

    data::map_database* const map_db_;
    data::bow_database* const bow_db_;
    wordtree::Vocabulary* const bow_vocab_;
    module::local_map_cleaner local_map_cleaner_;

    mutable std::mutex mtx_keyfrm_queue_;
    std::list<std::shared_ptr<data::keyframe>> keyfrms_queue_;

    optimize::local_bundle_adjuster local_bundle_adjuster_;
    std::atomic<bool> abort_local_BA_{false};
    std::shared_ptr<data::keyframe> cur_keyfrm_;

    bool use_baseline_ratio_ = true;
    double baseline_dist_thr_ratio_ = 0.02;
    double baseline_dist_thr_ = 1.0;
    const unsigned int queue_limit_ = 2;
    const bool enable_interruption_of_landmark_generation_;
    const bool enable_interruption_before_local_BA_;
    const unsigned int num_covisibilities_for_landmark_generation_;
    const unsigned int num_covisibilities_for_landmark_fusion_;
};

} // namespace vslam
