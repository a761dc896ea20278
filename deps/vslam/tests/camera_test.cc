/*
 * Checks the camera models through their public results: name lookups, image bounds, undistortion,
 * reprojection, bearings and the JSON and YAML forms. Most expectations rest on a pinhole with
 * focal length 500 and centre (320, 240) on a 640 x 480 image, which keeps the numbers easy to
 * work out by hand. The bounds are derived from the distortion when a camera is constructed, and
 * the visibility tests in reprojection depend on them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "vslam/camera/fisheye.h"
#include "vslam/camera/rectilinear.h"
#include "vslam/camera/radial_division.h"

namespace {

using namespace vslam::camera;

// Returns the message of the error f throws, or an empty string if it throws nothing.
// YAML::Exception derives from std::runtime_error, so its messages come back too; exceptions of
// other kinds pass through to the test.
std::string runtime_error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// Two sets of names are in play. The load functions read the config spelling (radial_division, and
// RGBA as another word for RGB), while the from_string functions accept the stored spelling
// (RadialDivision, RGB). A missing color_order reads as Gray.
TEST(CameraNames, YamlReadersAndExactLookups) {
    EXPECT_EQ(base::load_color_order(YAML::Load("{}")), color_order_t::Gray);
    EXPECT_EQ(base::load_color_order(YAML::Load("{color_order: RGBA}")), color_order_t::RGB);
    EXPECT_EQ(base::load_color_order(YAML::Load("{color_order: BGRA}")), color_order_t::BGR);
    EXPECT_EQ(base::load_setup_type(YAML::Load("{setup: RGBD}")), setup_type_t::RGBD);
    EXPECT_EQ(base::load_model_type(YAML::Load("{model: radial_division}")), model_type_t::RadialDivision);
    EXPECT_EQ(base::model_type_from_string("RadialDivision"), model_type_t::RadialDivision);
    EXPECT_EQ(base::color_order_from_string("RGB"), color_order_t::RGB);

    struct row {
        std::function<void()> call;
        const char* message;
    };
    // Matching is exact in case and spelling, and a name valid for one set is refused by the
    // other: "Perspective" fails in a config, "perspective" fails as a stored name.
    const row rows[] = {
        {[] { base::load_color_order(YAML::Load("{color_order: rgb}")); }, "Invalid color order: rgb"},
        {[] { base::load_setup_type(YAML::Load("{setup: Monocular}")); }, "Invalid setup type: Monocular"},
        {[] { base::load_setup_type(YAML::Load("{setup: rgbd}")); }, "Invalid setup type: rgbd"},
        {[] { base::load_model_type(YAML::Load("{model: Perspective}")); }, "Invalid camera model: Perspective"},
        {[] { base::model_type_from_string("perspective"); }, "Invalid camera model: perspective"},
        {[] { base::color_order_from_string("RGBA"); }, "Invalid color order: RGBA"},
        {[] { base::setup_type_from_string("monocular"); }, "Invalid setup type: monocular"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(runtime_error_of(r.call), r.message);
    }
    // Unlike the colour order, the model has no default, so a config without it throws.
    EXPECT_THROW(base::load_model_type(YAML::Load("{}")), YAML::Exception);
}

// Only k1 and focal_x_baseline vary between the tests; the other distortion coefficients are zero,
// so that the effect of k1 can be seen alone.
perspective make_perspective(double k1, double focal_x_baseline = 0.0) {
    return perspective("cam", setup_type_t::Monocular, color_order_t::RGB, 640, 480, 30.0, 500.0, 500.0, 320.0,
                       240.0, k1, 0.0, 0.0, 0.0, 0.0, focal_x_baseline, 40.0);
}

// Without distortion the bounds equal the image, and the grid scale is 72 / 640 = 0.1125 cells per
// pixel. A negative k1 pushes the undistorted border outside the image, a positive one pulls it
// inside.
TEST(PerspectiveCamera, BoundsFollowTheDistortion) {
    const perspective plain = make_perspective(0.0);
    EXPECT_EQ(plain.img_bounds_.min_x_, 0.0f);
    EXPECT_EQ(plain.img_bounds_.max_x_, 640.0f);
    EXPECT_DOUBLE_EQ(plain.inv_cell_width_, 72.0 / 640.0);
    const perspective barrel = make_perspective(-0.2);
    EXPECT_LT(barrel.img_bounds_.min_x_, 0.0f);
    EXPECT_GT(barrel.img_bounds_.max_x_, 640.0f);
    const perspective pincushion = make_perspective(0.2);
    EXPECT_GT(pincushion.img_bounds_.min_x_, 0.0f);
    EXPECT_LT(pincushion.img_bounds_.max_y_, 480.0f);
}

TEST(PerspectiveCamera, UndistortInvertsOpenCvProjection) {
    const perspective cam = make_perspective(-0.2);
    const cv::Point2f ideal(100.0f, 50.0f);
    // Distort the ideal pixel with the model, then undistort it back.
    const double xn = (ideal.x - 320.0) / 500.0, yn = (ideal.y - 240.0) / 500.0;
    const double r2 = xn * xn + yn * yn;
    const cv::Point2f dist(static_cast<float>(xn * (1 - 0.2 * r2) * 500.0 + 320.0),
                           static_cast<float>(yn * (1 - 0.2 * r2) * 500.0 + 240.0));
    const cv::Point2f back = cam.undistort_point(dist);
    EXPECT_NEAR(back.x, ideal.x, 0.05);
    EXPECT_NEAR(back.y, ideal.y, 0.05);
    // The output starts with three entries to show that an empty input empties it instead of
    // leaving old keypoints behind.
    std::vector<cv::KeyPoint> out(3);
    cam.undistort_keypoints({}, out);
    EXPECT_TRUE(out.empty());
}

TEST(PerspectiveCamera, ReprojectionRejectsBehindAndOnTheBound) {
    const perspective cam = make_perspective(0.0, 40.0);
    const Eigen::Matrix3d rot = Eigen::Matrix3d::Identity();
    const Eigen::Vector3d t = Eigen::Vector3d::Zero();
    // The value -7 is a marker: a point at zero or negative depth must leave both outputs as they
    // were.
    Eigen::Vector2d px(-7, -7);
    float x_right = -7.0f;
    EXPECT_FALSE(cam.reproject_to_image(rot, t, Eigen::Vector3d(0, 0, 0), px, x_right));
    EXPECT_FALSE(cam.reproject_to_image(rot, t, Eigen::Vector3d(0, 0, -1), px, x_right));
    EXPECT_EQ(px, Eigen::Vector2d(-7, -7));
    EXPECT_EQ(x_right, -7.0f);
    Eigen::Vector3d bearing;
    EXPECT_FALSE(cam.reproject_to_bearing(rot, t, Eigen::Vector3d(1, 2, -2), bearing));
    // reproject_to_bearing differs here: even when it rejects the point, it has already written
    // the point's camera coordinates to the output.
    EXPECT_EQ(bearing, Eigen::Vector3d(1, 2, -2));
    // x = 0 exactly on min_x: not visible (strict test).
    EXPECT_FALSE(cam.reproject_to_image(rot, t, Eigen::Vector3d(-320.0 / 500.0, 0, 1), px, x_right));
    EXPECT_TRUE(cam.reproject_to_image(rot, t, Eigen::Vector3d(0.1, 0.1, 2), px, x_right));
    // At depth 2 the column is 0.1 x 500 / 2 + 320 = 345, and the right column lies
    // focal_x_baseline / depth = 40 / 2 = 20 pixels to its left, at 325.
    EXPECT_NEAR(px(0), 0.1 * 500 / 2 + 320, 1e-9);
    EXPECT_NEAR(x_right, px(0) - 20.0, 1e-4);
}

TEST(PerspectiveCamera, BearingRoundTripAndJson) {
    const perspective cam = make_perspective(-0.1);
    const cv::Point2f pt(12.5f, 400.25f);
    const cv::Point2f back = cam.convert_bearing_to_point(cam.convert_point_to_bearing(pt));
    EXPECT_NEAR(back.x, pt.x, 1e-3);
    EXPECT_NEAR(back.y, pt.y, 1e-3);
    const auto json = cam.to_json();
    EXPECT_EQ(json.size(), 18u);
    EXPECT_EQ(json.at("model_type"), "Perspective");
    // The JSON record leaves out the name, so the rebuilt camera below is given it by hand.
    EXPECT_FALSE(json.contains("name"));
    const perspective rebuilt("cam", base::setup_type_from_string(json.at("setup_type")),
                              base::color_order_from_string(json.at("color_order")), json.at("cols"), json.at("rows"),
                              json.at("fps"), json.at("fx"), json.at("fy"), json.at("cx"), json.at("cy"),
                              json.at("k1"), json.at("k2"), json.at("p1"), json.at("p2"), json.at("k3"),
                              json.at("focal_x_baseline"), 40.0);
    // The constructor gets no bounds and works them out again from the parameters, so exact
    // equality shows that those came through JSON unchanged.
    EXPECT_EQ(rebuilt.img_bounds_.min_x_, cam.img_bounds_.min_x_);
    EXPECT_EQ(rebuilt.img_bounds_.max_y_, cam.img_bounds_.max_y_);
}

TEST(PerspectiveCamera, YamlOptionalAndRequiredKeys) {
    // The closing brace is left off so that each case can append its own keys before it.
    const char* doc = "{name: c, setup: monocular, model: perspective, fps: 30, cols: 640, rows: 480, fx: 500, "
                      "fy: 500, cx: 320, cy: 240, k1: 0, k2: 0, p1: 0, p2: 0, k3: 0";
    EXPECT_DOUBLE_EQ(perspective(YAML::Load(std::string(doc) + "}")).depth_threshold_, 40.0);
    // A threshold that is no number is treated like a missing one and gives the default of 40.
    EXPECT_DOUBLE_EQ(perspective(YAML::Load(std::string(doc) + ", depth_threshold: abc}")).depth_threshold_, 40.0);
    // The intrinsics have no defaults: a config without them throws.
    EXPECT_THROW(perspective(YAML::Load("{name: c, setup: monocular, fps: 30, cols: 640, rows: 480}")),
                 YAML::Exception);
}

TEST(FisheyeCamera, WideImageUsesEdgeMidpointsWithinEightyFiveDegrees) {
    const fisheye cam("f", setup_type_t::Monocular, color_order_t::Gray, 1920, 1920, 30.0, 500.0, 500.0, 960.0,
                      960.0, 0.1, 0.01, 0.0, 0.0, 0.0, 40.0);
    // pi / 36 is 5 degrees and 1 / tan(5) equals tan(85), so the limit is about 5715 pixels from
    // the centre. The bounds may reach from roughly -4755 to 6675, with one pixel of slack.
    const double limit = 500.0 / std::tan(M_PI / 36.0);
    EXPECT_GE(cam.img_bounds_.min_x_, 960.0 - limit - 1.0);
    EXPECT_LE(cam.img_bounds_.max_x_, 960.0 + limit + 1.0);
    EXPECT_LT(cam.img_bounds_.min_x_, 0.0f);
    EXPECT_EQ(cam.to_json().size(), 17u);

    const fisheye narrow("f", setup_type_t::Monocular, color_order_t::Gray, 1280, 720, 30.0, 1000.0, 1000.0, 640.0,
                         360.0, 0.1, 0.0, 0.0, 0.0, 0.0, 40.0);
    std::vector<cv::KeyPoint> corners = {cv::KeyPoint(0, 0, 1), cv::KeyPoint(1280, 0, 1), cv::KeyPoint(0, 720, 1),
                                         cv::KeyPoint(1280, 720, 1)};
    // Input and output are the same vector, so this call also relies on undistortion working in
    // place.
    narrow.undistort_keypoints(corners, corners);
    // For the narrower lens the bounds come from the undistorted corners: the left edge is the
    // smaller x of the two left corners (0 and 2), the bottom edge the larger y of the two lower
    // ones (2 and 3).
    EXPECT_FLOAT_EQ(narrow.img_bounds_.min_x_, std::min(corners[0].pt.x, corners[2].pt.x));
    EXPECT_FLOAT_EQ(narrow.img_bounds_.max_y_, std::max(corners[2].pt.y, corners[3].pt.y));

    const fisheye zero("f", setup_type_t::Monocular, color_order_t::Gray, 640, 480, 30.0, 300.0, 300.0, 320.0, 240.0,
                       0.0, 0.0, 0.0, 0.0, 0.0, 40.0);
    // With all distortion coefficients zero the bounds are the plain image size.
    EXPECT_EQ(zero.img_bounds_.max_x_, 640.0f);
}

TEST(RadialDivisionCamera, BoundsInclusiveAndBehindRejected) {
    const radial_division plain("r", setup_type_t::Monocular, color_order_t::Gray, 640, 480, 30.0, 500.0, 500.0,
                                320.0, 240.0, 0.0, 0.0, 40.0);
    EXPECT_EQ(plain.img_bounds_.max_x_, 640.0f);
    const cv::Point2f same = plain.undistort_point(cv::Point2f(10.0f, 20.0f));
    EXPECT_NEAR(same.x, 10.0f, 1e-4);
    const radial_division negative("r", setup_type_t::Monocular, color_order_t::Gray, 640, 480, 30.0, 500.0, 500.0,
                                   320.0, 240.0, -0.1, 0.0, 40.0);
    EXPECT_LT(negative.img_bounds_.min_x_, 0.0f);
    EXPECT_GT(negative.img_bounds_.max_y_, 480.0f);

    Eigen::Vector2d px;
    float x_right;
    const Eigen::Matrix3d rot = Eigen::Matrix3d::Identity();
    // This point lands on x = -320 / 500 x 500 + 320 = 0, exactly on min_x. It counts as visible
    // here, while the perspective model rejects the same point.
    EXPECT_TRUE(plain.reproject_to_image(rot, Eigen::Vector3d::Zero(), Eigen::Vector3d(-320.0 / 500.0, 0, 1), px,
                                         x_right));
    EXPECT_FALSE(plain.reproject_to_image(rot, Eigen::Vector3d::Zero(), Eigen::Vector3d(0, 0, 0), px, x_right));
    Eigen::Vector3d bearing;
    // Depth 0 is rejected for bearings as well, not just negative depth.
    EXPECT_FALSE(plain.reproject_to_bearing(rot, Eigen::Vector3d::Zero(), Eigen::Vector3d(1, 0, 0), bearing));
    const auto json = plain.to_json();
    EXPECT_EQ(json.size(), 14u);
    EXPECT_FALSE(json.contains("k1"));
}

} // namespace
