#include <gtest/gtest.h>

#include "vslam/module/f2f_debug_views.h"

namespace vslam {
namespace module {
namespace {

cv::KeyPoint at(float x, float y) {
    return cv::KeyPoint(x, y, 31.0f);
}

// The match picture stacks the two grey pictures in colour and draws each pair's dots at the
// previous keypoint and at the current keypoint moved by the first picture's extent.
TEST(F2fDebugViews, AreaMatchesStackThePicturesAndJoinTheKeypoints) {
    const cv::Mat prev(40, 60, CV_8UC1, cv::Scalar(0));
    const cv::Mat cur(40, 60, CV_8UC1, cv::Scalar(100));
    const std::vector<cv::KeyPoint> prev_keypts = {at(10, 10), at(30, 20)};
    const std::vector<cv::KeyPoint> cur_keypts = {at(50, 30), at(12, 12)};
    // The second pair names a current keypoint that does not exist: it is not drawn.
    const std::vector<std::pair<int, int>> pairs = {{0, 1}, {1, 5}};
    struct Case {
        bool vertical;
        cv::Size size;
        cv::Point cur_dot;
    };
    for (const Case& c : {Case{true, {60, 80}, {12, 52}}, Case{false, {120, 40}, {72, 12}}}) {
        const cv::Mat view = draw_area_matches(prev, cur, prev_keypts, cur_keypts, pairs, c.vertical);
        ASSERT_EQ(view.size(), c.size) << c.vertical;
        ASSERT_EQ(view.type(), CV_8UC3);
        EXPECT_EQ(view.at<cv::Vec3b>(10, 10), cv::Vec3b(0, 0, 255)) << c.vertical;
        EXPECT_EQ(view.at<cv::Vec3b>(c.cur_dot), cv::Vec3b(0, 0, 255)) << c.vertical;
        // Away from the drawing, the pictures themselves.
        EXPECT_EQ(view.at<cv::Vec3b>(35, 55), cv::Vec3b(0, 0, 0)) << c.vertical;
        EXPECT_EQ(view.at<cv::Vec3b>(c.size.height - 2, c.size.width - 2), cv::Vec3b(100, 100, 100)) << c.vertical;
        EXPECT_EQ(view.at<cv::Vec3b>(20, 30), cv::Vec3b(0, 0, 0)) << c.vertical;  // the unmatched pair's keypoint
    }
    // Pictures of other widths cannot be stacked one above the other.
    EXPECT_TRUE(draw_area_matches(prev, cv::Mat(40, 61, CV_8UC1), prev_keypts, cur_keypts, pairs, true).empty());
}

TEST(F2fDebugViews, RansacInliersAreGreenAndOutliersBlue) {
    const cv::Mat cur(80, 200, CV_8UC1, cv::Scalar(50));
    const std::vector<cv::KeyPoint> cur_keypts = {at(40, 60), at(100, 60), at(160, 60)};
    const std::vector<std::pair<int, int>> pairs = {{0, 0}, {1, 2}, {2, 1}};
    const cv::Mat view = draw_ransac_inliers(cur, cur_keypts, pairs, {1, 0, 1});
    ASSERT_EQ(view.size(), cur.size());
    EXPECT_EQ(view.at<cv::Vec3b>(60, 40), cv::Vec3b(0, 255, 0));
    EXPECT_EQ(view.at<cv::Vec3b>(60, 160), cv::Vec3b(255, 0, 0));
    EXPECT_EQ(view.at<cv::Vec3b>(60, 100), cv::Vec3b(0, 255, 0));
    EXPECT_EQ(view.at<cv::Vec3b>(70, 190), cv::Vec3b(50, 50, 50));
    EXPECT_TRUE(draw_ransac_inliers(cv::Mat(), cur_keypts, pairs, {}).empty());
}

} // namespace
} // namespace module
} // namespace vslam
