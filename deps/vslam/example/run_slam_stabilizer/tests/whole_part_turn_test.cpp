#include "whole_part_turn.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "equirect_room_renderer.h"
#include "vslam/camera/equirectangular.h"
#include "vslam/camera/fisheye.h"

namespace slam_stabilizer {
namespace {

constexpr int kCols = 480, kRows = 240;
constexpr double kDeg = 3.14159265358979323846 / 180.0;

Eigen::Matrix3d About(const Eigen::Vector3d& axis, double deg) {
  return Eigen::AngleAxisd(deg * kDeg, axis.normalized()).toRotationMatrix();
}

double Degrees(const Eigen::Matrix3d& r) { return Eigen::AngleAxisd(r).angle() / kDeg; }

// A room seen from its middle: the camera's turn between two pictures moves
// every pixel one way. Its texture's grain is coarser than a pixel, as a
// camera's picture is, so that a picture turned shows what the turned camera
// sees.
const vslam::test::equirect_room_renderer& Room() {
  static const vslam::test::equirect_room_renderer room({4.0, 3.0, 5.0}, 7, 128);
  return room;
}

// What the camera sees turned by `rot_cw`, softened as its lens and coding
// soften it.
cv::Mat Seen(const Eigen::Matrix3d& rot_cw) {
  cv::Mat seen;
  cv::GaussianBlur(Room().render(rot_cw, Eigen::Vector3d::Zero(), kCols, kRows), seen, cv::Size(0, 0), 1.0);
  return seen;
}

// The camera turned by a degree and a half between the pictures: the current
// picture's bearings are the turn times the previous one's.
const Eigen::Matrix3d kTurn = About({0.3, 1.0, -0.2}, 1.5);

// Every third 32 x 32 block of `current` taken from `earlier` instead, as
// the decoder conceals the blocks whose references were lost.
cv::Mat Concealed(const cv::Mat& current, const cv::Mat& earlier) {
  cv::Mat out = current.clone();
  int n = 0;
  for (int y = 0; y + 32 <= out.rows; y += 32) {
    for (int x = 0; x + 32 <= out.cols; x += 32) {
      if (n++ % 3 == 0) earlier(cv::Rect(x, y, 32, 32)).copyTo(out(cv::Rect(x, y, 32, 32)));
    }
  }
  return out;
}

const vslam::camera::equirectangular kCamera("pano", vslam::camera::color_order_t::Gray, kCols, kRows, 30.0);

TEST(WholePartTurn, IsRefinedOnTheBlocksThatMoveWithTheCamera) {
  const cv::Mat previous = Seen(Eigen::Matrix3d::Identity());
  // The concealed blocks moved a third of the way: the turn their matches
  // blend in with the camera's.
  const cv::Mat current = Concealed(Seen(kTurn), Seen(About({0.3, 1.0, -0.2}, 0.5)));
  struct Case {
    const char* what;
    cv::Mat current;
    Eigen::Matrix3d measured;
  };
  const std::vector<Case> cases = {
      {"a turn blended with the concealed blocks' motion", current, About({0.3, 1.0, -0.2}, 1.3)},
      {"a turn off across the motion", current, About({0, 0, 1}, 0.2) * kTurn},
      {"a whole picture's measured turn", Seen(kTurn), About({1, 0, 0}, 0.1) * kTurn},
  };
  for (const Case& c : cases) {
    Eigen::Matrix3d turn = c.measured;
    double whole = 0;
    ASSERT_TRUE(RefineOnWholePart(previous, c.current, kCamera, turn, &whole)) << c.what;
    EXPECT_LT(Degrees(turn * kTurn.transpose()), 0.01) << c.what << ": measured "
                                                        << Degrees(c.measured * kTurn.transpose()) << " degrees off";
    EXPECT_GT(whole, 0.5) << c.what;
  }
}

TEST(WholePartTurn, LeavesTheTurnAsMeasuredWhereItCannotRefineIt) {
  const cv::Mat previous = Seen(Eigen::Matrix3d::Identity());
  const cv::Mat current = Seen(kTurn);
  const vslam::camera::equirectangular larger("pano", vslam::camera::color_order_t::Gray, 2 * kCols, 2 * kRows, 30);
  const vslam::camera::equirectangular small("pano", vslam::camera::color_order_t::Gray, 64, 32, 30);
  const vslam::camera::fisheye lens("lens", vslam::camera::setup_type_t::Monocular, vslam::camera::color_order_t::Gray,
                                    kCols, kRows, 30, 200, 200, kCols / 2.0, kRows / 2.0, 0, 0, 0, 0, 0, 0);
  cv::Mat noise(kRows, kCols, CV_8U);
  cv::randu(noise, 0, 255);
  cv::Mat colour;
  cv::merge(std::vector<cv::Mat>{current, current, current}, colour);
  cv::Mat previous16, current16;
  previous.convertTo(previous16, CV_16U);
  current.convertTo(current16, CV_16U);
  struct Case {
    const char* what;
    cv::Mat previous, current;
    const vslam::camera::base& camera;
    Eigen::Matrix3d measured = kTurn;
  };
  const std::vector<Case> cases = {
      {"no picture before", cv::Mat(), current, kCamera},
      {"pictures of two sizes", previous, current(cv::Rect(0, 0, kCols, kRows / 2)).clone(), kCamera},
      {"pictures of two kinds", previous, colour, kCamera},
      {"16-bit pictures", previous16, current16, kCamera},
      {"a camera of another size", previous, current, larger},
      {"a camera that is no panorama", previous, current, lens},
      {"pictures too small for a band of blocks", cv::Mat(32, 64, CV_8U, cv::Scalar(0)),
       cv::Mat(32, 64, CV_8U, cv::Scalar(0)), small},
      {"a picture that shows nothing of the one before", previous, noise, kCamera},
      {"a measured turn far from the camera's", previous, current, kCamera, Eigen::Matrix3d::Identity()},
  };
  for (const Case& c : cases) {
    Eigen::Matrix3d turn = c.measured;
    EXPECT_FALSE(RefineOnWholePart(c.previous, c.current, c.camera, turn)) << c.what;
    EXPECT_TRUE(turn.isApprox(c.measured)) << c.what;
  }
}

}  // namespace
}  // namespace slam_stabilizer
