// The neighbour test of block grouping on small hand-made correlation
// surfaces: the prediction needs at least 0.8, the window peak more than 0.8.
#include <vector>

#include <gtest/gtest.h>

#include "DynamicStitcher/block_join.h"

namespace cvn::dynamic_stitcher {
namespace {

// A value planted in the surface: x is the column and y the row, the reverse of the order in which
// at() takes them.
struct Score {
  int x, y;
  float value;
};

// Peak and offset are compared only when joins is true, so the refusing cases leave them at 0 and
// {}.
struct JoinCase {
  const char* name;
  std::vector<Score> scores;  // on a 9 x 5 surface of 0.5
  int column, row;            // the prediction
  bool joins;
  float peak;
  cv::Point offset;
};

constexpr int kMargin = 4;

class BlockJoin : public ::testing::TestWithParam<JoinCase> {};

TEST_P(BlockJoin, ConfirmsOnlyAPeakAboveTheLimitNearThePrediction) {
  const JoinCase& c = GetParam();
  cv::Mat surface(5, 9, CV_32F, cv::Scalar(0.5));
  for (const Score& s : c.scores) surface.at<float>(s.y, s.x) = s.value;
  // Neither start value is expected by a joining case, so an output left unwritten fails the
  // comparisons below.
  float peak = -1;
  cv::Point offset(-99, -99);
  EXPECT_EQ(confirmsDisplacement(surface, c.column, c.row, kMargin, peak, offset), c.joins);
  if (!c.joins) return;
  EXPECT_FLOAT_EQ(peak, c.peak);
  EXPECT_EQ(offset, c.offset);
}

// 0.80000007f is the next float above 0.8f, so the first two cases pin the strict limit on the
// peak. With a margin of 4, column -4 is pulled to 0 and -5 is refused; row 8 is pulled to 4 and 9
// is refused. Offsets count from the pulled-in position, hence {0, 0} there.
INSTANTIATE_TEST_SUITE_P(
    Surfaces, BlockJoin,
    ::testing::Values(
        JoinCase{"PeakOfExactlyTheLimit", {{4, 2, 0.8f}}, 4, 2, false, 0, {}},
        JoinCase{"PeakJustAboveTheLimit", {{4, 2, 0.80000007f}}, 4, 2, true, 0.80000007f, {0, 0}},
        JoinCase{"LimitAtThePredictionHigherPeakBeside", {{4, 2, 0.8f}, {5, 1, 0.9f}}, 4, 2, true,
                 0.9f, {1, -1}},
        JoinCase{"PredictionBelowTheLimit", {{4, 2, 0.79f}, {5, 2, 0.95f}}, 4, 2, false, 0, {}},
        JoinCase{"PredictionAMarginLeftIsClamped", {{0, 2, 0.9f}}, -kMargin, 2, true, 0.9f,
                 {0, 0}},
        JoinCase{"PredictionFurtherLeftFails", {{0, 2, 0.9f}}, -kMargin - 1, 2, false, 0, {}},
        JoinCase{"PredictionAMarginBelowIsClamped", {{8, 4, 0.9f}}, 8, 4 + kMargin, true,
                 0.9f, {0, 0}},
        JoinCase{"PredictionFurtherBelowFails", {{8, 4, 0.9f}}, 8, 4 + kMargin + 1, false, 0, {}}),
    [](const ::testing::TestParamInfo<JoinCase>& info) { return info.param.name; });

TEST(BlockJoin, AnEmptySurfaceConfirmsNothing) {
  float peak = 0;
  cv::Point offset;
  EXPECT_FALSE(confirmsDisplacement(cv::Mat(), 0, 0, kMargin, peak, offset));
}

}  // namespace
}  // namespace cvn::dynamic_stitcher
