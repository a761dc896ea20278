/*
 * Pins down the equirectangular camera model: its fields and JSON, the mapping between pixels and
 * bearings, reprojection, keypoint handling and loading from YAML. Most tests share one 1920 by
 * 960 camera, which they only read.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "vslam/camera/equirectangular.h"

namespace {

using namespace vslam::camera;

// The static is built on the first call and lives until the program ends, so the returned
// reference stays valid.
const equirectangular& camera_1920() {
    static const equirectangular cam("equirectangular", color_order_t::BGR, 1920, 960, 30.0);
    return cam;
}

TEST(EquirectangularCamera, FieldsAndJson) {
    const auto& cam = camera_1920();
    EXPECT_EQ(cam.setup_type_, setup_type_t::Monocular);
    EXPECT_EQ(cam.num_grid_cols_, 72u);
    EXPECT_EQ(cam.img_bounds_.max_x_, 1920.0f);
    // The inverse cell height is in cells per pixel: 72 cells over 960 rows give 0.075.
    EXPECT_DOUBLE_EQ(cam.inv_cell_height_, 72.0 / 960.0);
    const auto json = cam.to_json();
    EXPECT_EQ(json.size(), 9u);
    EXPECT_EQ(json.at("focal_x_baseline").get<double>(), 0.0);
    EXPECT_EQ(json.at("model_type"), "Equirectangular");
}

TEST(EquirectangularCamera, KnownDirections) {
    const auto& cam = camera_1920();
    const Eigen::Vector3d centre = cam.convert_point_to_bearing(cv::Point2f(960.0f, 480.0f));
    EXPECT_NEAR((centre - Eigen::Vector3d(0, 0, 1)).norm(), 0.0, 1e-15);
    const Eigen::Vector3d left = cam.convert_point_to_bearing(cv::Point2f(0.0f, 480.0f));
    // The left edge is longitude -pi, straight backwards. Only z is checked, because the sine of a
    // rounded pi is not exactly 0.
    EXPECT_NEAR(left(2), -1.0, 1e-15);
    EXPECT_EQ(cam.convert_bearing_to_point(Eigen::Vector3d(0, -1, 0)).y, 0.0f);
    EXPECT_EQ(cam.convert_bearing_to_point(Eigen::Vector3d(0, 1, 0)).y, 960.0f);
    // Longitude pi/2 is a quarter turn right of the centre: (0.25 + 0.5) * 1920 = 1440.
    EXPECT_FLOAT_EQ(cam.convert_bearing_to_point(Eigen::Vector3d(1, 0, 0)).x, 1440.0f);
}

TEST(EquirectangularCamera, EveryPixelCentreRoundTrips) {
    const auto& cam = camera_1920();
    double worst = 0.0;
    for (unsigned int v = 0; v < cam.rows_; ++v) {
        for (unsigned int u = 0; u < cam.cols_; ++u) {
            const cv::Point2f p(u + 0.5f, v + 0.5f);
            const cv::Point2f back = cam.convert_bearing_to_point(cam.convert_point_to_bearing(p));
            // Errors are taken as shares of the picture size, so the bound of 1e-6 allows about
            // 0.002 pixels across and 0.001 down.
            worst = std::max({worst, std::abs(back.x - p.x) / 1920.0, std::abs(back.y - p.y) / 960.0});
        }
    }
    EXPECT_LT(worst, 1e-6);
}

TEST(EquirectangularCamera, ReprojectionAlwaysVisible) {
    const auto& cam = camera_1920();
    const Eigen::Matrix3d rot = Eigen::Matrix3d::Identity();
    Eigen::Vector2d px;
    // Starts at a value the camera must replace, so the check for 0 below proves that x_right was
    // written.
    float x_right = -1.0f;
    // The point lies behind the camera and still counts as visible; it lands near a side edge, at
    // about column 1905.
    EXPECT_TRUE(cam.reproject_to_image(rot, Eigen::Vector3d::Zero(), Eigen::Vector3d(0.1, 0, -2), px, x_right));
    EXPECT_TRUE(px(0) < 480.0 || px(0) > 1440.0);
    EXPECT_EQ(x_right, 0.0f);
    // A point at the camera centre has no direction; it must map to the middle of the picture and
    // not fail.
    EXPECT_TRUE(cam.reproject_to_image(rot, Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(), px, x_right));
    EXPECT_EQ(px, Eigen::Vector2d(960.0, 480.0));
    Eigen::Vector3d bearing;
    // The point moves to (0, 0, 2), so the expected result also shows that the bearing is
    // normalised.
    EXPECT_TRUE(cam.reproject_to_bearing(rot, Eigen::Vector3d(0, 0, 1), Eigen::Vector3d(0, 0, 1), bearing));
    EXPECT_EQ(bearing, Eigen::Vector3d(0, 0, 1));
}

TEST(EquirectangularCamera, UndistortCopiesKeypointsWhole) {
    const auto& cam = camera_1920();
    cv::KeyPoint kp(10.0f, 20.0f, 7.0f, 45.0f, 0.9f, 3, 11);
    std::vector<cv::KeyPoint> out;
    cam.undistort_keypoints({kp}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].response, 0.9f);
    EXPECT_EQ(out[0].class_id, 11);
    // Unlike the list version, the single version keeps the octave but leaves response and
    // class_id at the cv::KeyPoint defaults.
    const cv::KeyPoint single = cam.undistort_keypoint(kp);
    EXPECT_EQ(single.response, 0.0f);
    EXPECT_EQ(single.class_id, -1);
    EXPECT_EQ(single.octave, 3);
}

TEST(EquirectangularCamera, YamlIgnoresSetup) {
    const equirectangular cam(YAML::Load(
        "{name: e, setup: stereo, model: equirectangular, fps: 30, cols: 1920, rows: 960, color_order: RGB}"));
    EXPECT_EQ(cam.setup_type_, setup_type_t::Monocular);
    EXPECT_EQ(cam.color_order_, color_order_t::RGB);
    // This node leaves out required entries such as rows, and the constructor must throw instead
    // of filling them in.
    EXPECT_THROW(equirectangular(YAML::Load("{name: e, fps: 30, cols: 1920}")), YAML::Exception);
}

} // namespace
