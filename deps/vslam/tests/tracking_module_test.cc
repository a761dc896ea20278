#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include <yaml-cpp/yaml.h>

#include "room_map_fixture.h"
#include "vslam/module/mapping_module.h"
#include "vslam/module/tracking_module.h"

namespace vslam {
namespace {

using test::about;

// A camera turning and moving through the synthetic room, 10 frames a second.
struct room_sequence {
    static Eigen::Matrix3d rotation(int k) {
        return about(Eigen::Vector3d::UnitY(), 1.5 * k) * about(Eigen::Vector3d::UnitX(), 3.0 * std::sin(0.2 * k));
    }
    static Eigen::Vector3d center(int k) {
        return {0.04 * k, 0.01 * std::sin(0.3 * k), 0.5 - 0.02 * k};
    }
};

double angle_deg(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b) {
    return Eigen::AngleAxisd(a.transpose() * b).angle() * 180.0 / M_PI;
}

// The tracking module over the synthetic room with its mapping module running on a thread.
struct tracked_room {
    test::room_map_fixture room;
    data::map_database map_db{15};
    data::bow_database bow_db{room.vocab.get()};
    tracking_module tracker{
        YAML::Load("{Initializer: {use_fixed_seed: true}, Relocalizer: {use_fixed_seed: true}}"), &room.camera,
        &map_db, room.vocab.get(), &bow_db};
    mapping_module mapper{YAML::Node{}, &map_db, &bow_db, room.vocab.get()};
    std::thread mapping_thread;

    tracked_room() {
        tracker.set_mapping_module(&mapper);
        mapper.set_tracking_module(&tracker);
        mapping_thread = std::thread([this] { mapper.run(); });
    }
    ~tracked_room() { stop_mapping(); }

