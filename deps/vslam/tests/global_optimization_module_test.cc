#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <sstream>
#include <mutex>
#include <thread>

#include <Eigen/Geometry>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <yaml-cpp/yaml.h>

#include "map_fixture.h"
#include "room_map_fixture.h"
#include "vslam/data/graph_node.h"
#include "vslam/module/loop_detector.h"
#include "vslam/module/global_optimization_module.h"
#include "vslam/module/mapping_module.h"
#include "vslam/module/tracking_module.h"

namespace vslam {
namespace {

using namespace std::chrono_literals;
using test::about;

// The round trip of the loop-closing tests. Under the thread sanitizer, which slows every frame
// many times, a lighter one that still closes its loop: longer steps, fewer features per view
// and a shorter way on past the start.
struct round_trip {
    double step;                // metres between frames
    int frames_past_start;      // frames after the first round
    int features_per_view;
};
#if defined(__SANITIZE_THREAD__)
constexpr round_trip trip{0.3, 25, 1200};
#else
constexpr round_trip trip{0.2, 40, 2000};
#endif

// A ring-shaped corridor: a room with a pillar in its middle that hides the far side, and a
// vocabulary trained on a few of its views.
struct ring_corridor : test::room_views {
    std::unique_ptr<wordtree::Vocabulary> vocab;

    ring_corridor() : room_views(Eigen::Vector3d(4.0, 1.25, 4.0), Eigen::Vector3d(2.5, 1.25, 2.5)) {
        detector = cv::ORB::create(trip.features_per_view, 1.2f, 8);
        std::vector<cv::Mat> descs;
        for (const Eigen::Vector3d& c : {Eigen::Vector3d(0.0, 0.0, 3.25), Eigen::Vector3d(3.25, 0.0, 0.0),
                                         Eigen::Vector3d(0.0, 0.0, -3.25), Eigen::Vector3d(-3.25, 0.0, 0.0)}) {
            descs.push_back(keypoints_of(Eigen::Matrix3d::Identity(), c).descs);
        }
        vocab = test::train_test_vocabulary(descs);
    }
};

// A camera going once round the corridor and on past its starting point, 10 frames a second: the
// middle line of the corridor, straight along the pillar's sides and on quarter circles round its corners.
struct loop_sequence {
    static constexpr double side = 5.0;           // straight part of each side
    static constexpr double corner_radius = 0.75;  // round the pillar's corner at (+-2.5, +-2.5)
    static constexpr double step = trip.step;
    static double perimeter() { return 4.0 * side + 2.0 * M_PI * corner_radius; }
    static int frames_per_round() { return static_cast<int>(perimeter() / step); }
    static int num_frames() { return frames_per_round() + trip.frames_past_start; }

    static Eigen::Vector3d center(int k) {
        // Arc length from the middle of the side at z = +3.25, going towards +x.
        const double quarter = side + 0.5 * M_PI * corner_radius;
        const double s = std::fmod(k * step, perimeter());
        const int q = static_cast<int>(s / quarter);
        const double r = s - q * quarter;
        Eigen::Vector2d p;  // in the quarter's own frame: along +x on z = 3.25, then round (2.5, 2.5)
        if (r < 0.5 * side) {
            p = {r, 2.5 + corner_radius};
        }
        else if (r < 0.5 * side + 0.5 * M_PI * corner_radius) {
            const double a = (r - 0.5 * side) / corner_radius;
            p = {2.5 + corner_radius * std::sin(a), 2.5 + corner_radius * std::cos(a)};
        }
        else {
            p = {2.5 + corner_radius, 2.5 - (r - 0.5 * side - 0.5 * M_PI * corner_radius)};
        }
        // Each quarter is the previous one turned by -90 degrees about the vertical.
        for (int i = 0; i < q; ++i) {
            p = Eigen::Vector2d(p.y(), -p.x());
        }
        return {p.x(), 0.1 * std::sin(0.3 * k), p.y()};
    }
    static Eigen::Matrix3d rotation(int k) {
        return about(Eigen::Vector3d::UnitY(), 360.0 * k / frames_per_round()) *
               about(Eigen::Vector3d::UnitX(), 3.0 * std::sin(0.2 * k));
    }
};

// Forwards the mapping module's keyframes to the global optimisation module and counts them.
struct counting_sink : module::keyframe_queue_sink {
    module::keyframe_queue_sink* next = nullptr;
    std::mutex mtx;
    unsigned int count = 0;

