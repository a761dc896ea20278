#include "image_fusion/image_fusion2.h"

#include <gtest/gtest.h>

namespace ulv {
namespace {

TEST(ImageFusion2, OnlyTheCpuMgpHasAnImplementation) {
  struct Case {
    int computeType, algorithm;
    bool built;
  } cases[] = {{1, 1, true}, {1, 0, false}, {1, 3, false}, {5, 1, false}, {2, 1, false}};
  for (const Case& c : cases) {
    ImageFusion2 engine(c.computeType, c.algorithm);
    EXPECT_EQ(engine.HasImplementation(), c.built) << c.computeType << " " << c.algorithm;
    if (!c.built) EXPECT_EQ(engine.Init(200, 100).code, -11);
  }
  EXPECT_STREQ(AlgoText(3), "unknown");
  EXPECT_STREQ(AlgoText(1), "mgp");
}

TEST(ImageFusion2, MgpInitAndNeutralMapsForIdenticalImages) {
  ImageFusion2 engine(1, ImageFusion2::ALGO_MGP);
  ASSERT_EQ(engine.Init(200, 100).code, 0);
  EXPECT_EQ(engine.Init(300, 100).code, -10);  // the seam frame is 2:1
  ASSERT_EQ(engine.Init(200, 100).code, 0);
  cv::Mat a(100, 200, CV_8UC3);
  cv::randu(a, 60, 180);
  cv::Mat b = a.clone();
  cv::Mat r1(100, 200, CV_32FC3), r2(100, 200, CV_32FC3);
  ASSERT_EQ(engine.GetRatioMapFast(a, b, r1, r2, cv::Mat()).code, 0);
  double lo, hi;
  cv::minMaxLoc(r1.reshape(1), &lo, &hi);
  EXPECT_GT(lo, 0.9);
  EXPECT_LT(hi, 1.1);
}

// Exceptions inside the algorithm come back as code -4 with their text.
TEST(ImageFusion2, ExceptionsBecomeStatus) {
  ImageFusion2 engine(1, ImageFusion2::ALGO_MGP);
  ASSERT_EQ(engine.Init(200, 100).code, 0);
  cv::Mat small(10, 20, CV_8UC3, cv::Scalar::all(1));
  cv::Mat r1(100, 200, CV_32FC3), r2(100, 200, CV_32FC3);
  const aError status = engine.GetRatioMapFast(small, small, r1, r2, cv::Mat());
  EXPECT_EQ(status.code, -4);
  EXPECT_FALSE(status.message.empty());
}

}  // namespace
}  // namespace ulv
