/*
 * Checks the conversions between pose representations and the conversion of images to grey. The
 * pose tests compare results with identities that must hold for any pose, such as an inverse times
 * its pose; the image test covers channel counts and colour orders.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "vslam/util/converter.h"
#include "vslam/util/image_converter.h"

namespace {

using namespace vslam::util;

TEST(PoseConversions, InverseAndRoundTrips) {
    const Eigen::Matrix3d rot = Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, 2, 3).normalized()).toRotationMatrix();
    const Eigen::Vector3d trans(0.5, -1.0, 2.0);
    Eigen::Matrix4d pose = to_pose_matrix(rot, trans);
    EXPECT_TRUE((invert_pose(pose) * pose).isIdentity(1e-12));
    // The inverse is built from the rotation and translation alone, so whatever stands in the
    // bottom row has no effect on it.
    Eigen::Matrix4d garbage_row = pose;
    garbage_row.row(3) << 5, 6, 7, 8;
    EXPECT_TRUE(invert_pose(garbage_row).isApprox(invert_pose(pose)));
    EXPECT_TRUE(se3_to_matrix(matrix_to_se3(pose)).isApprox(pose, 1e-12));
}

TEST(PoseConversions, Sim3Matrix) {
    const graphopt::Sim3 sim(Eigen::Quaterniond::Identity(), Eigen::Vector3d(1, 2, 3), 2.0);
    const Eigen::Matrix4d m = sim3_to_matrix(sim);
    // The scale multiplies the rotation block but not the translation: the diagonal becomes 2, 2,
    // 2, 1 and (1, 2, 3) stays as given.
    EXPECT_EQ(m.diagonal(), (Eigen::Vector4d(2, 2, 2, 1)));
    EXPECT_EQ((m.block<3, 1>(0, 3)), Eigen::Vector3d(1, 2, 3));
}

TEST(PoseConversions, SkewSymmetricIsTheCrossProduct) {
    const Eigen::Vector3d v(0.3, -2.0, 5.0);
    for (const Eigen::Vector3d& t : {Eigen::Vector3d(1, 0, 0), Eigen::Vector3d(0, -1, 0), Eigen::Vector3d(0.5, 2, -3)}) {
        const Eigen::Matrix3d s = skew_symmetric(t);
        EXPECT_TRUE((s * v).isApprox(t.cross(v), 1e-15)) << t.transpose();
        EXPECT_EQ(s.transpose(), -s);
    }
}

// The image is replaced in place. Pure blue weighs 0.114, about 29 of 255; read as RGB the same
// bytes are pure red at 0.299, about 76.
TEST(Grayscale, ConvertsByChannelCountAndOrder) {
    cv::Mat bgr(2, 2, CV_8UC3, cv::Scalar(255, 0, 0));
    cv::Mat rgb = bgr.clone();
    convert_to_grayscale(bgr, vslam::camera::color_order_t::BGR);
    convert_to_grayscale(rgb, vslam::camera::color_order_t::RGB);
    ASSERT_EQ(bgr.channels(), 1);
    EXPECT_NE(bgr.at<uchar>(0, 0), rgb.at<uchar>(0, 0));  // blue vs red weighting
    cv::Mat four(2, 2, CV_8UC4, cv::Scalar(1, 2, 3, 4));
    // The order Gray means there is nothing to convert, so even a four-channel image keeps its
    // channels.
    convert_to_grayscale(four, vslam::camera::color_order_t::Gray);
    EXPECT_EQ(four.channels(), 4);
    convert_to_grayscale(four, vslam::camera::color_order_t::BGR);
    EXPECT_EQ(four.channels(), 1);
    cv::Mat one(2, 2, CV_8UC1, cv::Scalar(9));
    convert_to_grayscale(one, vslam::camera::color_order_t::RGB);
    EXPECT_EQ(one.at<uchar>(1, 1), 9);
}

} // namespace
