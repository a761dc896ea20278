/*
 * Drives a mapping module on its own thread and checks how it answers requests to pause, resume,
 * reset and terminate. mapping_fixture owns the module, its thread and a root keyframe, while
 * recording_peers takes the place of the tracking and global optimization modules and notes their
 * calls under a mutex. Tests enqueue keyframes, then wait on the returned futures or poll the map
 * before checking the outcome. A module without a running thread counts as terminated, so start
 * has to return before a request can reach the thread. The last test compares whole map states
 * after pauses requested at different moments.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <Eigen/Core>

#include <yaml-cpp/yaml.h>

#include "local_map_fixture.h"
#include "map_fixture.h"
#include "vslam/data/bow_database.h"
#include "vslam/data/graph_node.h"
#include "vslam/module/mapping_module.h"
#include "vslam/module/mapping_peers.h"

namespace vslam {
namespace {

using namespace std::chrono_literals;

// A zero timeout only asks for the current state, so the tests can tell an immediate answer from
// one that arrives later.
bool is_ready(const std::shared_future<void>& f) {
    return f.wait_for(0s) == std::future_status::ready;
}

// Records what the mapping thread asks of its peers; can be told to throw.
struct recording_peers : module::keyframe_insertion_control, module::keyframe_queue_sink {
    // Guards the members below, which the mapping thread changes while the test thread reads them.
    std::mutex mtx;
    std::vector<unsigned int> queued_ids;
    unsigned int num_stops = 0, num_starts = 0, num_replacements = 0;
    // The tests set this before they start the thread, so the mapping thread sees it from its
    // first keyframe on.
    bool throw_on_queue = false;

    void stop_keyframe_insertion() override {
        std::lock_guard<std::mutex> lock(mtx);
        ++num_stops;
    }
    void start_keyframe_insertion() override {
        std::lock_guard<std::mutex> lock(mtx);
        ++num_starts;
    }
    void replace_landmarks_in_last_frame(const module::landmark_map&) override {
        std::lock_guard<std::mutex> lock(mtx);
        ++num_replacements;
    }
    void queue_keyframe(const std::shared_ptr<data::keyframe>& keyfrm) override {
        std::lock_guard<std::mutex> lock(mtx);
        if (throw_on_queue) {
            // The lock guard releases the mutex as the exception leaves, so the recorder can still
            // be read afterwards. The text is what failure_message is expected to return.
            throw std::out_of_range("no such keyframe");
        }
        queued_ids.push_back(keyfrm->id_);
    }
    // Returns a copy made under the lock, so the caller can compare it while the mapping thread
    // goes on adding ids.
    std::vector<unsigned int> queued() {
        std::lock_guard<std::mutex> lock(mtx);
        return queued_ids;
    }
};

// A mapping module on its own thread over a map of keyframes without landmarks.
struct mapping_fixture : test::map_fixture {
    data::bow_database bow_db{nullptr};
    recording_peers peers;
    // Declared after bow_db and peers, to which it is given pointers, so it is constructed after
    // them and destroyed before them.
    mapping_module mapper;
    std::thread thread;
    std::shared_ptr<data::keyframe> root;

    explicit mapping_fixture(const YAML::Node& yaml = YAML::Node()) : mapper(yaml, &map_db, &bow_db, nullptr) {
        // One recorder fills both roles, so its counters hold the tracking calls and its id list
        // the keyframes handed on for global optimization.
        mapper.set_tracking_module(&peers);
        mapper.set_global_optimization_module(&peers);
        // The root has to be made first, because make gives every other keyframe this one as its
        // spanning parent.
        root = make(0);
        root->graph_->set_spanning_root(root);
        map_db.add_spanning_root(root);
    }

    // Destroying a std::thread that is still joinable ends the program. Tests that have joined the
    // thread themselves, or never started it, skip this block.
    ~mapping_fixture() {
        if (thread.joinable()) {
            mapper.async_terminate().wait();
            thread.join();
        }
    }

    // Builds a keyframe with one keypoint and one word but does not add it to the map. Adding it
    // is left to the mapping thread, which is why the map's keyframe count shows progress.
    std::shared_ptr<data::keyframe> make(unsigned int id) {
        wordtree::BowVector bow;
        bow[1] = 1.0;
        wordtree::FeatureVector feat;
        feat[1] = {0};
        auto k = data::keyframe::create_from_stored(id, 0.1 * id, Eigen::Matrix4d::Identity(), &camera, &orb,
                                                    keypoints({cv::Point2f(100, 100)}), bow, feat);
        if (id > 0) {
            k->graph_->set_spanning_parent(root);
        }
        return k;
    }

    void start() {
        thread = std::thread([this] { mapper.run(); });
        // The module reports itself terminated until run has begun. A pause requested earlier
        // would be answered at once without pausing anything.
        while (mapper.is_terminated()) {
            std::this_thread::sleep_for(1ms);
        }
    }

    // Gives up silently after ten seconds, so callers check the count themselves. A keyframe in
    // the map has not necessarily been handed on to the peers yet.
    void wait_until_processed(std::size_t n) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (map_db.get_num_keyframes() < n && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
    }
};

TEST(MappingModule, BaselineKeysExcludeEachOther) {
    test::map_fixture f;
    data::bow_database bow_db(nullptr);
    try {
        mapping_module m(YAML::Load("{baseline_dist_thr: 1.5, baseline_dist_thr_ratio: 0.1}"), &f.map_db, &bow_db, nullptr);
        FAIL() << "both keys accepted";
    }
    catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Do not set both baseline_dist_thr_ratio and baseline_dist_thr.");
    }
    // The key that is present selects the mode. With neither key, as in the last case here, the
    // ratio applies with a threshold of 0.02.
    const mapping_module absolute(YAML::Load("{baseline_dist_thr: 1.5}"), &f.map_db, &bow_db, nullptr);
    EXPECT_FALSE(absolute.uses_baseline_ratio());
    EXPECT_DOUBLE_EQ(absolute.baseline_threshold(), 1.5);
    const mapping_module ratio(YAML::Node(), &f.map_db, &bow_db, nullptr);
    EXPECT_TRUE(ratio.uses_baseline_ratio());
    EXPECT_DOUBLE_EQ(ratio.baseline_threshold(), 0.02);
}

TEST(MappingModule, ProcessesQueuedKeyframesAndHandsOnAllButTheRoot) {
    mapping_fixture f;
    f.start();
    f.mapper.enqueue_keyframe(f.root);
    for (unsigned int id = 1; id <= 3; ++id) {
        f.mapper.enqueue_keyframe(f.make(id));
    }
    f.wait_until_processed(4);
    EXPECT_EQ(f.map_db.get_num_keyframes(), 4u);
    // Handing on is awaited separately, because the map's count can reach four before the last id
    // is recorded.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (f.peers.queued().size() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    // The order is checked too: keyframes leave in the order they were queued, and the root's id 0
    // is absent although it was processed.
    EXPECT_EQ(f.peers.queued(), (std::vector<unsigned int>{1, 2, 3}));
    EXPECT_FALSE(f.mapper.has_queued_keyframes());
}

TEST(MappingModule, PauseCompletesOnlyAfterTheQueueHasDrained) {
    mapping_fixture f;
    f.start();
    for (unsigned int id = 1; id <= 3; ++id) {
        f.mapper.enqueue_keyframe(f.make(id));
    }
    f.mapper.async_pause().wait();
    // The root was not enqueued in this test, so three queued keyframes make exactly three in the
    // map, and keyframe 4 later makes four.
    EXPECT_EQ(f.map_db.get_num_keyframes(), 3u);
    EXPECT_TRUE(f.mapper.is_paused());
    // Asked again while paused: ready at once.
    EXPECT_TRUE(is_ready(f.mapper.async_pause()));
    f.mapper.resume();
    EXPECT_FALSE(f.mapper.is_paused());
    EXPECT_FALSE(f.mapper.pause_is_pending());
    f.mapper.enqueue_keyframe(f.make(4));
    f.wait_until_processed(4);
    EXPECT_EQ(f.map_db.get_num_keyframes(), 4u);
    std::lock_guard<std::mutex> lock(f.peers.mtx);
    EXPECT_GE(f.peers.num_stops, 1u);
    EXPECT_GE(f.peers.num_starts, 1u);
}

TEST(MappingModule, ResumeRestartsKeyframeInsertionBeforeItReturns) {
    // A frame tracked right after the resume may insert its keyframe, however late the thread wakes.
    mapping_fixture f;
    f.start();
    f.mapper.async_pause().wait();
    {
        // The lock is confined to this block. Resuming leads to start_keyframe_insertion, which
        // takes the same mutex, and holding it across the call would block.
        std::lock_guard<std::mutex> lock(f.peers.mtx);
        EXPECT_EQ(f.peers.num_stops, 1u);
        EXPECT_EQ(f.peers.num_starts, 0u);
    }
    f.mapper.resume();
    std::lock_guard<std::mutex> lock(f.peers.mtx);
    // Checked without any waiting, so the restart has to have happened inside resume.
    EXPECT_GE(f.peers.num_starts, 1u);
}

TEST(MappingModule, ResetDuringPauseLeavesTheWaitAndPausesAgain) {
    mapping_fixture f;
    f.start();
    f.mapper.async_pause().wait();
    const auto reset = f.mapper.async_reset();
    EXPECT_EQ(reset.wait_for(5s), std::future_status::ready);
    // The pause is still requested: the next pass pauses again.
    EXPECT_EQ(f.mapper.async_pause().wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(f.mapper.is_paused());
}

TEST(MappingModule, ResetEmptiesTheQueue) {
    mapping_fixture f;
    f.start();
    f.mapper.async_pause().wait();
    // The thread is paused, so nothing takes these keyframes out. Three of them are enough for the
    // queue to report itself full.
    for (unsigned int id = 1; id <= 3; ++id) {
        f.mapper.enqueue_keyframe(f.make(id));
    }
    EXPECT_TRUE(f.mapper.keyframe_queue_is_full());
    EXPECT_EQ(f.mapper.async_reset().wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(f.mapper.has_queued_keyframes());
}

TEST(MappingModule, ResetWithoutARunningThreadIsDoneAtOnce) {
    // Before the thread starts, and after an error stopped it: nobody else would answer.
    mapping_fixture f;
    // No thread has run yet, so this keyframe can only be removed by the reset call itself.
    f.mapper.enqueue_keyframe(f.make(1));
    EXPECT_TRUE(is_ready(f.mapper.async_reset()));
    EXPECT_FALSE(f.mapper.has_queued_keyframes());
    f.peers.throw_on_queue = true;
    f.start();
    f.mapper.enqueue_keyframe(f.make(2));
    // The join returns without a terminate request because the exception from the peer ends the
    // run.
    f.thread.join();
    ASSERT_TRUE(f.mapper.has_failed());
    f.mapper.enqueue_keyframe(f.make(3));
    EXPECT_TRUE(is_ready(f.mapper.async_reset()));
    EXPECT_FALSE(f.mapper.has_queued_keyframes());
}

TEST(MappingModule, ResetDropsTheLastProcessedKeyframe) {
    mapping_fixture f;
    f.start();
    // A weak pointer watches the keyframe without keeping it alive. The inner block drops the
    // test's own pointer, and the recorder stores ids, not keyframes.
    std::weak_ptr<data::keyframe> processed;
    {
        auto keyfrm = f.make(1);
        processed = keyfrm;
        f.mapper.enqueue_keyframe(keyfrm);
    }
    f.wait_until_processed(1);
    // Pausing lets the thread finish with the keyframe before the map is cleared. Once the map has
    // let go, the reset must release what the module still holds.
    f.mapper.async_pause().wait();
    f.map_db.clear();
    f.mapper.async_reset().wait();
    EXPECT_TRUE(processed.expired());
}

TEST(MappingModule, TerminatedModuleAnswersPausesAtOnceAndIgnoresResume) {
    mapping_fixture f;
    EXPECT_TRUE(f.mapper.is_terminated());
    EXPECT_TRUE(is_ready(f.mapper.async_pause()));
    f.start();
    f.mapper.async_terminate().wait();
    f.thread.join();
    EXPECT_TRUE(f.mapper.is_terminated());
    EXPECT_TRUE(f.mapper.is_paused());
    // With the thread gone nothing could act on a resume, so the module must go on reporting
    // itself paused.
    f.mapper.resume();
    EXPECT_TRUE(f.mapper.is_paused());
    EXPECT_FALSE(f.mapper.has_failed());
}

TEST(MappingModule, AnErrorOnTheThreadStopsTheRunAndIsReported) {
    mapping_fixture f;
    f.peers.throw_on_queue = true;
    f.start();
    f.mapper.enqueue_keyframe(f.make(1));
    f.thread.join();
    EXPECT_TRUE(f.mapper.has_failed());
    EXPECT_EQ(f.mapper.failure_message(), "no such keyframe");
    EXPECT_TRUE(f.mapper.is_terminated());
    EXPECT_TRUE(is_ready(f.mapper.async_pause()));
    // A shutdown after the failure must not wait for a thread that has ended.
    EXPECT_TRUE(is_ready(f.mapper.async_terminate()));
}

// The map after the mapping thread has processed the local map's last keyframe once more (fusion,
// local bundle adjustment, culling) with interruptions off, and a pause requested the given time
// after the keyframe was queued: keyframe poses and erasure marks, then landmark positions.
std::vector<double> map_after_pause(std::chrono::microseconds delay) {
    test::local_map m(true, true);
    data::bow_database bow_db(nullptr);
    mapping_module mapper(YAML::Load("{enable_interruption_of_landmark_generation: false, "
                                     "enable_interruption_before_local_BA: false}"),
                          &m.map_db, &bow_db, nullptr);
    // No peers are set on this module, so the run also has to work without them. The lambda refers
    // to the local mapper, which is why the thread is joined before the function returns.
    std::thread thread([&mapper] { mapper.run(); });
    while (mapper.is_terminated()) {
        std::this_thread::sleep_for(1ms);
    }
    mapper.enqueue_keyframe(m.keyfrms[9]);
    std::this_thread::sleep_for(delay);
    // The map is read after the pause is reached, so the mapping thread is not changing it at the
    // same time.
    mapper.async_pause().wait();
    // Each keyframe takes 17 numbers, 16 for its pose and one for the erasure mark, so keyframe 9
    // starts at index 153 and has its mark at 169. Three numbers per landmark follow.
    std::vector<double> state;
    for (const auto& keyfrm : m.keyfrms) {
        const Eigen::Matrix4d pose = keyfrm->get_pose_cw();
        state.insert(state.end(), pose.data(), pose.data() + 16);
        state.push_back(keyfrm->will_be_erased());
    }
    for (const auto& lm : m.lms) {
        const Eigen::Vector3d pos = lm->get_pos_in_world();
        state.insert(state.end(), pos.data(), pos.data() + 3);
    }
    mapper.async_terminate().wait();
    thread.join();
    // EXPECT is used because the ASSERT macros need a function that returns void.
    EXPECT_FALSE(mapper.has_failed()) << mapper.failure_message();
    return state;
}

TEST(MappingModule, WithoutInterruptionsAPauseWaitsForTheLocalBundleAdjustment) {
    // Requested before, during or after the adjustment, the pause leaves the map the adjustment
    // makes when nothing asks for a pause while it runs.
    const auto reference = map_after_pause(500ms);
    // Delays run from 0 to 20 milliseconds in steps of 500 microseconds, 41 runs in all, each on a
    // new map. The states must be exactly equal to the reference, whose pause came after half a
    // second.
    for (int step = 0; step <= 40; ++step) {
        const auto delay = std::chrono::microseconds(500 * step);
        EXPECT_TRUE(map_after_pause(delay) == reference) << "pause " << delay.count() << " us after the keyframe";
    }
}

} // namespace
} // namespace vslam
