/*
 * Checks the rotations and pixel masks of a lens record that is parsed from an offset text and, in
 * places, edited field by field. Rotations are compared as matrices through one helper, because
 * different angle triples can describe the same turn. Masks are probed at single pixels around the
 * circle edge, and a record that cannot be drawn has to give an empty matrix.
 */
#include <gtest/gtest.h>

#include "lens_offset/lens_offset.h"
#include "offset_texts.h"

namespace cvn {
namespace {

// A failed ASSERT leaves this helper but not the calling test; it still prevents element reads
// from a matrix of another size. A tolerance of 0 demands exact equality.
void ExpectNear(const cv::Mat& a, const cv::Matx33f& b, float tolerance) {
  ASSERT_EQ(a.rows, 3);
  ASSERT_EQ(a.cols, 3);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a.at<float>(r, c), b(r, c), tolerance) << r << "," << c;
  }
}

TEST(LensRotationTest, RelativeRotation) {
  LensOffset o;
  o.Parse(testing::kLegacy2);
  cv::Mat R;
  o.GetRelativeRotation(R, 0);
  ExpectNear(R, cv::Matx33f::eye(), 0);
  o.GetRelativeRotation(R, 1);
  ExpectNear(R, cv::Matx33f(-1, 0, 0, 0, -1, 0, 0, 0, 1), 1e-6f);
}

TEST(LensRotationTest, RotateAllKeepsEachLensRotation) {
  LensOffset o;
  o.Parse(LensOffset::DefaultOffset(41, 2));
  o.rotY[1] = 120.0f;  // outside [-90, 90): comes back as another triple
  LensOffset before = o;
  o.RotateAll(0, 0, 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_GE(o.rotY[i] + 90.0f, -1e-4f);
    EXPECT_LT(o.rotY[i] + 90.0f, 180.0f + 1e-4f);
  }
  std::vector<cv::Mat> a, b;
  before.GetRelativeRotations(a);
  o.GetRelativeRotations(b);
  for (int i = 0; i < 2; ++i) ExpectNear(b[i], cv::Matx33f(a[i]), 1e-4f);
}

TEST(LensRotationTest, CoverageAndLensMasks) {
  LensOffset o;
  o.Parse(testing::kLegacy2);
  cv::Mat mask;
  o.MakeCoverageMask(mask);
  ASSERT_EQ(mask.rows, 3040);
  ASSERT_EQ(mask.cols, 6080);
  EXPECT_EQ(mask.at<uint8_t>(1520, 1520), 1);
  EXPECT_EQ(mask.at<uint8_t>(1520, 4560), 1);
  EXPECT_EQ(mask.at<uint8_t>(0, 0), 0);
  EXPECT_EQ(mask.at<uint8_t>(3039, 6079), 0);
  // Exactly at the radius stays 0.
  EXPECT_EQ(mask.at<uint8_t>(1520, 1520 + 1480), 0);
  EXPECT_EQ(mask.at<uint8_t>(1520, 1520 + 1479), 1);

  const std::vector<LensOffset> parts = o.SplitByLens();
  // The split record's circle ends between 1035 and 1037 pixels from the centre, although the same
  // lens reached 1479 in the two-lens mask.
  parts[0].MakeCoverageMask(mask);
  ASSERT_EQ(mask.cols, 3040);
  EXPECT_EQ(mask.at<uint8_t>(1520, 1520 + 1035), 1);
  EXPECT_EQ(mask.at<uint8_t>(1520, 1520 + 1037), 0);

  // The mask still holds the 3040-wide result, so the call has to resize it before column 4560 can
  // be read.
  o.MakeLensMask(mask, 1);
  EXPECT_EQ(mask.at<uint8_t>(1520, 1520), 0);
  EXPECT_EQ(mask.at<uint8_t>(1520, 4560), 1);
  EXPECT_EQ(cv::countNonZero(mask) > 0, true);
}

TEST(LensRotationTest, MasksOfUnusableRecordsAreEmpty) {
  LensOffset none;
  // Filled beforehand, so that an empty result proves the call released the old matrix instead of
  // leaving it.
  cv::Mat mask(4, 4, CV_8UC1, cv::Scalar(9));
  none.MakeCoverageMask(mask);
  EXPECT_TRUE(mask.empty());
  LensOffset o;
  o.Parse(testing::kLegacy2);
  o.MakeLensMask(mask, 2);
  EXPECT_TRUE(mask.empty());
  o.widths[0] = 0;
  o.MakeCoverageMask(mask);
  EXPECT_TRUE(mask.empty());
  // A frame set through the record past what any camera records is not drawn.
  for (int side : {70000, 2147483647}) {
    // 70000 x 70000 is 4,900,000,000 pixels, more than a 32-bit int can count.
    o.SetImageSizes({side, side}, {side, side});
    o.MakeCoverageMask(mask);
    EXPECT_TRUE(mask.empty()) << side;
    o.MakeLensMask(mask, 0);
    EXPECT_TRUE(mask.empty()) << side;
  }
}

}  // namespace
}  // namespace cvn
