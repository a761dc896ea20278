#include "pyramid_flow/pyramid_flow.h"

#include <gtest/gtest.h>

#include "flow_test_images.h"

namespace ulv::flow {
namespace {

TEST(PyramidFlow, LevelsStopAboveSide24) {
  PyramidFlow engine;
  const std::vector<cv::Mat> levels = engine.makeLevels(cv::Mat(30, 50, CV_32F, cv::Scalar(0)));
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(levels[1].size(), cv::Size(45, 27));
}

TEST(PyramidFlow, SeedIsZeroForIdenticalImagesAndOutsideTheHints) {
  const cv::Mat image = [] {
    cv::Mat t;
    testing::texture(cv::Size(40, 30)).convertTo(t, CV_32F, 1 / 255.0);
    return t(cv::Rect(0, 0, 40, 30)).clone();
  }();
  for (int hint : {5, 0, 9}) {
    PyramidFlow engine(hint);
    cv::Mat W = cv::Mat::zeros(image.size(), CV_32FC2);
    engine.seedFlow(image, hint == 5 ? image : image * 0.5, W);
    EXPECT_EQ(cv::norm(W, cv::NORM_INF), 0.0) << hint;
  }
}

// A black second image used to make the brightness factor infinite.
TEST(PyramidFlow, BlackSecondImageSeedsFinitely) {
  PyramidFlow engine;
  const cv::Mat a(30, 40, CV_32F, cv::Scalar(0.5)), black(30, 40, CV_32F, cv::Scalar(0));
  cv::Mat W = cv::Mat::zeros(a.size(), CV_32FC2);
  engine.seedFlow(a, black, W);
  EXPECT_TRUE(cv::checkRange(W));
  cv::Mat flow;
  engine.computeFlow(cv::Mat(60, 80, CV_8U, cv::Scalar(90)), cv::Mat(60, 80, CV_8U, cv::Scalar(0)),
                     flow, cv::Mat());
  EXPECT_TRUE(cv::checkRange(flow));
}

TEST(PyramidFlow, FindsAShift) {
  cv::Mat first, second, flow;
  testing::shiftedPair(cv::Size(160, 120), 3.0f, 2.0f, first, second);
  PyramidFlow().computeFlow(first, second, flow, cv::Mat());
  EXPECT_LT(testing::endpointError(flow, 3.0f, 2.0f, 16), 0.8);
}

// Where nothing changed the previous flow dominates: the true shift is 7 px
// away from the previous flow, the output stays near the previous one.
TEST(PyramidFlow, ZeroMaskHoldsThePreviousFlow) {
  cv::Mat first, second;
  testing::shiftedPair(cv::Size(160, 120), 3.0f, 0.0f, first, second);
  cv::Mat flow(first.size(), CV_32FC2, cv::Scalar(-4.0f, 1.0f));
  PyramidFlow().computeFlow(first, second, flow, cv::Mat::zeros(first.size(), CV_8U));
  EXPECT_LT(testing::endpointError(flow, -4.0f, 1.0f, 16), 1.0);
  cv::Mat changed(first.size(), CV_32FC2, cv::Scalar(-4.0f, 1.0f));
  PyramidFlow().computeFlow(first, second, changed, cv::Mat(first.size(), CV_8U, cv::Scalar(255)));
  EXPECT_LT(testing::endpointError(changed, 3.0f, 0.0f, 16), 1.0);
}

// On a flat level every vector costs only its penalties: zero beats the
// neighbours' stepped vectors, and each pixel then takes the one gradient
// step, lowering the cost or not: -0.5 (0.001 + 0.05 / w, 0.001 + 0.5 / w).
TEST(PyramidFlow, SweepsOnAFlatLevelTakeTheGradientStep) {
  const cv::Mat flat(12, 20, CV_32F, cv::Scalar(0.5f)), zero = cv::Mat::zeros(12, 20, CV_32F);
  const cv::Vec2f step(-0.5f * (0.001f + 0.05f / 20), -0.5f * (0.001f + 0.5f / 20));
  for (bool forward : {true, false}) {
    cv::Mat W = cv::Mat::zeros(flat.size(), CV_32FC2), Wb = W.clone();
    if (forward)
      PyramidFlow::forwardPass(flat, flat, zero, zero, zero, zero, W, cv::Mat(), Wb);
    else
      PyramidFlow::backwardPass(flat, flat, zero, zero, zero, zero, W, cv::Mat(), Wb);
    for (int y = 0; y < W.rows; ++y)
      for (int x = 0; x < W.cols; ++x) {
        EXPECT_NEAR(W.at<cv::Vec2f>(y, x)[0], step[0], 2e-5) << forward;
        EXPECT_NEAR(W.at<cv::Vec2f>(y, x)[1], step[1], 2e-5) << forward;
      }
  }
}

}  // namespace
}  // namespace ulv::flow
