/*
 * Checks the rotation that the tracker measures between consecutive pictures against rotations
 * known in advance. Pictures come from a rendered room, sometimes turned further by the ffmpeg
 * program, and frame_maker turns each into a frame with keypoints, descriptors, bearings and grid
 * cells. The tests feed frame and picture together to track() and then read the result from the
 * getters. The tracker carries state from call to call, so the order of the track() calls is part
 * of each test, and a fresh tracker is built wherever a sequence must start without a previous
 * frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <Eigen/Geometry>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>

#include "equirect_room_renderer.h"
#include "vslam/camera/equirectangular.h"
#include "vslam/data/frame.h"
#include "vslam/data/keypoint_grid.h"
#include "vslam/feature/orb_params.h"
#include "vslam/module/f2f_tracker.h"

namespace vslam {
namespace {

constexpr int cols = 960, rows = 480;

// Angle of the rotation that leads from a to b. It lies between 0 and 180 and has no sign, so -3
// against +3 degrees about one axis gives 6, and a result turned the wrong way fails the limits
// below.
double angle_deg(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b) {
    return Eigen::AngleAxisd(a.transpose() * b).angle() * 180.0 / M_PI;
}

Eigen::Matrix3d about(const Eigen::Vector3d& axis, double deg) {
    return Eigen::AngleAxisd(deg * M_PI / 180.0, axis).toRotationMatrix();
}

// Frames of equirectangular pictures with OpenCV's ORB keypoints.
struct frame_maker {
    camera::equirectangular camera{"cam", camera::color_order_t::Gray, cols, rows, 10.0};
    feature::orb_params orb{"orb", 1.2f, 8, 20, 7};
    cv::Ptr<cv::ORB> detector = cv::ORB::create(3000, 1.2f, 8);

    // The steps build on each other: bearings and grid cells are computed from the detected
    // keypoints, so detection comes first. The frame is handed pointers to this maker's camera and
    // orb, so the maker should outlive the frames it makes. A picture without features gives zero
    // keypoints and still yields a frame.
    data::frame make(const cv::Mat& image, double timestamp) const {
        data::frame_keypoints k;
        detector->detectAndCompute(image, cv::noArray(), k.undist_keypts, k.descs);
        k.n_keypts = static_cast<unsigned int>(k.undist_keypts.size());
        camera.convert_keypoints_to_bearings(k.undist_keypts, k.bearings);
        data::assign_keypoints_to_cells(&camera, k.undist_keypts, k.cell_indices);
        return data::frame(timestamp, &camera, &orb, k, {});
    }
};

// Writes the picture to disk, lets ffmpeg's v360 filter turn it from equirectangular to
// equirectangular, and reads the result back as one grey channel. Gives an empty picture when the
// command fails or its output can't be read, so callers have to test for that. Calls with the same
// name overwrite each other's files, which does no harm one after the other because the result is
// already in memory.
cv::Mat ffmpeg_turned(const cv::Mat& image, const std::string& turn, const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(SALVORA_TEST_TMP) / "f2f_tracker";
    std::filesystem::create_directories(dir);
    const auto in = dir / (name + "_in.png");
    const auto out = dir / (name + "_out.png");
    cv::imwrite(in.string(), image);
    const std::string cmd = "ffmpeg -v error -y -i " + in.string() + " -vf v360=e:e:interp=cubic:" + turn +
                            " -pix_fmt gray " + out.string();
    if (std::system(cmd.c_str()) != 0) {
        return {};
    }
    return cv::imread(out.string(), cv::IMREAD_GRAYSCALE);
}

TEST(F2fTracker, MeasuresRotationsMadeByFfmpeg) {
    const test::equirect_room_renderer room(Eigen::Vector3d(4.0, 2.5, 5.0), 11);
    const cv::Mat straight = room.render(Eigen::Matrix3d::Identity(), Eigen::Vector3d(0.2, 0.1, -0.4), cols, rows);
    const frame_maker maker;
    struct row {
        const char* turn;
        // The filter turns the view, so the bearings turn the opposite way: yaw=3 goes with -3
        // degrees about Y, and pitch=-2 with +2 about X.
        Eigen::Matrix3d rotation;  // current bearing = rotation * previous bearing
    };
    const row rows_[] = {
        {"yaw=3", about(Eigen::Vector3d::UnitY(), -3.0)},
        {"pitch=-2", about(Eigen::Vector3d::UnitX(), 2.0)},
        {"roll=4", about(Eigen::Vector3d::UnitZ(), -4.0)},
        {"yaw=-1.5", about(Eigen::Vector3d::UnitY(), 1.5)},
    };
    for (const auto& r : rows_) {
        const cv::Mat turned = ffmpeg_turned(straight, r.turn, std::string(r.turn).substr(0, 3));
        ASSERT_FALSE(turned.empty()) << r.turn;
        // A new tracker for each row: with one kept from the row before, the straight picture
        // would be measured against that row's turned one and the identity expected after the
        // first call would not hold.
        module::f2f_tracker tracker(YAML::Node{});
        const bool use_f2f = true;
        tracker.track(maker.make(straight, 0.0), straight, {}, use_f2f);
        EXPECT_EQ(tracker.get_rotation(), Eigen::Matrix3d::Identity());
        tracker.track(maker.make(turned, 0.1), turned, {}, use_f2f);
        EXPECT_LT(angle_deg(tracker.get_rotation(), r.rotation), 0.1) << r.turn;
    }
}

TEST(F2fTracker, FollowsATurningAndMovingCamera) {
    const test::equirect_room_renderer room(Eigen::Vector3d(4.0, 2.5, 5.0), 5);
    const frame_maker maker;
    module::f2f_tracker tracker(YAML::Node{});
    const bool use_f2f = true;
    Eigen::Matrix3d prev_rot = Eigen::Matrix3d::Identity();
    std::vector<double> errors;
    for (int k = 0; k < 12; ++k) {
        // Turn about all three axes at a changing rate. From k = 0 to k = 1 the yaw grows by 2
        // degrees, the pitch by 4 * sin(0.5), about 1.9, and the roll by 1.
        const Eigen::Matrix3d rot_cw = about(Eigen::Vector3d::UnitY(), 2.0 * k) *
                                       about(Eigen::Vector3d::UnitX(), 4.0 * std::sin(0.5 * k)) *
                                       about(Eigen::Vector3d::UnitZ(), 1.0 * k);
        // A small step: the rotation-only model takes the parallax of a translation for rotation.
        const Eigen::Vector3d centre(0.01 * k, 0.005 * std::sin(0.3 * k), -0.006 * k);
        const cv::Mat image = room.render(rot_cw, centre, cols, rows);
        tracker.track(maker.make(image, 0.1 * k), image, {}, use_f2f);
        if (k > 0) {
            // Both rotations take world to camera, so the previous one is undone first and the
            // current one applied after it. This gives current bearing = rotation * previous
            // bearing, the direction the tracker reports.
            errors.push_back(angle_deg(tracker.get_rotation(), rot_cw * prev_rot.transpose()));
        }
        prev_rot = rot_cw;
    }
    std::sort(errors.begin(), errors.end());
    // Twelve frames give eleven errors, so index 5 is the median. The typical step has to stay
    // below 0.1 degrees, while the worst one, which suffers most from parallax, may reach 0.2.
    EXPECT_LT(errors[errors.size() / 2], 0.1);
    EXPECT_LT(errors.back(), 0.2);
}

TEST(F2fTracker, FirstFramesWithoutEstimateAndStillCamerasGiveTheIdentity) {
    const test::equirect_room_renderer room(Eigen::Vector3d(4.0, 2.5, 5.0), 2);
    const frame_maker maker;
    const cv::Mat a = room.render(Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero(), cols, rows);
    const cv::Mat b = room.render(about(Eigen::Vector3d::UnitY(), 3.0), Eigen::Vector3d::Zero(), cols, rows);
    module::f2f_tracker tracker(YAML::Node{});
    bool use_f2f = false;
    testing::internal::CaptureStdout();
    tracker.track(maker.make(a, 0.0), a, {}, use_f2f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    tracker.track(maker.make(b, 0.1), b, {}, use_f2f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Run nimbus tracking.\n");
    EXPECT_EQ(tracker.get_rotation(), Eigen::Matrix3d::Identity());
    // The frame without an estimate was still recorded: the next one is measured against it.
    use_f2f = true;
    tracker.track(maker.make(a, 0.2), a, {}, use_f2f);
    // Picture b is turned by +3 degrees and a by none, so going from b to a is -3. Had b not been
    // recorded, a would be compared with itself and give the identity.
    EXPECT_LT(angle_deg(tracker.get_rotation(), about(Eigen::Vector3d::UnitY(), -3.0)), 0.1);
    // The same picture again: a still camera, exactly the identity.
    tracker.track(maker.make(a, 0.3), a, {}, use_f2f);
    EXPECT_EQ(tracker.get_rotation(), Eigen::Matrix3d::Identity());
    // A featureless picture: nothing to match.
    const cv::Mat blank(rows, cols, CV_8UC1, cv::Scalar(128));
    tracker.track(maker.make(blank, 0.4), blank, {}, use_f2f);
    EXPECT_EQ(tracker.get_rotation(), Eigen::Matrix3d::Identity());
}

TEST(F2fTracker, TheFrameAfterAHoldIsMeasuredAcrossItAsWell) {
    const test::equirect_room_renderer room(Eigen::Vector3d(4.0, 2.5, 5.0), 2);
    const frame_maker maker;
    // Takes the absolute heading, so the turn expected between two pictures is the difference of
    // their arguments: turned(5) followed by turned(6) is a step of 1 degree.
    const auto turned = [&](double deg) {
        return room.render(about(Eigen::Vector3d::UnitY(), deg), Eigen::Vector3d::Zero(), cols, rows);
    };
    const cv::Mat blank(rows, cols, CV_8UC1, cv::Scalar(128));
    struct picture {
        cv::Mat image;
        bool held;
        // Zero doubles as the mark for "not measured", so a real turn in the table has to be
        // greater than zero. The expected rotation is then the identity.
        double step_deg;    // the turn measured from the frame before (0: none measured)
        double across_deg;  // the turn measured across a hold (0: none)
    };
    // A hold of two frames, one of them nothing can be matched in, and a hold
    // begun at the very first frame, with no frame before it to keep.
    const std::vector<std::vector<picture>> sequences = {
        {{turned(0), false, 0, 0}, {turned(2), true, 2, 0}, {blank, true, 0, 0}, {turned(5), false, 0, 5},
         {turned(6), false, 1, 0}},
        {{turned(0), true, 0, 0}, {turned(2), false, 2, 0}},
    };
    for (std::size_t s = 0; s < sequences.size(); ++s) {
        module::f2f_tracker tracker(YAML::Node{});
        const bool use_f2f = true;
        for (std::size_t k = 0; k < sequences[s].size(); ++k) {
            const picture& p = sequences[s][k];
            // Set before track(), since it describes the frame about to be tracked. In the first
            // sequence frames 1 and 2 are held, so the frame at 5 degrees can't be measured
            // against the blank one before it, but is measured against the frame at 0 degrees from
            // before the hold: 5 - 0 = 5.
            tracker.hold_reference(p.held);
            tracker.track(maker.make(p.image, 0.1 * k), p.image, {}, use_f2f);
            EXPECT_EQ(tracker.get_quality().measured, p.step_deg > 0) << s << " " << k;
            EXPECT_LT(angle_deg(tracker.get_rotation(), about(Eigen::Vector3d::UnitY(), p.step_deg)), 0.1)
                << s << " " << k;
            EXPECT_EQ(tracker.get_quality_across_hold().measured, p.across_deg > 0) << s << " " << k;
            EXPECT_LT(angle_deg(tracker.get_rotation_across_hold(), about(Eigen::Vector3d::UnitY(), p.across_deg)),
                      0.1)
                << s << " " << k;
        }
    }
}

TEST(F2fTracker, TooFewMatchesGiveTheIdentity) {
    const test::equirect_room_renderer room(Eigen::Vector3d(4.0, 2.5, 5.0), 2);
    const frame_maker maker;
    const cv::Mat a = room.render(Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero(), cols, rows);
    const cv::Mat b = room.render(about(Eigen::Vector3d::UnitY(), 3.0), Eigen::Vector3d::Zero(), cols, rows);
    // More matches asked for than there are keypoints; or no RANSAC hypotheses at all.
    for (const char* yaml : {"{min_num_valid_pts: 100000}", "{num_ransac_iterations: 0}"}) {
        module::f2f_tracker tracker(YAML::Load(yaml));
        const bool use_f2f = true;
        tracker.track(maker.make(a, 0.0), a, {}, use_f2f);
        // The pictures are 3 degrees apart, so the identity here can only mean that no estimate
        // was accepted, not that a still camera was measured.
        tracker.track(maker.make(b, 0.1), b, {}, use_f2f);
        EXPECT_EQ(tracker.get_rotation(), Eigen::Matrix3d::Identity()) << yaml;
    }
}

} // namespace
} // namespace vslam
