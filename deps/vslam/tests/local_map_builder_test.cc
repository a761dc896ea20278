/*
 * Checks how the local map around a frame is collected. Keyframes that share landmarks with the
 * frame form a first ring, their spanning-tree neighbours a second one, and landmarks of these
 * keyframes that the frame lacks become the local landmarks. Results are read after build() has
 * returned true.
 */
#include <gtest/gtest.h>

#include "map_fixture.h"
#include "vslam/data/graph_node.h"
#include "vslam/module/local_map_builder.h"

namespace {

using namespace vslam;

TEST(LocalMapBuilder, RingsNearestCovisibilityAndLandmarks) {
    test::map_fixture f;
    auto a = f.keyframe(1, 40);
    auto b = f.keyframe(2, 40);
    auto neighbour = f.keyframe(3, 40);
    data::frame frm(0.0, &f.camera, &f.orb, f.keypoints(std::vector<cv::Point2f>(40, cv::Point2f(1, 1))), {});
    // The frame holds no landmarks yet, so there is nothing to start from and build() reports
    // failure.
    EXPECT_FALSE(module::local_map_builder(frm, 60).build());

    // The frame shares 30 landmarks with a, 12 with b and 5 with the third keyframe. All three
    // belong to the first ring, and a is the nearest by count.
    for (unsigned int i = 0; i < 30; ++i) {
        auto lm = f.landmark(i, Eigen::Vector3d(0, 0, 1), a);
        lm->connect_to_keyframe(a, i);
        if (i < 12) {
            lm->connect_to_keyframe(b, i);
        }
        if (i < 5) {
            lm->connect_to_keyframe(neighbour, i);
        }
        frm.add_landmark(lm, i);
    }
    // Landmarks the frame does not hold: local landmarks.
    for (unsigned int i = 30; i < 35; ++i) {
        f.landmark(i, Eigen::Vector3d(0, 0, 1), a)->connect_to_keyframe(a, i);
    }
    module::local_map_builder builder(frm, 60);
    ASSERT_TRUE(builder.build());
    EXPECT_EQ(builder.get_nearest_covisibility(), a);
    EXPECT_EQ(builder.get_local_keyframes().size(), 3u);
    const auto local_lms = builder.get_local_landmarks();
    // Of the 35 landmarks, ids 0 to 29 are already in the frame and are left out, leaving 30 to
    // 34.
    ASSERT_EQ(local_lms.size(), 5u);
    for (const auto& lm : local_lms) {
        EXPECT_GE(lm->id_, 30u);
    }

    // A first ring larger than the limit stays whole and gets no second ring.
    module::local_map_builder limited(frm, 1);
    ASSERT_TRUE(limited.build());
    EXPECT_EQ(limited.get_local_keyframes().size(), 3u);
}

TEST(LocalMapBuilder, SecondRingAddsGraphNeighboursOnce) {
    test::map_fixture f;
    auto root = f.keyframe(0, 20);
    auto seen = f.keyframe(1, 20);
    auto child = f.keyframe(2, 20);
    // The links root - seen - child are set by hand in both directions. The frame's landmarks are
    // observed by the middle keyframe alone, so the other two can enter only through the graph.
    root->graph_->set_spanning_root(root);
    seen->graph_->set_spanning_parent(root);
    root->graph_->add_spanning_child(seen);
    seen->graph_->add_spanning_child(child);
    child->graph_->set_spanning_parent(seen);
    data::frame frm(0.0, &f.camera, &f.orb, f.keypoints(std::vector<cv::Point2f>(20, cv::Point2f(1, 1))), {});
    for (unsigned int i = 0; i < 20; ++i) {
        auto lm = f.landmark(i, Eigen::Vector3d(0, 0, 1), seen);
        lm->connect_to_keyframe(seen, i);
        frm.add_landmark(lm, i);
    }
    module::local_map_builder builder(frm, 60);
    ASSERT_TRUE(builder.build());
    const auto keyfrms = builder.get_local_keyframes();
    ASSERT_EQ(keyfrms.size(), 3u);  // seen, then its child and its parent
    EXPECT_EQ(keyfrms[0], seen);
    EXPECT_EQ(keyfrms[1], child);
    EXPECT_EQ(keyfrms[2], root);
}

} // namespace
