// The seamless module's map generators run on the host: each belt layout's
// belt-to-sphere and sphere-to-belt maps invert each other, the left and
// right ones give the CPU seamless blender's own belt geometry, and the
// wrap-aware bend reads across the table's last column.
#include <cmath>
#include <memory>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include "Cuda/kernels/seamless_line_maps_math.h"
#include "SeamlessBlender/BlenderNV12/seamless_blender_nv12.h"
#include "dual_fisheye_scene.h"
#include "host_views.h"

namespace cvn::cuda_cvn_seamless {
namespace {

using cuda_test::hostView;

// The unit direction of sphere position (column u, row v) of a W x H panorama.
void directionOf(float u, float v, int W, int H, float d[3]) {
  const double phi = 2 * M_PI - 2 * M_PI * u / W, theta = M_PI * v / (H - 1);
  d[0] = static_cast<float>(std::sin(theta) * std::cos(phi));
  d[1] = static_cast<float>(std::sin(theta) * std::sin(phi));
  d[2] = static_cast<float>(std::cos(theta));
}

TEST(CudaSeamlessLineMapsMath, EachBeltLayoutInvertsItsSphereMap) {
  const int W = 800, H = 400, beltW = 61;
  const float offset = -200.0f, step = 400.0f / 1079.0f, scale = 360.0f / step / static_cast<float>(2 * M_PI);
  cv::Mat R;
  cv::Rodrigues(cv::Vec3d(0.3, -0.2, 0.5), R);
  R.convertTo(R, CV_32F);
  const cv::Mat back = R.t();
  const float period = 360.0f / step;
  for (const int side : {kMidBelt, kLeftBelt, kRightBelt}) {
    int checked = 0;
    for (int y = 0; y < 1080; y += 37) {
      for (int x = 3; x < beltW; x += 6) {
        float sphere[2];
        sphere2LinePixel(side, x, y, W, H, beltW, offset, step, scale, hostView<float, 1>(R), sphere);
        ASSERT_GE(sphere[0], 0.0f);
        ASSERT_LE(sphere[0], static_cast<float>(W));
        ASSERT_GE(sphere[1], 0.0f);
        ASSERT_LE(sphere[1], static_cast<float>(H - 1));
        float d[3], belt[2];
        directionOf(sphere[0], sphere[1], W, H, d);
        ASSERT_TRUE(line2SpherePixel(side, d, beltW, offset, step, scale, hostView<float, 1>(back), belt));
        EXPECT_NEAR(belt[0], static_cast<float>(x), 0.02f) << side << " " << x << " " << y;
        // Rows repeat a turn on: the inverse gives the row within [0, 360) degrees of the offset.
        const float row = std::fmod(belt[1] - static_cast<float>(y) + 10 * period, period);
        EXPECT_LT(std::min(row, period - row), 0.02f) << side << " " << x << " " << y;
        ++checked;
      }
    }
    EXPECT_GT(checked, 200);
  }
  // A direction behind the belt start lies at a negative row: no belt pixel.
  const float behind[3] = {0.0f, 0.0f, 1.0f};
  float belt[2] = {-7.0f, -7.0f};
  const cv::Mat identity = cv::Mat::eye(3, 3, CV_32F);
  EXPECT_FALSE(line2SpherePixel(kMidBelt, behind, beltW, 10.0f, step, scale, hostView<float, 1>(identity), belt));
  EXPECT_EQ(belt[0], -7.0f);
}

TEST(CudaSeamlessLineMapsMath, LeftAndRightBeltsAreTheCpuBlendersBelts) {
  stitcher::SeamlessBlenderNV12 cpu;
  cpu.setMapSize(400, 200);
  cpu.setSpeed(0);
  ASSERT_EQ(cpu.init(stitcher::testing::backToBackRig(400, 21).offsetText()).code, 0);
  const int Wb = cpu.sphere2LineMaps_[0].cols, Hb = cpu.sphere2LineMaps_[0].rows;
  const float step = (cpu.beltEndAngle_ - cpu.beltStartAngle_) / static_cast<float>(Hb - 1);
  const float scale = 360.0f / step / 6.2831855f;
  // Lens 0's belt lies unturned; lens 1's half a turn about z.
  const cv::Mat identity = cv::Mat::eye(3, 3, CV_32F);
  const cv::Mat halfTurn = (cv::Mat_<float>(3, 3) << -1, 0, 0, 0, -1, 0, 0, 0, 1);
  const struct {
    int side;
    const cv::Mat& sphere2Line;
    const cv::Mat& rotation;
  } belts[] = {{kLeftBelt, cpu.sphere2LineMaps_[0], identity}, {kRightBelt, cpu.sphere2LineMaps_[1], halfTurn}};
  for (const auto& b : belts) {
    double worst = 0;
    for (int y = 0; y < Hb; y += 7) {
      for (int x = 0; x < Wb; ++x) {
        float s[2];
        sphere2LinePixel(b.side, x, y, 400, 200, Wb, cpu.beltStartAngle_, step, scale,
                         hostView<float, 1>(b.rotation), s);
        const cv::Vec2f c = b.sphere2Line.at<cv::Vec2f>(y, x);
        const double du = std::fabs(s[0] - c[0]);
        worst = std::max({worst, std::min(du, 400.0 - du), static_cast<double>(std::fabs(s[1] - c[1]))});
      }
    }
    EXPECT_LT(worst, 2e-3) << "belt side " << b.side;
  }
  // The transition band's belt positions: the CPU blender's line map, rows a turn apart allowed.
  const float period = 360.0f / step;
  int checked = 0;
  for (int y = 0; y < 200; y += 3) {
    for (int x = 0; x < 400; ++x) {
      const float a = cpu.leftAlpha_.at<float>(y, x);
      if (!(a > 0.0f && a < 1.0f)) continue;
      const cv::Vec3f d = cpu.sphereMap_.at<cv::Vec3f>(y, x);
      float belt[2];
      ASSERT_TRUE(line2SpherePixel(kLeftBelt, &d[0], Wb, cpu.beltStartAngle_, step, scale,
                                   hostView<float, 1>(identity), belt));
      const cv::Vec2f c = cpu.line2SphereMap_.at<cv::Vec2f>(y, x);
      EXPECT_NEAR(belt[0], c[0], 2e-3) << y << " " << x;
      const float dr = std::fabs(belt[1] - c[1]);
      EXPECT_LT(std::min(dr, std::fabs(dr - period)), 2e-3) << y << " " << x;
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
}

TEST(CudaSeamlessLineMapsMath, TheWrapAwareBendReadsAcrossTheLastColumn) {
  cv::Mat table(4, 5, CV_32FC2), flowX(4, 5, CV_32FC1, cv::Scalar(0.0f)), flowY(4, 5, CV_32FC1, cv::Scalar(0.0f));
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) table.at<cv::Vec2f>(y, x) = cv::Vec2f(0.1f * (x + 1), 0.2f * (y + 1));
  }
  const auto t = hostView<float, 2>(table);
  const auto fx = hostView<float, 1>(flowX), fy = hostView<float, 1>(flowY);
  float out[2] = {-1.0f, -1.0f};
  const float p[2] = {1.0f, 2.0f};
  EXPECT_FALSE(lineSphereMapWrapPixel(t, fx, fy, 1.0f, p, out)) << "outside the band";
  EXPECT_FALSE(lineSphereMapWrapPixel(t, fx, fy, 0.0f, p, out));
  EXPECT_EQ(out[0], -1.0f);
  ASSERT_TRUE(lineSphereMapWrapPixel(t, fx, fy, 0.5f, p, out)) << "no flow: the table at the position";
  EXPECT_FLOAT_EQ(out[0], 0.2f);
  EXPECT_FLOAT_EQ(out[1], 0.6f);
  // A flow of 2 columns, half of it taken, from column 4.5: half-way from the
  // last column over column 0 to column 1.
  flowX.setTo(2.0f);
  const float edge[2] = {3.5f, 0.0f};
  ASSERT_TRUE(lineSphereMapWrapPixel(t, fx, fy, 0.5f, edge, out));
  EXPECT_NEAR(out[0], (0.5f + 0.1f) / 2, 1e-6);
  EXPECT_NEAR(out[1], 0.2f, 1e-6);
  // Rows clamp: a flow far below reads the last row.
  flowX.setTo(0.0f);
  flowY.setTo(100.0f);
  ASSERT_TRUE(lineSphereMapWrapPixel(t, fx, fy, 0.5f, p, out));
  EXPECT_FLOAT_EQ(out[1], 0.8f);
}

}  // namespace
}  // namespace cvn::cuda_cvn_seamless
