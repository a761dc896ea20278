#include "image_fusion/image_fusion2.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace ulv {
namespace {

TEST(ImageFusion2, TheCpuAlgorithmsHaveImplementations) {
#ifdef ULV_IMAGE_FUSION_WITH_CUDA
  const bool cudaBuilt = true;  // the MLP fusion on CUDA, whatever the algorithm
#else
  const bool cudaBuilt = false;
#endif
  struct Case {
    int computeType, algorithm;
    bool built;
  } cases[] = {{1, 1, true}, {1, 0, true}, {1, 2, true}, {1, 3, true}, {5, 1, cudaBuilt}, {2, 1, false}};
  for (const Case& c : cases) {
    ImageFusion2 engine(c.computeType, c.algorithm);
    EXPECT_EQ(engine.HasImplementation(), c.built) << c.computeType << " " << c.algorithm;
    if (!c.built) EXPECT_EQ(engine.Init(200, 100).code, -11);
  }
  EXPECT_STREQ(AlgoText(3), "unknown");
  EXPECT_STREQ(AlgoText(1), "mgp");
}

// Panoramas of any aspect, the sphere maps a stitcher hands over (801 x 401)
// among them: identical images give neutral maps, a brighter second image is
// darkened and the first brightened.
TEST(ImageFusion2, MgpFusesPanoramasOfAnyAspect) {
  for (const cv::Size size : {cv::Size(200, 100), cv::Size(801, 401), cv::Size(300, 100), cv::Size(150, 100)}) {
    SCOPED_TRACE(cv::format("%dx%d", size.width, size.height));
    ImageFusion2 engine(1, ImageFusion2::ALGO_MGP);
    ASSERT_EQ(engine.Init(size.width, size.height).code, 0);
    cv::Mat a(size, CV_8UC3);
    cv::randu(a, 60, 180);
    cv::GaussianBlur(a, a, cv::Size(0, 0), 2.0);
    cv::Mat r1(size, CV_32FC3), r2(size, CV_32FC3);
    cv::Mat same1 = a.clone(), same2 = a.clone();
    ASSERT_EQ(engine.GetRatioMapFast(same1, same2, r1, r2, cv::Mat()).code, 0);
    ASSERT_EQ(r1.size(), size);
    EXPECT_LT(cv::norm(r1, cv::Mat(size, CV_32FC3, cv::Scalar::all(1.0)), cv::NORM_INF), 0.01);
    EXPECT_LT(cv::norm(r2, cv::Mat(size, CV_32FC3, cv::Scalar::all(1.0)), cv::NORM_INF), 0.01);

    ImageFusion2 fresh(1, ImageFusion2::ALGO_MGP);
    ASSERT_EQ(fresh.Init(size.width, size.height).code, 0);
    cv::Mat darker = a.clone(), brighter = a + cv::Scalar::all(30);
    ASSERT_EQ(fresh.GetRatioMapFast(darker, brighter, r1, r2, cv::Mat()).code, 0);
    double lo, hi;
    cv::minMaxLoc(r1.reshape(1), &lo, &hi);
    EXPECT_GT(hi, 1.03);
    cv::minMaxLoc(r2.reshape(1), &lo, &hi);
    EXPECT_LT(lo, 0.97);
  }
}

// Exceptions inside the algorithm come back as code -4 with their text.
// Band ratios outside (0, 1] are refused: the band would leave the region
// or hold no row. The maps are then those of the ratio before.
TEST(ImageFusion2, MgpKeepsItsBandRatioForOnesWithoutABand) {
  const cv::Size size(200, 100);
  cv::Mat a(size, CV_8UC3), b;
  cv::randu(a, 60, 180);
  cv::GaussianBlur(a, a, cv::Size(0, 0), 2.0);
  a.convertTo(b, -1, 1.0, 25.0);
  const auto maps = [&](double ratio, bool set) {
    ImageFusion2 engine(1, ImageFusion2::ALGO_MGP);
    if (set) engine.SetBandRatio(ratio);
    EXPECT_EQ(engine.Init(size.width, size.height).code, 0);
    cv::Mat r1(size, CV_32FC3), r2(size, CV_32FC3);
    EXPECT_EQ(engine.GetRatioMap(a, b, r1, r2).code, 0);
    return r1;
  };
  const cv::Mat expected = maps(0.2, false);
  for (const double ratio : {std::nan(""), 0.0, -0.5, 1.5, std::numeric_limits<double>::infinity()}) {
    const cv::Mat r1 = maps(ratio, true);
    EXPECT_TRUE(cv::checkRange(r1)) << ratio;
    EXPECT_EQ(cv::norm(r1, expected, cv::NORM_INF), 0.0) << ratio;
  }
  EXPECT_GT(cv::norm(maps(0.5, true), expected, cv::NORM_INF), 0.0) << "a valid ratio is taken";
}

TEST(ImageFusion2, ExceptionsBecomeStatus) {
  ImageFusion2 engine(1, ImageFusion2::ALGO_MGP);
  ASSERT_EQ(engine.Init(200, 100).code, 0);
  const cv::Mat image(100, 200, CV_8UC3, cv::Scalar::all(90));
  cv::Mat r1(100, 200, CV_32FC3), r2(100, 200, CV_32FC3);
  // A seam mask of another size than the seam rows makes OpenCV throw.
  const aError status = engine.GetRatioMapFast(image, image, r1, r2, cv::Mat(7, 3, CV_8UC1, cv::Scalar(1)));
  EXPECT_EQ(status.code, -4);
  EXPECT_FALSE(status.message.empty());
}

// Images and ratio maps of other sizes or types than Init's are refused
// before the maps of Init are read through them; so is a band too narrow for
// the seam rows.
TEST(ImageFusion2, MgpRefusesWhatItsMapsCannotRead) {
  const cv::Mat image(100, 200, CV_8UC3, cv::Scalar::all(90));
  const cv::Mat small(10, 20, CV_8UC3, cv::Scalar::all(1));
  const cv::Mat grey(100, 200, CV_8UC1, cv::Scalar(1));
  const cv::Mat ratio(100, 200, CV_32FC3), smallRatio(50, 200, CV_32FC3), greyRatio(100, 200, CV_32FC1);
  const struct {
    const char* what;
    cv::Mat a, b, r;
    int fast, full;
  } cases[] = {
      {"images of the Init size", image, image, ratio, 0, 0},
      {"smaller images", small, small, ratio, -10, -10},
      {"one grey image", image, grey, ratio, -10, -10},
      {"a smaller ratio map", image, image, smallRatio, -10, 0},
      {"a one-channel ratio map", image, image, greyRatio, -10, 0},
  };
  for (const auto& c : cases) {
    ImageFusion2 engine(1, ImageFusion2::ALGO_MGP);
    ASSERT_EQ(engine.Init(200, 100).code, 0);
    cv::Mat r1 = c.r.clone(), r2 = c.r.clone();
    EXPECT_EQ(engine.GetRatioMapFast(c.a, c.b, r1, r2, cv::Mat()).code, c.fast) << c.what;
    EXPECT_EQ(engine.GetRatioMap(c.a, c.b, r1, r2).code, c.full) << c.what;
  }
  ImageFusion2 narrow(1, ImageFusion2::ALGO_MGP);
  narrow.SetBandRatio(0.01);
  EXPECT_EQ(narrow.Init(200, 100).code, -10) << "a band of two rows";
  ImageFusion2 odd(1, ImageFusion2::ALGO_MGP);
  odd.SetBandRatio(1e-20);
  EXPECT_EQ(odd.Init(24, 23).code, -10) << "margins rounded past the middle of an odd height";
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
