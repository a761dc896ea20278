/*
 * Checks the three ways in which frame_tracker finds a frame's pose: from a motion prediction,
 * from bag-of-words matches and from robust matches. The fixture supplies a last frame with known
 * pose and landmarks, and frame_at() makes the current frame at a known true pose. Each method is
 * run once where it has to succeed and once with a threshold it can't reach.
 */
#include <gtest/gtest.h>

#include "room_map_fixture.h"
#include "vslam/module/frame_tracker.h"

namespace vslam {
namespace {

using test::about;
using test::rotation_error_deg;

// The keyframe's own picture as the last frame, holding the keyframe's landmarks.
struct tracking_fixture : test::room_map_fixture {
    data::frame last;
    const Eigen::Matrix3d rot_cw = about(Eigen::Vector3d::UnitY(), 12.0) * about(Eigen::Vector3d::UnitX(), 1.0);
    const Eigen::Vector3d center{0.35, 0.1, -0.15};

    // The camera, orb parameters and keyframe belong to the base class, so they exist before last
    // is built from them. Landmarks and pose are set by hand, because the trackers start from
    // those of the last frame.
    tracking_fixture() : last(0.0, &camera, &orb, keyfrm->frm_keypts_, {}) {
        last.set_landmarks(keyfrm->get_landmarks());
        last.set_pose_cw(keyfrm->get_pose_cw());
    }

    void expect_near_truth(const data::frame& frm) const {
        EXPECT_LT(rotation_error_deg(frm.get_pose_cw(), rot_cw), 0.3);
        EXPECT_LT((frm.get_trans_wc() - center).norm(), 0.05);
    }
};

TEST(FrameTracker, EachMethodGivesTheFrameItsPose) {
    tracking_fixture f;
    const module::frame_tracker tracker(&f.camera, 10, true);
    {
        // A fresh frame for each method, so that a pose found by one can't help the next.
        auto frm = f.frame_at(f.rot_cw, f.center);
        ASSERT_TRUE(tracker.motion_based_track(frm, f.last, Eigen::Matrix4d::Identity()));
        f.expect_near_truth(frm);
    }
    {
        auto frm = f.frame_at(f.rot_cw, f.center);
        ASSERT_TRUE(tracker.bow_match_based_track(frm, f.last, f.keyfrm));
        f.expect_near_truth(frm);
    }
    {
        auto frm = f.frame_at(f.rot_cw, f.center);
        ASSERT_TRUE(tracker.robust_match_based_track(frm, f.last, f.keyfrm));
        f.expect_near_truth(frm);
    }
}

TEST(FrameTracker, FailsBelowTheMatchThreshold) {
    tracking_fixture f;
    const module::frame_tracker tracker(&f.camera, 100000, true);
    auto frm = f.frame_at(f.rot_cw, f.center);
    EXPECT_FALSE(tracker.motion_based_track(frm, f.last, Eigen::Matrix4d::Identity()));
    EXPECT_FALSE(tracker.bow_match_based_track(frm, f.last, f.keyfrm));
    EXPECT_FALSE(tracker.robust_match_based_track(frm, f.last, f.keyfrm));
    // A velocity that turns the prediction far away finds nothing with a sane threshold.
    const module::frame_tracker sane(&f.camera, 10, true);
    // The last frame is the same as in the successful test, so only the 90 degree prediction can
    // cause this failure.
    auto turned = f.frame_at(f.rot_cw, f.center);
    Eigen::Matrix4d velocity = Eigen::Matrix4d::Identity();
    velocity.block<3, 3>(0, 0) = about(Eigen::Vector3d::UnitY(), 90.0);
    EXPECT_FALSE(sane.motion_based_track(turned, f.last, velocity));
}

} // namespace
} // namespace vslam
