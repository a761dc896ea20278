#include "concealed_lenses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace slam_stabilizer {
namespace {

// A panorama of half-degree pixels.
constexpr int kCols = 720;
constexpr int kRows = 360;

// Whether the mask keeps the pixel at a point of the panorama.
bool Kept(const cv::Mat& mask, double across, double down) {
  const int x = std::min(kCols - 1, static_cast<int>(across * kCols));
  const int y = std::min(kRows - 1, static_cast<int>(down * kRows));
  return mask.at<uchar>(y, x) == 255;
}

// Degrees of longitude as a fraction across.
double Across(double degrees) { return degrees / 360.0; }

struct Probe {
  double across, down;
  bool kept;
};

struct Case {
  const char* what;
  double seconds;
  bool any;
  bool inPart;  // a mask of the whole part is given
  std::vector<Probe> probes;
};

class ConcealedLensesAt : public ::testing::TestWithParam<Case> {};

// Two lens files of a panorama, lens 0 along its left and right edges and
// lens 1 in its middle, and a file of every lens, 10 pictures a second.
TEST_P(ConcealedLensesAt, MaskOutTheConcealedLensesPartOnly) {
  const Case& c = GetParam();
  ConcealedLenses lenses({{{1.0, 1.1}, PanoPoint{0.0, 0.5}}, {{1.1, 2.0}, PanoPoint{0.5, 0.5}}, {{3.0}, {}}}, 10.0);
  const Concealment got = lenses.At(c.seconds, kCols, kRows);
  EXPECT_EQ(got.any, c.any) << c.what;
  ASSERT_EQ(!got.whole_part.empty(), c.inPart) << c.what;
  if (!c.inPart) return;
  ASSERT_EQ(got.whole_part.size(), cv::Size(kCols, kRows));
  for (const Probe& p : c.probes) EXPECT_EQ(Kept(got.whole_part, p.across, p.down), p.kept) << c.what << " " << p.across;
}

const double kMargin = kSeamMarginDegrees;

INSTANTIATE_TEST_SUITE_P(
    Cases, ConcealedLensesAt,
    ::testing::Values(
        Case{"a whole picture", 0.5, false, false, {}},
        Case{"between pictures listed", 1.5, false, false, {}},
        Case{"lens 0 concealed: the middle is left, short of the seam by its margin",
             1.0,
             true,
             true,
             {{0.5, 0.5, true},
              {0.0, 0.5, false},
              {Across(90), 0.5, false},
              {Across(90 + kMargin - 1), 0.5, false},
              {Across(90 + kMargin + 1), 0.5, true},
              {Across(270 - kMargin - 1), 0.5, true},
              {0.5, 0.01, false},
              {0.5, 0.99, false}}},
        Case{"lens 1 concealed: the edges are left",
             2.0,
             true,
             true,
             {{0.0, 0.5, true}, {0.999, 0.5, true}, {0.5, 0.5, false}, {Across(90 - kMargin - 1), 0.5, true}}},
        Case{"both lenses concealed conceal the whole picture", 1.1, true, false, {}},
        Case{"so does a file of every lens", 3.0, true, false, {}}));

TEST(OutsideLenses, FollowTheAxisOffTheEquator) {
  // An axis 36 degrees above the equator: the north pole lies 54 degrees
  // from it, the south pole 126 degrees.
  const cv::Mat mask = OutsideLenses({PanoPoint{0.5, 0.3}}, kCols, kRows);
  EXPECT_FALSE(Kept(mask, 0.0, 0.001));
  EXPECT_TRUE(Kept(mask, 0.0, 0.999));
  EXPECT_TRUE(Kept(mask, 0.0, 0.5));
  EXPECT_FALSE(Kept(mask, 0.5, 0.5));
}

}  // namespace
}  // namespace slam_stabilizer
