// The belt intensity equalisation and the alpha-pair check of the seamless
// blender, on belts of known brightness and on the belt geometry of a rig
// whose template blender offers two alpha pairs.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "SeamlessBlender/BlenderBase/seamless_blender_impl.h"
#include "SeamlessBlender/BlenderNV12/seamless_blender_nv12.h"
#include "dual_fisheye_scene.h"

namespace cvn::stitcher {
namespace {

using testing::backToBackRig;

// The mean is taken over the middle half of the sorted pixels: 10, 20, 30, 40 lose the lowest and
// highest quarter, which leaves (20 + 30) / 2 = 25. Input with nothing to count gives 0, not an
// error.
TEST(BeltIntensity, InterquartileMeanOfTheRectangles) {
  cv::Mat four = (cv::Mat_<uchar>(1, 4) << 10, 20, 30, 40);
  cv::Mat eight(2, 4, CV_8U, cv::Scalar(100));
  const struct {
    const char* what;
    cv::Mat image;
    std::vector<cv::Rect> rects;
    float mean;
  } cases[] = {
      {"four pixels: the middle two", four, {cv::Rect(0, 0, 4, 1)}, 25.0f},
      {"one value crossing both quartiles", eight, {cv::Rect(0, 0, 4, 2)}, 100.0f},
      {"a rectangle one pixel past the edge is skipped", four, {cv::Rect(1, 0, 4, 1)}, 0.0f},
      {"empty rectangles count nothing", four, {cv::Rect(), cv::Rect(0, 0, 4, 1)}, 25.0f},
      {"colour images have no mean", cv::Mat(2, 2, CV_8UC3, cv::Scalar::all(9)), {cv::Rect(0, 0, 2, 2)}, 0.0f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(SeamlessBlenderImpl::calcRectMeanVal(c.image, c.rects), c.mean) << c.what;
}

// The setters come before init. A failed init is recorded with EXPECT, since ASSERT needs a
// function returning void, so the caller still gets the blender and carries on with it.
std::shared_ptr<SeamlessBlenderNV12> initialised(int lensType, int seamMode) {
  auto b = std::make_shared<SeamlessBlenderNV12>();
  b->setOptFlowType(seamMode);
  b->setMapSize(400, 200);
  EXPECT_EQ(b->init(backToBackRig(200, lensType).offsetText()).code, 0);
  return b;
}

TEST(BeltIntensity, TheDarkerBeltIsBroughtToTheOther) {
  auto b = initialised(21, 4);
  std::vector<std::vector<cv::Rect>> grids;
  b->buildIntensityGrids(cv::Mat(), grids);
  ASSERT_EQ(grids.size(), 1620u);
  // Reduced row 0 stands for rows [sh - 4, sh) and [0, 4): the belt is closed.
  ASSERT_EQ(grids[0].size(), 2u);
  // Row 1616 is 1620 - 4, so the first rectangle wraps to the belt's other end. The second one
  // spans columns 15 to 74, the middle 60 of a half-width belt of 90.
  EXPECT_EQ(grids[0][0].y, 1616);
  EXPECT_EQ(grids[0][1], cv::Rect(15, 0, 60, 4));

  cv::Mat texture(3240, 180, CV_8U);
  // Values of at least 60 leave room for the subtraction of 20 below; saturation at 0 would make
  // the offset uneven.
  cv::randu(texture, 60, 160);
  cv::GaussianBlur(texture, texture, cv::Size(5, 5), 1.0);
  for (int darker : {0, 1}) {
    // The clones are needed because copying a cv::Mat shares its pixels; darkening one belt would
    // otherwise darken the other and the texture as well.
    cv::Mat belts[2] = {texture.clone(), texture.clone()};
    belts[darker] -= cv::Scalar(20);
    b->adjustIntensityOfInputImage(belts[0], belts[1], grids);
    const double difference = cv::mean(belts[0])[0] - cv::mean(belts[1])[0];
    EXPECT_NEAR(difference, 0.0, 1.0) << "lens " << darker << " darker";
    EXPECT_NEAR(cv::mean(belts[1 - darker])[0], cv::mean(texture)[0], 1e-9) << "the brighter belt is kept";
  }
  // Grids built for another belt height only log.
  cv::Mat low = texture.rowRange(0, 1000).clone(), other = low.clone();
  // These belts have 1000 rows while the grids were made for 3240. The call must leave the first
  // belt exactly as it was.
  b->adjustIntensityOfInputImage(low, other, grids);
  EXPECT_EQ(cv::norm(low, texture.rowRange(0, 1000), cv::NORM_INF), 0.0);
}

TEST(AlphaPairCheck, LimitsFromTheBeltAngles) {
  auto b = initialised(33, 4);
  ASSERT_TRUE(b->useAlphaIndex_) << "lens type 33 has two alpha pairs";
  EXPECT_EQ(b->alphaCheckRowBegin_, 2098);
  EXPECT_EQ(b->alphaCheckRowEnd_, 2697);  // rows 2098 to 2696
  EXPECT_EQ(b->alphaCheckLimitA_, 126);
  EXPECT_EQ(b->alphaCheckLimitB_, 54);
  ASSERT_GE(b->alphaCheckColumn_, 0);
  EXPECT_EQ(b->alphaCheckColumnFromRight_, 180 - b->alphaCheckColumn_);
  ASSERT_GT(b->alphaCheckScale_, 0.0f);
  // The names cross over: limitB bounds lens 1's flow and comes from alphaCheckLimitA_, limitA
  // bounds lens 0's. With column c and scale s they are (126 - c) / s and (54 - (180 - c)) / s =
  // (c - 126) / s, so one is the negative of the other.
  const float limitB = static_cast<float>(b->alphaCheckLimitA_ - b->alphaCheckColumn_) / b->alphaCheckScale_;
  const float limitA = static_cast<float>(b->alphaCheckLimitB_ - b->alphaCheckColumnFromRight_) / b->alphaCheckScale_;
  // Both flow fields are rebuilt at their limits each time, so a single pixel in the tested column
  // and row decides the result and nothing stays from the previous case.
  auto flows = [&](float f0, float f1, int row) {
    b->flows_[0] = cv::Mat(3240, 180, CV_32FC2, cv::Scalar(limitA, 0));
    b->flows_[1] = cv::Mat(3240, 180, CV_32FC2, cv::Scalar(limitB, 0));
    b->flows_[0].at<cv::Vec2f>(row, b->alphaCheckColumnFromRight_)[0] = f0;
    b->flows_[1].at<cv::Vec2f>(row, b->alphaCheckColumn_)[0] = f1;
  };
  // The comparison is strict: a flow on its limit keeps the first pair. One row with lens 1 above
  // limitB, or lens 0 below limitA, is enough to switch.
  const struct {
    const char* what;
    float f0, f1;
    int row;
    bool second;
  } cases[] = {
      {"both flows on their limits", limitA, limitB, 2400, false},
      {"lens 1's flow past its limit", limitA, limitB + 1, 2400, true},
      {"lens 0's flow short of its limit", limitA - 1, limitB, 2098, true},
      {"past the limit on the last row under test", limitA, limitB + 1, 2696, true},
      {"past the limit outside the rows under test", limitA, limitB + 1, 2697, false},
  };
  for (const auto& c : cases) {
    flows(c.f0, c.f1, c.row);
    EXPECT_EQ(b->checkAlphaIndex(), c.second) << c.what;
  }
  // Without the preparation (another lens type) the check never switches.
  auto plain = initialised(21, 4);
  EXPECT_FALSE(plain->checkAlphaIndex());
}

}  // namespace
}  // namespace cvn::stitcher