    void queue_keyframe(const std::shared_ptr<data::keyframe>& keyfrm) override {
        if (next) {
            next->queue_keyframe(keyfrm);
        }
        std::lock_guard<std::mutex> lock(mtx);
        ++count;
    }
    unsigned int received() {
        std::lock_guard<std::mutex> lock(mtx);
        return count;
    }
};

const YAML::Node fixed_seed_config = YAML::Load(
    "{Initializer: {use_fixed_seed: true}, Relocalizer: {use_fixed_seed: true}, LoopDetector: {use_fixed_seed: true}}");

// Tracking, mapping and (optionally) loop closing over the loop sequence, wired as the system does.
// After every frame the caller can wait until mapping and loop closing have handled every keyframe.
struct loop_pipeline {
    ring_corridor& room;
    const bool with_global_module;
    data::map_database map_db{15};
    data::bow_database bow_db;
    tracking_module tracker;
    mapping_module mapper;
    global_optimization_module global;
    counting_sink sink;
    std::thread mapping_thread;
    std::thread global_thread;
    unsigned int num_handed_on = 0;

    loop_pipeline(ring_corridor& r, bool with_global)
        : room(r),
          with_global_module(with_global),
          bow_db(room.vocab.get()),
          tracker(fixed_seed_config, &room.camera, &map_db, room.vocab.get(), &bow_db),
          mapper(YAML::Node{}, &map_db, &bow_db, room.vocab.get()),
          global(&map_db, &bow_db, room.vocab.get(), fixed_seed_config, false) {
        data::frame::next_id_ = 0;
        tracker.set_mapping_module(&mapper);
        mapper.set_tracking_module(&tracker);
        mapper.set_global_optimization_module(&sink);
        if (with_global_module) {
            sink.next = &global;
            tracker.set_global_optimization_module(&global);
            global.set_tracking_module(&tracker);
            global.set_mapping_module(&mapper);
        }
        mapping_thread = std::thread([this] { mapper.run(); });
        global_thread = std::thread([this] { global.run(); });
        while (mapper.is_terminated() || global.is_terminated()) {
            std::this_thread::sleep_for(1ms);
        }
    }

    ~loop_pipeline() { stop(); }

    void stop() {
        if (mapping_thread.joinable()) {
            mapper.async_terminate().wait();
            global.async_terminate().wait();
            mapping_thread.join();
            global_thread.join();
        }
    }

    void feed(int k) {
        const Eigen::Matrix3d rot_cw = loop_sequence::rotation(k);
        data::frame frm(0.1 * k, &room.camera, &room.orb, room.keypoints_of(rot_cw, loop_sequence::center(k)), {});
        const unsigned int next_id_before = map_db.keyframe_next_id_;
        tracker.feed_frame(frm, cv::Mat(), {});
        const unsigned int next_id_after = map_db.keyframe_next_id_;
        // Mapping hands on every new keyframe but the root of a new map (a reset restarts the ids).
        if (next_id_after >= next_id_before) {
            num_handed_on += next_id_after - next_id_before - (next_id_before == 0 && next_id_after > 0 ? 1 : 0);
        }
    }

