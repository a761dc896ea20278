/*
 * Runs the mapping thread: it takes keyframes from a queue, registers each, creates and fuses
 * landmarks, adjusts the local map and culls redundant keyframes, then hands the keyframe to the
 * global optimiser. Other threads talk to it through the mutex-guarded queue, an atomic abort flag
 * and the requests held by control_, which the loop polls between keyframes. Waiting keyframes
 * shorten the work on the current one, so that mapping keeps up with tracking. A pause takes
 * effect only once the queue is empty and keyframe insertion has stopped.
 */
#include "vslam/module/mapping_module.h"

#include <chrono>
#include <exception>
#include <stdexcept>
#include <thread>

#include <spdlog/spdlog.h>

#include "llog/stage_times.h"
#include "vslam/data/graph_node.h"
#include "vslam/data/keyframe.h"
#include "vslam/data/map_database.h"
#include "vslam/module/mapping_peers.h"
#include "vslam/util/yaml.h"

namespace vslam {

namespace {

// Slept at the start of every pass, so an idle thread does not spin; it is also roughly how long a
// request waits when no keyframe is being processed.
constexpr auto pass_interval = std::chrono::milliseconds(5);
constexpr auto paused_interval = std::chrono::milliseconds(3);

} // namespace

mapping_module::mapping_module(const YAML::Node& yaml_node, data::map_database* map_db, data::bow_database* bow_db,
                               wordtree::Vocabulary* bow_vocab)
    : map_db_(map_db),
      bow_db_(bow_db),
      bow_vocab_(bow_vocab),
      local_map_cleaner_(yaml_node, map_db, bow_db),
      local_bundle_adjuster_(yaml_node, 5, 10),
      enable_interruption_of_landmark_generation_(
          util::read_or<bool>(yaml_node, "enable_interruption_of_landmark_generation", true)),
      enable_interruption_before_local_BA_(util::read_or<bool>(yaml_node, "enable_interruption_before_local_BA", true)),
      num_covisibilities_for_landmark_generation_(
          util::read_or<unsigned int>(yaml_node, "num_covisibilities_for_landmark_generation", 10)),
      num_covisibilities_for_landmark_fusion_(
          util::read_or<unsigned int>(yaml_node, "num_covisibilities_for_landmark_fusion", 10)) {
    spdlog::debug("CONSTRUCT: mapping_module");
    spdlog::debug("load mapping parameters");
    spdlog::debug("load monocular mappping parameters");
    // The map test comes first because yaml-cpp throws when a scalar node is looked up by key.
    // Without either key the ratio is used, at 0.02.
    const bool has_thr = yaml_node.IsMap() && yaml_node["baseline_dist_thr"].IsDefined();
    const bool has_ratio = yaml_node.IsMap() && yaml_node["baseline_dist_thr_ratio"].IsDefined();
    if (has_thr) {
        if (has_ratio) {
            throw std::runtime_error("Do not set both baseline_dist_thr_ratio and baseline_dist_thr.");
        }
        baseline_dist_thr_ = util::read_or<double>(yaml_node, "baseline_dist_thr", 1.0);
        use_baseline_ratio_ = false;
        spdlog::debug("Use baseline_dist_thr: {}", baseline_dist_thr_);
    }
    else {
        baseline_dist_thr_ratio_ = util::read_or<double>(yaml_node, "baseline_dist_thr_ratio", 0.02);
        use_baseline_ratio_ = true;
        spdlog::debug("Use baseline_dist_thr_ratio: {}", baseline_dist_thr_ratio_);
    }
}

mapping_module::~mapping_module() {
    spdlog::debug("DESTRUCT: mapping_module");
}

// Optional: without a tracker, pausing and resuming skip the calls that stop and start keyframe
// insertion.
void mapping_module::set_tracking_module(module::keyframe_insertion_control* tracker) {
    tracker_ = tracker;
}

void mapping_module::set_global_optimization_module(module::keyframe_queue_sink* global_optimizer) {
    global_optimizer_ = global_optimizer;
}

void mapping_module::run() {
    spdlog::info("start mapping module");
    control_.mark_running();
    try {
        run_loop();
        spdlog::info("terminate mapping module");
    }
    catch (const std::exception& e) {
        // An error in a map update must not end the program: the run stops and says why.
        control_.record_failure(e.what());
        // Ends the module the same way as a requested stop, so is_terminated also becomes true
        // after a failure; has_failed tells the two apart.
        terminate();
    }
}

// The order of the checks sets the priority: termination wins over a reset, and a reset over a
// pause and queued work. After a reset the pass starts over, because the queue has just been
// emptied.
void mapping_module::run_loop() {
    while (true) {
        std::this_thread::sleep_for(pass_interval);
        if (control_.terminate_is_requested()) {
            terminate();
            return;
        }
        if (control_.reset_is_requested()) {
            control_.reset([this] { clear_for_reset(); });
            continue;
        }
        if (pause_is_pending()) {
            handle_pause();
        }
        if (!has_queued_keyframes()) {
            continue;
        }
        process_keyframe();
        // Reached even when process_keyframe returned early, so a skipped local adjustment does
        // not keep a keyframe from loop detection. The root of the spanning tree is not passed on.
        if (global_optimizer_ && !cur_keyfrm_->graph_->is_spanning_root()) {
            global_optimizer_->queue_keyframe(cur_keyfrm_);
        }
    }
}

void mapping_module::handle_pause() {
    if (tracker_) {
        // The get() waits until the tracker has stopped inserting. Checking the queue before that
        // would let a keyframe slip in between the check and the pause.
        std::async(std::launch::async, [this] { tracker_->stop_keyframe_insertion(); }).get();
    }
    if (has_queued_keyframes()) {
        // Queued keyframes are processed first; the request is handled again in the next pass.
        return;
    }
    control_.pause();
    // Besides a resume, a terminate or reset request ends the wait; otherwise a paused module
    // could not be shut down or cleared. The main loop then handles the request in its next pass.
    while (control_.is_paused() && !control_.terminate_is_requested() && !control_.reset_is_requested()) {
        std::this_thread::sleep_for(paused_interval);
    }
    if (tracker_) {
        std::async(std::launch::async, [this] { tracker_->start_keyframe_insertion(); }).get();
    }
}

// Expects a non-empty queue, which run_loop has checked; this thread is the one that takes
// keyframes out.
void mapping_module::process_keyframe() {
    CVN_STAGE_SCOPE("mapping");
    {
        std::lock_guard<std::mutex> lock(mtx_keyfrm_queue_);
        cur_keyfrm_ = keyfrms_queue_.front();
        keyfrms_queue_.pop_front();
    }
    register_keyframe();
    local_map_cleaner_.remove_unreliable_landmarks(cur_keyfrm_->id_);

    std::atomic<bool> interrupted{false};
    if (enable_interruption_of_landmark_generation_) {
        // Generation runs on a helper thread so that this one can watch the queue every
        // millisecond and raise the flag when a keyframe arrives.
        auto generation = std::async(std::launch::async, [this, &interrupted] { generate_landmarks(interrupted); });
        while (generation.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            if (has_queued_keyframes()) {
                interrupted = true;
            }
        }
        // Rethrows an exception from the helper thread here, where it reaches the handler in run.
        // It also ends the use of interrupted, a local the helper holds by reference.
        generation.get();
    }
    else {
        generate_landmarks(interrupted);
    }

    fuse_and_refresh_keyframe();

    // Leaves before the culling as well as the adjustment; both are made up for when a later
    // keyframe gets through.
    if (enable_interruption_before_local_BA_ && (has_queued_keyframes() || pause_is_pending())) {
        return;
    }
    // Enqueuing raised this flag, for the current keyframe too, so it must be lowered before the
    // adjustment or that would be told to stop at once.
    abort_local_BA_ = false;
    if (map_db_->get_num_keyframes() > 2) {
        bool queue_is_short;
        {
            std::lock_guard<std::mutex> lock(mtx_keyfrm_queue_);
            queue_is_short = keyfrms_queue_.size() < queue_limit_;
        }
        if (queue_is_short) {
            // The optimiser's own stop flag stays on this thread; a keyframe queued meanwhile
            // raises the atomic flag, which the adjuster checks after every iteration.
            bool stop_local_BA = abort_local_BA_;
            // A false result is reported only if neither flag is up, since a requested stop is not
            // a failure to solve.
            if (!local_bundle_adjuster_.optimize(map_db_, cur_keyfrm_, &stop_local_BA, abort_local_BA_) &&
                !stop_local_BA && !abort_local_BA_) {
                spdlog::warn("local bundle adjustment around keyframe {} could not be solved; the window keeps its poses",
                             cur_keyfrm_->id_);
            }
        }
        else {
            spdlog::debug("Skipped localBA due to insufficient performance");
        }
    }
    local_map_cleaner_.cull_redundant_keyframes(cur_keyfrm_);
}

void mapping_module::enqueue_keyframe(const std::shared_ptr<data::keyframe>& keyfrm) {
    std::lock_guard<std::mutex> lock(mtx_keyfrm_queue_);
    keyfrms_queue_.push_back(keyfrm);
    // Cuts a running local adjustment short so that the new keyframe is not kept waiting.
    abort_local_BA_ = true;
}

bool mapping_module::has_queued_keyframes() const {
    std::lock_guard<std::mutex> lock(mtx_keyfrm_queue_);
    return !keyfrms_queue_.empty();
}

// Uses the same limit at which process_keyframe skips the local adjustment.
bool mapping_module::keyframe_queue_is_full() const {
    std::lock_guard<std::mutex> lock(mtx_keyfrm_queue_);
    return keyfrms_queue_.size() >= queue_limit_;
}

std::shared_future<void> mapping_module::async_reset() {
    return control_.async_reset([this] { clear_for_reset(); });
}

// The lock covers just the queue; the cleaner and cur_keyfrm_ belong to the mapping thread and
// have no lock of their own here.
void mapping_module::clear_for_reset() {
    {
        std::lock_guard<std::mutex> queue_lock(mtx_keyfrm_queue_);
        keyfrms_queue_.clear();
    }
    local_map_cleaner_.clear();
    // The keyframe of the map being cleared must not outlive it here.
    cur_keyfrm_.reset();
}

std::shared_future<void> mapping_module::async_pause() {
    // A pause cuts a running local bundle adjustment short only where it may also skip the
    // adjustment before it starts. With that interruption off the pause waits for the adjustment:
    // the map then does not depend on when the request arrived, and fixed-seed runs repeat.
    return control_.async_pause_answered_when_idle([this] {
        if (enable_interruption_before_local_BA_) {
            abort_local_BA_ = true;
        }
    });
}

bool mapping_module::is_paused() const {
    return control_.is_paused();
}

// Tells of a request, whereas is_paused tells that the thread has reached its pause.
bool mapping_module::pause_is_pending() const {
    return control_.pause_is_requested();
}

void mapping_module::resume() {
    // Read before the resume, which ends the paused state; asked afterwards, it could no longer
    // tell whether insertion had been stopped.
    const bool was_paused = control_.is_paused();
    control_.resume();
    // The thread restarts keyframe insertion only once it sees the resume, a poll later: a frame
    // tracked meanwhile would go without the keyframe it asks for, as the threads' timing decides.
    if (was_paused && !control_.is_terminated() && tracker_) {
        tracker_->start_keyframe_insertion();
    }
}

std::shared_future<void> mapping_module::async_terminate() {
    return control_.async_terminate();
}

bool mapping_module::is_terminated() const {
    return control_.is_terminated();
}

void mapping_module::terminate() {
    control_.release_pause();
    control_.terminate();
}

bool mapping_module::has_failed() const {
    return control_.has_failed();
}

std::string mapping_module::failure_message() const {
    return control_.failure_message();
}

} // namespace vslam
