#include "image_fusion/image_fusion2.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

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

namespace ulv {
namespace {

// An odd row count leaves one gain row below the seam band unwritten by the
// band step; it is set neutral each frame rather than read stale: a frame of
// identical images after a mismatched one gives neutral maps.
TEST(ImageFusionMGPCpu, OddHeightLeavesNoStaleGainRow) {
  for (int height : {100, 101}) {
    ImageFusion2 engine(1, ImageFusion2::ALGO_MGP);
    ASSERT_EQ(engine.Init(2 * height, height).code, 0);
    cv::Mat a(height, 2 * height, CV_8UC3);
    cv::randu(a, 60, 160);
    cv::GaussianBlur(a, a, cv::Size(0, 0), 2.0);
    cv::Mat r1(height, 2 * height, CV_32FC3), r2 = r1.clone();
    cv::Mat brighter = a + cv::Scalar::all(40), first = a.clone();
    ASSERT_EQ(engine.GetRatioMapFast(first, brighter, r1, r2, cv::Mat()).code, 0);
    double lo, hi;
    cv::minMaxLoc(r2.reshape(1), &lo, &hi);
    EXPECT_LT(lo, 0.95) << height;  // the first frame corrects
    cv::Mat same1 = a.clone(), same2 = a.clone();
    ASSERT_EQ(engine.GetRatioMapFast(same1, same2, r1, r2, cv::Mat()).code, 0);
    // The same frame through a fresh engine: nothing of the first frame remains.
    ImageFusion2 fresh(1, ImageFusion2::ALGO_MGP);
    ASSERT_EQ(fresh.Init(2 * height, height).code, 0);
    cv::Mat f1 = r1.clone(), f2 = r2.clone(), fresh1 = a.clone(), fresh2 = a.clone();
    ASSERT_EQ(fresh.GetRatioMapFast(fresh1, fresh2, f1, f2, cv::Mat()).code, 0);
    EXPECT_LT(cv::norm(r1, f1, cv::NORM_INF), 1e-5) << height;
    EXPECT_LT(cv::norm(r2, f2, cv::NORM_INF), 1e-5) << height;
  }
}

}  // namespace
}  // namespace ulv