    void stop_mapping() {
        if (!mapping_thread.joinable()) {
            return;
        }
        mapper.async_terminate().wait();
        mapping_thread.join();
        EXPECT_FALSE(mapper.has_failed()) << mapper.failure_message();
    }
};

TEST(TrackingModule, TracksTheRoomSequenceWithMapping) {
    tracked_room t;
    test::room_map_fixture& room = t.room;
    data::map_database& map_db = t.map_db;
    tracking_module& tracker = t.tracker;

    const int num_frames = 40;
    std::vector<std::shared_ptr<Eigen::Matrix4d>> poses;
    std::vector<Eigen::Matrix3d> f2f;
    for (int k = 0; k < num_frames; ++k) {
        const Eigen::Matrix3d rot_cw = room_sequence::rotation(k);
        data::frame frm(0.1 * k, &room.camera, &room.orb, room.keypoints_of(rot_cw, room_sequence::center(k)), {});
        poses.push_back(tracker.feed_frame(frm, cv::Mat(), {}));
        f2f.push_back(tracker.get_f2f_rotation());
        EXPECT_EQ(tracker.get_fixed_rotation(), Eigen::Matrix3d::Identity());
    }
    t.stop_mapping();

    EXPECT_FALSE(poses[0]);
    EXPECT_EQ(tracker.state(), tracker_state::tracking);
    std::vector<double> errors;
    std::vector<double> f2f_errors;
    for (int k = 1; k < num_frames; ++k) {
        const Eigen::Matrix3d true_step = room_sequence::rotation(k) * room_sequence::rotation(k - 1).transpose();
        f2f_errors.push_back(angle_deg(f2f[k], true_step));
        if (!poses[k] || !poses[k - 1]) {
            continue;
        }
        const Eigen::Matrix3d est_step = poses[k]->block<3, 3>(0, 0).transpose() * poses[k - 1]->block<3, 3>(0, 0);
        errors.push_back(angle_deg(est_step, true_step));
    }
    ASSERT_GE(errors.size(), static_cast<std::size_t>(num_frames - 3));
    std::sort(errors.begin(), errors.end());
    EXPECT_LT(errors[errors.size() / 2], 0.2);
    EXPECT_GE(map_db.get_num_keyframes(), 3u);
    // The frame-pair rotation is measured while the map is young (within 5 s of initialisation).
    std::sort(f2f_errors.begin(), f2f_errors.end());
    EXPECT_LT(f2f_errors[f2f_errors.size() / 2], 0.2);
}

// Frames fed while the frame-to-frame reference is held are pictures known to be concealed in
// part: two motions in one picture pass for parallax, so no map may be built with one or tracked
// through one. They are measured frame to frame only.
TEST(TrackingModule, FramesHeldAsConcealedAreLeftToTheFrameToFrameMeasure) {
    tracked_room t;
    test::room_map_fixture& room = t.room;
    data::map_database& map_db = t.map_db;
    tracking_module& tracker = t.tracker;

    // Held where the map would be built (the frames after the first) and where it tracks.
    const auto held = [](int k) { return (k >= 1 && k <= 6) || (k >= 16 && k <= 18); };
    const int num_frames = 30;
    std::vector<double> held_times;
    for (int k = 0; k < num_frames; ++k) {
        const Eigen::Matrix3d rot_cw = room_sequence::rotation(k);
        data::frame frm(0.1 * k, &room.camera, &room.orb, room.keypoints_of(rot_cw, room_sequence::center(k)), {});
        const tracker_state before = tracker.state();
        const unsigned int keyframes_before = map_db.get_num_keyframes();
        tracker.hold_f2f_reference(held(k));
        const std::shared_ptr<Eigen::Matrix4d> pose = tracker.feed_frame(frm, cv::Mat(), {});
        if (held(k)) {
            held_times.push_back(0.1 * k);
            EXPECT_FALSE(pose) << k;
            EXPECT_EQ(tracker.state(), before) << k;
            EXPECT_EQ(map_db.get_num_keyframes(), keyframes_before) << k;
        }
        if (k > 0) {
            const Eigen::Matrix3d true_step = rot_cw * room_sequence::rotation(k - 1).transpose();
            EXPECT_LT(angle_deg(tracker.get_f2f_rotation(), true_step), 0.3) << k;
        }
        // Measured across each hold (the moving camera's parallax leaves its accuracy to the
        // frame-to-frame tracker's own tests), and after no other frame.
        EXPECT_EQ(tracker.get_f2f_quality_across_hold().num_matches > 0, k == 7 || k == 19) << k;
        if (k == 12 || k == num_frames - 1) {
            EXPECT_EQ(tracker.state(), tracker_state::tracking) << k;
            EXPECT_TRUE(pose) << k;
        }
    }
    t.stop_mapping();

    const auto is_held = [&](double t) {
        return std::any_of(held_times.begin(), held_times.end(), [t](double h) { return std::abs(h - t) < 1e-6; });
    };
    for (const auto& keyfrm : map_db.get_all_keyframes()) {
        EXPECT_FALSE(is_held(keyfrm->ts_)) << keyfrm->ts_;
    }
    for (const auto& entry : map_db.get_frame_statistics().get_timestamps()) {
        EXPECT_FALSE(is_held(entry.second)) << entry.second;
    }
}

// Frames kept out of the map are pictures concealed in a part their features leave out: the rest
// moves one way, so they are tracked through the map, but none becomes a keyframe, and the
// initialiser, which would keep one as its reference or build the map with one, does not see them.
TEST(TrackingModule, FramesKeptOutOfTheMapAreTrackedButNeverTaken) {
    tracked_room t;
    test::room_map_fixture& room = t.room;
    data::map_database& map_db = t.map_db;
    tracking_module& tracker = t.tracker;

    // Kept out where the map would be built (the frames after the first) and where it tracks.
    const auto kept_out = [](int k) { return (k >= 1 && k <= 6) || (k >= 14 && k <= 20); };
    const int num_frames = 30;
    std::vector<double> kept_out_times;
    std::shared_ptr<Eigen::Matrix4d> last_pose;
    for (int k = 0; k < num_frames; ++k) {
        const Eigen::Matrix3d rot_cw = room_sequence::rotation(k);
        data::frame frm(0.1 * k, &room.camera, &room.orb, room.keypoints_of(rot_cw, room_sequence::center(k)), {});
        const tracker_state before = tracker.state();
        const unsigned int keyframes_before = map_db.get_num_keyframes();
        tracker.keep_frames_out_of_map(kept_out(k));
        const std::shared_ptr<Eigen::Matrix4d> pose = tracker.feed_frame(frm, cv::Mat(), {});
        if (kept_out(k)) {
            kept_out_times.push_back(0.1 * k);
            EXPECT_EQ(map_db.get_num_keyframes(), keyframes_before) << k;
        }
        if (k <= 6) {
            EXPECT_FALSE(pose) << k;
            EXPECT_EQ(tracker.state(), before) << k;
        }
        if (k >= 13) {
            EXPECT_EQ(tracker.state(), tracker_state::tracking) << k;
            ASSERT_TRUE(pose) << k;
            ASSERT_TRUE(last_pose) << k;
            const Eigen::Matrix3d true_step = rot_cw * room_sequence::rotation(k - 1).transpose();
            const Eigen::Matrix3d step = pose->block<3, 3>(0, 0).transpose() * last_pose->block<3, 3>(0, 0);
            EXPECT_LT(angle_deg(step, true_step), 0.3) << k;
        }
        last_pose = pose;
    }
    t.stop_mapping();

    for (const auto& keyfrm : map_db.get_all_keyframes()) {
        EXPECT_TRUE(std::none_of(kept_out_times.begin(), kept_out_times.end(),
                                 [&](double k) { return std::abs(k - keyfrm->ts_) < 1e-6; }))
            << keyfrm->ts_;
    }
}

} // namespace
} // namespace vslam