    // Waits until mapping and loop detection have handled every keyframe; the loop bundle
    // adjustment may still run.
    void wait_for_keyframes() {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (sink.received() < num_handed_on && !mapper.has_failed() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        if (with_global_module) {
            while (global.has_queued_keyframes() && !global.has_failed()) {
                std::this_thread::sleep_for(1ms);
            }
            // Paused only between keyframes: the last one taken from the queue has been handled.
            global.async_pause().wait_for(60s);
        }
    }

    void wait_for_loop_BA() {
        while (global.loop_BA_is_running()) {
            std::this_thread::sleep_for(1ms);
        }
        global.resume();
    }

    void run_all() {
        for (int k = 0; k < loop_sequence::num_frames(); ++k) {
            feed(k);
            wait_for_keyframes();
            wait_for_loop_BA();
        }
        stop();
    }

    // Root mean square distance of the keyframe centres from the true ones after a similarity alignment.
    double aligned_trajectory_error() const {
        const auto keyfrms = map_db.get_all_keyframes();
        Eigen::Matrix3Xd estimated(3, keyfrms.size());
        Eigen::Matrix3Xd truth(3, keyfrms.size());
        for (std::size_t i = 0; i < keyfrms.size(); ++i) {
            estimated.col(static_cast<int>(i)) = keyfrms[i]->get_trans_wc();
            truth.col(static_cast<int>(i)) =
                loop_sequence::center(static_cast<int>(std::lround(keyfrms[i]->ts_ * 10.0)));
        }
        const Eigen::Matrix4d align = Eigen::umeyama(estimated, truth, true);
        const Eigen::Matrix3Xd aligned = (align.block<3, 3>(0, 0) * estimated).colwise() + align.block<3, 1>(0, 3);
        return std::sqrt((aligned - truth).colwise().squaredNorm().mean());
    }
};

TEST(GlobalOptimizationModule, ClosesTheLoopOfARoundTripAndLowersTheTrajectoryError) {
    ring_corridor room;
    loop_pipeline without(room, false);
    without.run_all();
    loop_pipeline with(room, true);
    with.run_all();
    ASSERT_FALSE(without.mapper.has_failed() || with.mapper.has_failed() || with.global.has_failed());
    ASSERT_GT(without.map_db.get_num_keyframes(), 10u);
    ASSERT_GT(with.map_db.get_num_keyframes(), 10u);
    const double error_without = without.aligned_trajectory_error();
    const double error_with = with.aligned_trajectory_error();
    std::cout << "keyframe trajectory error after Sim(3) alignment: " << error_without << " m without loop closing, "
              << error_with << " m with " << with.global.num_corrected_loops() << " corrected loop(s)\n";
    EXPECT_GE(with.global.num_corrected_loops(), 1u);
    EXPECT_LT(error_with, 0.7 * error_without);
}

// What the detector concludes for every keyframe of a map, handed over in id order as the
// global optimisation module does.
struct detection {
    unsigned int keyfrm_id = 0;
    unsigned int candidate_id = 0;
    Eigen::Matrix4d Sim3_cw = Eigen::Matrix4d::Identity();
    unsigned int num_matches = 0;
};

std::vector<detection> detect_loops(const loop_pipeline& run, const YAML::Node& yaml) {
    data::bow_database bow_db(run.room.vocab.get());
    module::loop_detector detector(&bow_db, run.room.vocab.get(), yaml, false);
    auto keyfrms = run.map_db.get_all_keyframes();
    std::sort(keyfrms.begin(), keyfrms.end(), [](const auto& a, const auto& b) { return a->id_ < b->id_; });
    std::vector<detection> found;
    for (const auto& keyfrm : keyfrms) {
        detector.set_current_keyframe(keyfrm);
        if (!detector.detect_loop_candidates() || !detector.validate_candidates()) {
            continue;
        }
        detection d;
        d.keyfrm_id = keyfrm->id_;
        d.candidate_id = detector.get_selected_candidate_keyframe()->id_;
        const auto sim3 = detector.get_Sim3_world_to_current();
        d.Sim3_cw.block<3, 3>(0, 0) = sim3.scale() * sim3.rotation().toRotationMatrix();
        d.Sim3_cw.block<3, 1>(0, 3) = sim3.translation();
        for (const auto& lm : detector.get_curr_match_lms_observed_in_cand()) {
            d.num_matches += lm ? 1 : 0;
        }
        found.push_back(d);
        detector.set_loop_correct_keyframe_id(keyfrm->id_);
    }
    return found;
}

TEST(LoopDetector, FindsTheRoundTripLoopAndRepeatsWithAFixedSeed) {
    ring_corridor room;
    loop_pipeline run(room, false);
    run.run_all();
    ASSERT_FALSE(run.mapper.has_failed());
    const YAML::Node yaml = fixed_seed_config["LoopDetector"];
    const auto first = detect_loops(run, yaml);
    const auto second = detect_loops(run, yaml);
    ASSERT_FALSE(first.empty());
    // The loop joins a keyframe of the way back with one of the start.
    const auto latest = run.map_db.get_last_inserted_keyframe()->ts_;
    EXPECT_LT(run.map_db.get_keyframe(first.front().candidate_id)->ts_, 0.25 * latest);
    EXPECT_GE(first.front().num_matches, 40u);
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].keyfrm_id, second[i].keyfrm_id);
        EXPECT_EQ(first[i].candidate_id, second[i].candidate_id);
        EXPECT_EQ(first[i].Sim3_cw, second[i].Sim3_cw);
        EXPECT_EQ(first[i].num_matches, second[i].num_matches);
    }
}

