/*
 * Checks the renderer's pixel bearings against the equirectangular camera model, and its turned
 * frames against frames turned by ffmpeg. The second test writes the straight frame to disk, runs
 * ffmpeg on it for each turn and compares the result with direct renders by correlation, so it
 * needs an ffmpeg command with the v360 filter.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <Eigen/Geometry>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "equirect_room_renderer.h"
#include "vslam/camera/equirectangular.h"

namespace vslam {
namespace {

double correlation(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat fa, fb;
    a.convertTo(fa, CV_64F);
    b.convertTo(fb, CV_64F);
    // Removing the means makes the score blind to brightness offsets, and the division below to
    // contrast: 1 for equal patterns, near 0 for unrelated ones. A uniform picture would divide by
    // zero.
    fa -= cv::mean(fa);
    fb -= cv::mean(fb);
    return fa.dot(fb) / std::sqrt(fa.dot(fa) * fb.dot(fb));
}

Eigen::Matrix3d about(const Eigen::Vector3d& axis, double deg) {
    return Eigen::AngleAxisd(deg * M_PI / 180.0, axis).toRotationMatrix();
}

TEST(EquirectRoomRenderer, PixelBearingsFollowTheEquirectangularCamera) {
    const camera::equirectangular cam("cam", camera::color_order_t::Gray, 640, 320, 10.0);
    for (const cv::Point2f px : {cv::Point2f(10.5f, 20.5f), cv::Point2f(320.0f, 160.0f), cv::Point2f(600.0f, 300.0f)}) {
        const Eigen::Vector3d expected = cam.convert_point_to_bearing(px);
        const Eigen::Vector3d b = test::equirect_room_renderer::bearing_of_pixel(px.x, px.y, 640, 320);
        EXPECT_LT((b - expected).norm(), 1e-6) << px;
    }
}

// A turned camera's frame equals the straight frame turned by ffmpeg's v360: the renderer and the
// fixtures that turn frames with ffmpeg agree on the rotation they describe.
TEST(EquirectRoomRenderer, TurnedFramesMatchFfmpegTurnedFrames) {
    const test::equirect_room_renderer room(Eigen::Vector3d(4.0, 2.5, 5.0), 3, 512);
    const int cols = 512, rows = 256;
    const cv::Mat straight = room.render(Eigen::Matrix3d::Identity(), Eigen::Vector3d(0.3, 0.2, -0.5), cols, rows);
    const std::filesystem::path dir = std::filesystem::path(SALVORA_TEST_TMP) / "equirect_room_renderer";
    std::filesystem::create_directories(dir);
    cv::imwrite((dir / "straight.png").string(), straight);
    struct row {
        const char* filter;
        Eigen::Matrix3d rot_cw;
    };
    // ffmpeg's yaw turns the view to the right (about the down axis), pitch up, roll clockwise.
    const row rows_[] = {
        {"yaw=20", about(Eigen::Vector3d::UnitY(), -20.0)},
        {"pitch=15", about(Eigen::Vector3d::UnitX(), -15.0)},
        {"roll=10", about(Eigen::Vector3d::UnitZ(), -10.0)},
    };
    for (const auto& r : rows_) {
        // The first three letters name the outputs yaw.png, pit.png and rol.png, so the turns do
        // not overwrite each other.
        const auto out = dir / (std::string(r.filter).substr(0, 3) + ".png");
        const std::string cmd = "ffmpeg -v error -y -i " + (dir / "straight.png").string() +
                                " -vf v360=e:e:interp=linear:" + r.filter + " -pix_fmt gray " + out.string();
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const cv::Mat turned = cv::imread(out.string(), cv::IMREAD_GRAYSCALE);
        ASSERT_FALSE(turned.empty());
        const cv::Mat rendered = room.render(r.rot_cw, Eigen::Vector3d(0.3, 0.2, -0.5), cols, rows);
        // The opposite turn must match badly; without this check, a score that is high for any
        // turn would hide a wrong sign.
        const cv::Mat inverse = room.render(r.rot_cw.transpose(), Eigen::Vector3d(0.3, 0.2, -0.5), cols, rows);
        // Leaves out the rows near the poles, where the projection stretches most: of 256 rows it
        // keeps 170, starting at row 42.
        const cv::Rect middle(0, rows / 6, cols, rows * 2 / 3);
        EXPECT_GT(correlation(turned(middle), rendered(middle)), 0.8) << r.filter;
        EXPECT_LT(correlation(turned(middle), inverse(middle)), 0.5) << r.filter;
    }
}

} // namespace
} // namespace vslam
