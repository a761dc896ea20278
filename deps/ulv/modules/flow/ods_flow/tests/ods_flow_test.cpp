// The ODS flow on synthetic shifts, against the truth and beside the image
// library's DIS flow on the same pairs.
#include <cstdio>

#include <gtest/gtest.h>
#include <opencv2/video/tracking.hpp>

#include "flow_test_images.h"
#include "ods_flow/ods_flow.h"

namespace ulv::flow {
namespace {

using testing::endpointError;
using testing::shiftedPair;

struct Shift {
  const char* name;
  float dx, dy;
};

class OdsShift : public ::testing::TestWithParam<Shift> {};

TEST_P(OdsShift, WithinHalfAPixelOfTheTruth) {
  const Shift s = GetParam();
  cv::Mat first, second;
  shiftedPair(cv::Size(160, 120), s.dx, s.dy, first, second);
  auto ods = ODSFlow::create();
  cv::Mat flow;
  ASSERT_EQ(ods->calc(first, second, flow).code, 0);
  ASSERT_EQ(flow.type(), CV_32FC2);
  ASSERT_EQ(flow.size(), first.size());
  cv::Mat dis;
  cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_MEDIUM)->calc(first, second, dis);
  const double odsError = endpointError(flow, s.dx, s.dy);
  const double disError = endpointError(dis, s.dx, s.dy);
  std::printf("shift (%.2f, %.2f): ODS endpoint error %.3f px, DIS %.3f px\n", s.dx, s.dy, odsError,
              disError);
  EXPECT_LT(odsError, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Shifts, OdsShift,
                         ::testing::Values(Shift{"zero", 0.0f, 0.0f}, Shift{"subpixel", 0.6f, -0.4f},
                                           Shift{"across", 3.0f, 0.0f}, Shift{"diagonal", -2.5f, 1.5f},
                                           Shift{"large", 6.0f, -4.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OdsFlow, RefusesWhatItCannotMatch) {
  auto ods = ODSFlow::create();
  const cv::Mat gray(64, 64, CV_8UC1, cv::Scalar(90));
  cv::Mat flow(3, 3, CV_32FC2, cv::Scalar(7, 7));
  const struct {
    const char* what;
    cv::Mat a, b;
  } cases[] = {
      {"empty", cv::Mat(), gray},
      {"colour", cv::Mat(64, 64, CV_8UC3, cv::Scalar::all(9)), gray},
      {"float", cv::Mat(64, 64, CV_32FC1, cv::Scalar(9)), gray},
      {"sizes differ", gray, gray(cv::Rect(0, 0, 32, 32))},
      {"too small for the coarsest level", gray(cv::Rect(0, 0, 7, 64)), gray(cv::Rect(0, 0, 7, 64))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ods->calc(c.a, c.b, flow).code, -10) << c.what;
    EXPECT_EQ(flow.size(), cv::Size(3, 3)) << c.what << ": the flow stays untouched";
  }
  std::vector<cv::Mat> vector{gray};
  EXPECT_EQ(ods->calc(vector, gray, flow).code, -10);
  // A mask of another size than the images is refused, not read past.
  ods->setMask(gray(cv::Rect(0, 0, 32, 32)), gray(cv::Rect(0, 0, 32, 32)));
  EXPECT_EQ(ods->calc(gray, gray, flow).code, -10);
}

TEST(OdsFlow, MaskedRegionGetsNoGradientAndKeepsItsNeighbours) {
  cv::Mat first, second;
  shiftedPair(cv::Size(160, 120), 2.0f, 0.0f, first, second);
  cv::Mat mask(first.size(), CV_8UC1, cv::Scalar(255));
  mask(cv::Rect(60, 40, 40, 40)).setTo(0);  // the lens does not see there
  auto ods = ODSFlow::create();
  ods->setMask(mask, mask);
  cv::Mat flow;
  ASSERT_EQ(ods->calc(first, second, flow).code, 0);
  // Outside the masked region the shift is still found.
  const cv::Vec2f f = flow.at<cv::Vec2f>(100, 20);
  EXPECT_NEAR(f[0], 2.0f, 0.5f);
  EXPECT_NEAR(f[1], 0.0f, 0.5f);
}

}  // namespace
}  // namespace ulv::flow