// Collects the default logger's messages while it lives.
struct log_capture {
    std::ostringstream text;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(text);
    log_capture() { spdlog::default_logger()->sinks().push_back(sink); }
    ~log_capture() { spdlog::default_logger()->sinks().pop_back(); }
    std::string str() {
        sink->flush();
        return text.str();
    }
};

TEST(GlobalOptimizationModule, ResetDuringTheLoopBundleAdjustmentAbortsAndJoinsIt) {
    ring_corridor room;
    auto capture = std::make_unique<log_capture>();
    loop_pipeline run(room, true);
    int k = 0;
    for (; k < loop_sequence::num_frames() && run.global.num_corrected_loops() == 0; ++k) {
        run.feed(k);
        run.wait_for_keyframes();
        if (run.global.num_corrected_loops() == 0) {
            run.global.resume();
        }
    }
    ASSERT_EQ(run.global.num_corrected_loops(), 1u) << "no loop was corrected";
    // The adjustment takes a good part of a second; under heavy load it may be done already.
    const bool adjustment_was_running = run.global.loop_BA_is_running();
    // The system's reset, as the tracking module makes it when it has lost track.
    run.tracker.reset();
    EXPECT_FALSE(run.global.loop_BA_is_running());
    EXPECT_EQ(run.map_db.get_num_keyframes(), 0u);
    run.global.resume();
    // Tracking starts afresh from the next frames.
    for (int i = 0; i < 10 && k < loop_sequence::num_frames(); ++i, ++k) {
        run.feed(k);
        run.wait_for_keyframes();
        run.wait_for_loop_BA();
    }
    run.stop();
    EXPECT_FALSE(run.global.has_failed()) << run.global.failure_message();
    EXPECT_GT(run.map_db.get_num_keyframes(), 0u);
    const std::string log = capture->str();
    capture.reset();
    if (adjustment_was_running && log.find("finish loop bundle adjustment") == std::string::npos) {
        // Stopped within its iterations: nothing of it reached the map.
        EXPECT_NE(log.find("abort loop bundle adjustment"), std::string::npos);
        EXPECT_EQ(log.find("updated the map"), std::string::npos);
    }
}

// Two keyframes of a small hand-made map that share one visual word and one matching keypoint,
// far enough apart in id for the detector to examine the later one.
struct two_keyframe_map : test::map_fixture {
    data::bow_database bow_db{nullptr};
    std::shared_ptr<data::keyframe> earlier, later;

    std::shared_ptr<data::keyframe> make(unsigned int id, bool with_bearings) {
        wordtree::BowVector bow;
        bow[1] = 1.0;
        wordtree::FeatureVector feat;
        feat[1] = {0};
        auto keypts = keypoints({cv::Point2f(100, 100)});
        if (!with_bearings) {
            keypts.bearings.clear();
        }
        auto keyfrm = data::keyframe::create_from_stored(id, 0.1 * id, Eigen::Matrix4d::Identity(), &camera, &orb,
                                                         keypts, bow, feat);
        auto lm = landmark(id, Eigen::Vector3d(0.0, 0.0, 2.0), keyfrm);
        lm->connect_to_keyframe(keyfrm, 0);
        map_db.add_keyframe(keyfrm);
        return keyfrm;
    }

    explicit two_keyframe_map(bool later_has_bearings, unsigned int later_id = 20) {
        earlier = make(0, true);
        earlier->graph_->set_spanning_root(earlier);
        later = make(later_id, later_has_bearings);
        later->graph_->set_spanning_parent(earlier);
        bow_db.add_keyframe(earlier);
    }
};

const YAML::Node eager_detector = YAML::Load("{LoopDetector: {min_continuity: 0, num_matches_thr: 1}}");

bool is_ready(const std::shared_future<void>& f) {
    return f.wait_for(0s) == std::future_status::ready;
}

