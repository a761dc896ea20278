/*
 * Checks the inherited image operations on small synthetic images whose results can be worked out
 * by hand. A stub subclass exposes them, and each test makes its own instance, so no object state
 * passes between tests.
 */
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "image_fusion/image_fusion_base.h"

namespace ulv {
namespace {

// Opens the shared operations for testing.
class Helpers : public ImageFusionBase {
 public:
  aError Init(int, int) override { return aError::Ok(); }
  aError GetRatioMap(cv::InputArray, cv::InputArray, cv::OutputArray, cv::OutputArray) override {
    return aError::Ok();
  }
  using ImageFusionBase::BlurExtend;
  using ImageFusionBase::CalRatio;
  using ImageFusionBase::CalRatioPairBand;
  using ImageFusionBase::ControlLeftAndRight;
  using ImageFusionBase::ControlRatioMap;
  using ImageFusionBase::ExtendLeftRight;
  using ImageFusionBase::FusionSide;
  using ImageFusionBase::GetRotateMap;
  using ImageFusionBase::RemapExtend;
};

TEST(FusionImageHelpers, RotateMapsOfZeroAndQuarterTurns) {
  Helpers h;
  cv::Mat mx, my;
  // Without rotation a column maps to itself plus 1, and row r reads r * 99 / 100, so row 40 reads
  // 39.6.
  h.GetRotateMap(0, 0, 0, cv::Size(200, 100), mx, my);
  EXPECT_NEAR(mx.at<float>(40, 30), 31.0f, 1e-2);
  EXPECT_NEAR(my.at<float>(40, 30), 40 * 99.0f / 100.0f, 1e-3);
  EXPECT_NEAR(mx.at<float>(0, 77), 51.0f, 1e-3);  // the pole: W / 4 + 1

  // On the middle row, column 50 reads halfway down, 99 / 2 = 49.5, and column 100 the top; column
  // 1 reads 99 * 0.99 = 98.01.
  h.GetRotateMap(0, 1.5707964f, 0, cv::Size(200, 100), mx, my);
  EXPECT_NEAR(mx.at<float>(50, 1), 51.0f, 1e-2);
  EXPECT_NEAR(mx.at<float>(50, 120), 151.0f, 1e-2);
  EXPECT_NEAR(my.at<float>(50, 1), 98.01f, 1e-2);
  EXPECT_NEAR(my.at<float>(50, 50), 49.5f, 1e-2);
  EXPECT_NEAR(my.at<float>(50, 100), 0.0f, 1e-2);
}

TEST(FusionImageHelpers, WrappedMarginsAndCrossFade) {
  Helpers h;
  cv::Mat src(100, 200, CV_8UC3);
  cv::randu(src, 0, 255);
  cv::Mat padded;
  // A ratio of 0.1 adds 200 * 0.1 = 20 columns per side, hence 240.
  h.ExtendLeftRight(src, padded, 0.1f);
  ASSERT_EQ(padded.size(), cv::Size(240, 100));
  EXPECT_EQ(cv::norm(padded.colRange(0, 20), src.colRange(180, 200), cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(padded.colRange(220, 240), src.colRange(0, 20), cv::NORM_INF), 0.0);
  // Margins equal to the columns they copy: the cross-fade returns the centre.
  cv::Mat centre;
  h.FusionSide(padded, centre);
  EXPECT_EQ(cv::norm(centre, src, cv::NORM_INF), 0.0);
}

TEST(FusionImageHelpers, GainsAndTheirLimits) {
  Helpers h;
  struct Case {
    uint8_t target, source;
    float gain;
  } cases[] = {{77, 77, 1.0f}, {255, 0, 2.0f}, {0, 255, 0.5f}};
  for (const Case& c : cases) {
    const cv::Mat src(5, 4, CV_8UC3, cv::Scalar::all(c.source));
    const cv::Mat target(5, 4, CV_8UC3, cv::Scalar::all(c.target));
    cv::Mat r1, r2;
    // The same source goes in twice, so both maps must hold the same gain; 255 over 0 stops at 2
    // and 0 over 255 at 0.5.
    h.CalRatio(src, src, target, r1, r2);
    EXPECT_FLOAT_EQ(r1.at<cv::Vec3f>(0, 0)[0], c.gain);
    EXPECT_FLOAT_EQ(r2.at<cv::Vec3f>(3, 2)[1], c.gain);
    EXPECT_FLOAT_EQ(r1.at<cv::Vec3f>(4, 0)[0], 0.0f);  // odd row count: last row unwritten
  }
}

TEST(FusionImageHelpers, FadesToNeutral) {
  Helpers h;
  cv::Mat r1(8, 20, CV_32FC3, cv::Scalar::all(2.0)), r2 = r1.clone();
  h.ControlRatioMap(r1, r2);
  EXPECT_FLOAT_EQ(r1.at<cv::Vec3f>(0, 5)[0], 1.0f);
  // One row in, the gain is halfway to neutral: 1 + (2 - 1) / 2.
  EXPECT_FLOAT_EQ(r1.at<cv::Vec3f>(1, 5)[0], 1.5f);
  EXPECT_FLOAT_EQ(r2.at<cv::Vec3f>(7, 5)[0], 1.0f);
  EXPECT_FLOAT_EQ(r1.at<cv::Vec3f>(5, 5)[0], 2.0f);

  // Three rows are too few for a fade, so the gains stay at 2.
  cv::Mat small(3, 20, CV_32FC3, cv::Scalar::all(2.0)), other = small.clone();
  h.ControlRatioMap(small, other);
  EXPECT_FLOAT_EQ(small.at<cv::Vec3f>(0, 0)[0], 2.0f);

  cv::Mat edge(2, 40, CV_32FC3, cv::Scalar::all(1.0));
  edge.col(0).setTo(cv::Scalar::all(2.0));
  edge.col(39).setTo(cv::Scalar::all(4.0));
  // Both border columns meet at their mean, (2 + 4) / 2 = 3, and column 20 is out of the
  // correction's reach.
  h.ControlLeftAndRight(edge);
  EXPECT_NEAR(edge.at<cv::Vec3f>(1, 0)[2], 3.0f, 1e-5);
  EXPECT_NEAR(edge.at<cv::Vec3f>(1, 39)[2], 3.0f, 1e-5);
  EXPECT_FLOAT_EQ(edge.at<cv::Vec3f>(1, 20)[2], 1.0f);
}

TEST(FusionImageHelpers, BlurWrapsAcrossTheSeamColumn) {
  Helpers h;
  cv::Mat img = cv::Mat::zeros(5, 10, CV_32F);
  img.col(0).setTo(9.0f);
  h.BlurExtend(cv::Size(3, 1), img);
  // Column 9 takes column 0 as its right neighbour: (0 + 0 + 9) / 3 = 3. Without wrapping it would
  // stay 0.
  EXPECT_FLOAT_EQ(img.at<float>(2, 9), 3.0f);
  EXPECT_FLOAT_EQ(img.at<float>(2, 1), 3.0f);
}

}  // namespace
}  // namespace ulv
