/*
 * Checks that the frame and map publishers return the state they were last given, and sensible
 * defaults before that. Each test reads the defaults first, then writes and reads back through the
 * getters. A null stands in for the first constructor argument, so only this stored state is
 * exercised.
 */
#include <gtest/gtest.h>

#include "map_fixture.h"
#include "vslam/publish/frame_publisher.h"
#include "vslam/publish/map_publisher.h"

namespace {

using namespace vslam;

TEST(Publishers, FramePublisherKeepsTheLastUpdate) {
    test::map_fixture m;
    publish::frame_publisher publisher(nullptr, &m.map_db, 1024);
    const cv::Mat initial = publisher.get_image();
    EXPECT_EQ(initial.rows, 480);
    EXPECT_EQ(initial.cols, 1024);
    EXPECT_EQ(initial.type(), CV_8UC3);
    // countNonZero accepts a single channel only, so the three channels are laid out as one.
    EXPECT_EQ(cv::countNonZero(initial.reshape(1)), 0);
    EXPECT_TRUE(publisher.get_keypoints().empty());
    EXPECT_TRUE(publisher.get_landmarks().empty());
    EXPECT_EQ(publisher.get_tracking_time(), 0.0);
    // Empty until the first update, which sets it apart from a reported false.
    EXPECT_FALSE(publisher.get_mapping_is_enabled().has_value());

    cv::Mat grey(240, 320, CV_8UC1, cv::Scalar(7));
    const auto keyfrm = m.keyframe(0, 1);
    // The null entry must come back in its place, as the list is compared whole.
    const std::vector<std::shared_ptr<data::landmark>> lms = {m.landmark(1, Eigen::Vector3d(0, 0, 1), keyfrm), nullptr};
    publisher.update(lms, true, 1, {cv::KeyPoint(3.0f, 4.0f, 31.0f)}, grey, 12.0);
    grey.setTo(99);  // the stored image is a deep copy
    const cv::Mat stored = publisher.get_image();
    EXPECT_EQ(stored.type(), CV_8UC1);
    // cv::Size takes width before height, the reverse of the Mat constructor above.
    EXPECT_EQ(stored.size(), cv::Size(320, 240));
    EXPECT_EQ(stored.at<uchar>(0, 0), 7);
    EXPECT_EQ(publisher.get_keypoints().size(), 1u);
    EXPECT_EQ(publisher.get_landmarks(), lms);
    EXPECT_EQ(publisher.get_tracking_state(), 1);
    EXPECT_EQ(publisher.get_tracking_time(), 12.0);
    EXPECT_EQ(publisher.get_mapping_is_enabled(), std::optional<bool>(true));

    // Empty lists replace the stored ones instead of leaving them.
    publisher.update({}, false, 2, {}, grey, 3.0);
    EXPECT_TRUE(publisher.get_landmarks().empty());
    EXPECT_TRUE(publisher.get_keypoints().empty());
    EXPECT_EQ(publisher.get_mapping_is_enabled(), std::optional<bool>(false));
}

TEST(Publishers, MapPublisherKeepsTheLastPose) {
    test::map_fixture m;
    publish::map_publisher publisher(nullptr, &m.map_db);
    EXPECT_EQ(publisher.get_current_cam_pose(), Eigen::Matrix4d::Identity());
    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
    pose(0, 3) = 2.5;
    publisher.set_camera_pose(pose);
    EXPECT_EQ(publisher.get_current_cam_pose(), pose);
}

} // namespace