TEST(LoopDetector, ExaminesOnlyKeyframesFarEnoughFromTheLastLoopAndAlwaysRecordsThem) {
    struct row {
        const char* yaml;
        unsigned int keyfrm_id;
        unsigned int last_loop_id;
        bool has_candidates;
    };
    const row rows[] = {
        {"{min_continuity: 0}", 20, 0, true},
        {"{min_continuity: 0, enabled: false}", 20, 0, false},
        {"{min_continuity: 0}", 9, 0, false},    // the first ten keyframes are never examined
        {"{min_continuity: 0}", 29, 20, false},  // nor the nine after a corrected loop
        {"{min_continuity: 0}", 30, 20, true},
        {"{}", 20, 0, false},                    // a place must be found again three times first
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.yaml) + " keyframe " + std::to_string(r.keyfrm_id));
        two_keyframe_map map(true, r.keyfrm_id);
        module::loop_detector detector(&map.bow_db, nullptr, YAML::Load(r.yaml), false);
        detector.set_loop_correct_keyframe_id(r.last_loop_id);
        detector.set_current_keyframe(map.later);
        EXPECT_EQ(detector.detect_loop_candidates(), r.has_candidates);
        // Examined or not, the keyframe is in the BoW database afterwards.
        const auto found = map.bow_db.get_candidate_keyframes(map.later->bow_vector_, 0.0f, {map.earlier});
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found.front(), map.later);
    }
}

TEST(GlobalOptimizationModule, AnErrorOnTheThreadStopsTheRunAndIsReported) {
    // A keyframe without bearings for its keypoints: the detector's PnP set-up reads past them.
    two_keyframe_map map(false);
    global_optimization_module global(&map.map_db, &map.bow_db, nullptr, eager_detector, false);
    std::thread thread([&global] { global.run(); });
    global.queue_keyframe(map.later);
    thread.join();
    EXPECT_TRUE(global.has_failed());
    EXPECT_NE(global.failure_message().find("range"), std::string::npos) << global.failure_message();
    EXPECT_TRUE(global.is_terminated());
    // The caller's shutdown and reset are answered although the thread has ended.
    EXPECT_TRUE(is_ready(global.async_terminate()));
    EXPECT_TRUE(is_ready(global.async_reset()));
}

TEST(GlobalOptimizationModule, ResetDropsTheCurrentKeyframe) {
    two_keyframe_map map(true);
    global_optimization_module global(&map.map_db, &map.bow_db, nullptr, eager_detector, false);
    std::thread thread([&global] { global.run(); });
    std::weak_ptr<data::keyframe> examined = map.later;
    global.queue_keyframe(map.later);
    map.later.reset();
    while (global.has_queued_keyframes()) {
        std::this_thread::sleep_for(1ms);
    }
    global.async_pause().wait();
    // What the system's reset clears besides.
    map.bow_db.clear();
    map.map_db.clear();
    map.earlier.reset();
    global.async_reset().wait();
    EXPECT_TRUE(examined.expired());
    global.async_terminate().wait();
    thread.join();
    EXPECT_FALSE(global.has_failed()) << global.failure_message();
}

TEST(GlobalOptimizationModule, AKeyframeCulledWhileQueuedIsNotExamined) {
    two_keyframe_map map(true);
    map.later->prepare_for_erasing(&map.map_db, &map.bow_db);
    ASSERT_TRUE(map.later->will_be_erased());
    global_optimization_module global(&map.map_db, &map.bow_db, nullptr, eager_detector, false);
    std::thread thread([&global] { global.run(); });
    global.queue_keyframe(map.later);
    while (global.has_queued_keyframes()) {
        std::this_thread::sleep_for(1ms);
    }
    global.async_pause().wait();
    EXPECT_TRUE(map.bow_db.get_candidate_keyframes(map.later->bow_vector_, 0.0f, {map.earlier}).empty());
    global.async_terminate().wait();
    thread.join();
}

TEST(GlobalOptimizationModule, PauseIsAnsweredByTheThreadAndResumeBeforeItsStartChangesNothing) {
    test::map_fixture map;
    data::bow_database bow_db(nullptr);
    global_optimization_module global(&map.map_db, &bow_db, nullptr, YAML::Node{}, false);
    global.resume();
    EXPECT_FALSE(global.is_paused());
    const auto paused = global.async_pause();
    EXPECT_FALSE(is_ready(paused));
    std::thread thread([&global] { global.run(); });
    EXPECT_EQ(paused.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(global.is_paused());
    global.resume();
    EXPECT_FALSE(global.is_paused());
    global.async_terminate().wait();
    thread.join();
}

} // namespace
} // namespace vslam
