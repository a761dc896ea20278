/*
 * Tests the rotation builders, the normalized remap and the 2x2 maximum sampler. The remap is
 * compared pixel for pixel with a plain single-threaded loop defined here, across pixel types,
 * output sizes and thread counts. The other tests use small inputs whose results can be worked out
 * by hand.
 */
#include "lens_offset/rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace cvn {
namespace {

TEST(RotationTest, ElementaryRotations) {
  cv::Matx33f M = cv::Matx33f::eye();
  // The builders multiply into the matrix they are given, so each starts from the identity here. A
  // quarter turn about Z takes the x axis to the y axis.
  RotationMatrixZ(90, M);
  const cv::Matx33f expected(0, -1, 0, 1, 0, 0, 0, 0, 1);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(M.val[i], expected.val[i], 1e-6f);
  cv::Matx33f wrapped = cv::Matx33f::eye();
  RotationMatrixZ(450, wrapped);
  // 450 is a full turn past 90 and has to give exactly the same floats, with no rounding
  // allowance.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(M.val[i], wrapped.val[i]);

  // X then Y composes Rx * Ry.
  cv::Matx33f xy = cv::Matx33f::eye();
  // The second rotation is multiplied on the right, so a column vector is turned about Y first and
  // then about X. Swapping the calls gives another matrix.
  RotationMatrixX(30, xy);
  RotationMatrixY(40, xy);
  cv::Matx33f rx = cv::Matx33f::eye(), ry = cv::Matx33f::eye();
  RotationMatrixX(30, rx);
  RotationMatrixY(40, ry);
  const cv::Matx33f product = rx * ry;
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(xy.val[i], product.val[i], 1e-6f);
}

// min(v, last) with a NaN taking the bound, then max(., 0), truncated.
int Clamp(float v, int last) {
  // NaN needs its own test: v > last is false for it, and converting it to int is undefined.
  if (std::isnan(v) || v > last) return last;
  return v < 0 ? 0 : static_cast<int>(v);
}

// The loop the remap must agree with, written out plainly.
cv::Mat NaiveRemap(const cv::Mat& src, const cv::Mat& map, cv::Size size) {
  cv::Mat dst(size, src.type());
  // Map cells per output pixel. A 53-column map and a 106-column output give 0.5, so column 3
  // lands on 1.5 and reads cell 1; nothing is interpolated.
  const float sx = static_cast<float>(map.cols) / size.width;
  const float sy = static_cast<float>(map.rows) / size.height;
  for (int i = 0; i < size.height; ++i) {
    for (int j = 0; j < size.width; ++j) {
      const cv::Vec2f uv = map.at<cv::Vec2f>(Clamp(i * sy, map.rows - 1), Clamp(j * sx, map.cols - 1));
      // Map values are fractions of the last index, so 1 selects the last source column and 0 the
      // first.
      const int px = Clamp((src.cols - 1) * uv[0], src.cols - 1);
      const int py = Clamp((src.rows - 1) * uv[1], src.rows - 1);
      std::memcpy(dst.ptr(i, j), src.ptr(py, px), src.elemSize());
    }
  }
  return dst;
}

TEST(RotationTest, RemapNormalizedAgreesWithNaiveLoop) {
  cv::RNG rng(7);
  cv::Mat map(37, 53, CV_32FC2);
  // The range runs past 0 and 1 on both sides, so clamping is exercised at each edge.
  rng.fill(map, cv::RNG::UNIFORM, -0.2, 1.2);
  map.at<cv::Vec2f>(0, 0) = cv::Vec2f(1, 1);
  map.at<cv::Vec2f>(0, 1) = cv::Vec2f(std::nanf(""), 0);
  for (int type : {CV_8UC1, CV_8UC2, CV_8UC3, CV_16UC1, CV_16UC2, CV_16UC3}) {
    cv::Mat src(41, 67, type);
    rng.fill(src, cv::RNG::UNIFORM, 0, 60000);
    for (cv::Size size : {cv::Size(53, 37), cv::Size(106, 74), cv::Size(20, 10)}) {
      // The thread count must not change the result; zero and negative counts have to work too.
      for (int threads : {1, 3, 8, 0, -2}) {
        cv::Mat dst(size, type, cv::Scalar::all(0));
        ASSERT_TRUE(RemapNormalized(src, dst, map, threads));
        const cv::Mat expected = NaiveRemap(src, map, size);
        EXPECT_EQ(cv::norm(dst, expected, cv::NORM_INF), 0) << type << " " << threads;
      }
    }
  }
  cv::Mat src(4, 4, CV_8UC1, cv::Scalar(5));
  cv::Mat dst(2, 2, CV_8UC1, cv::Scalar(0));
  cv::Mat one(1, 1, CV_32FC2, cv::Scalar(1, 1));
  // A 1x1 map serves the whole output, and its (1, 1) picks the last source pixel. More threads
  // than rows are requested.
  ASSERT_TRUE(RemapNormalized(src, dst, one, 8));
  EXPECT_EQ(dst.at<uint8_t>(1, 1), 5);
}

TEST(RotationTest, RemapRefusesWhatItCannotCopy) {
  cv::Mat map(2, 2, CV_32FC2, cv::Scalar(0.5, 0.5));
  cv::Mat floatSrc(4, 4, CV_32FC1, cv::Scalar(1));
  cv::Mat dst(2, 2, CV_32FC1, cv::Scalar(7));
  EXPECT_FALSE(RemapNormalized(floatSrc, dst, map, 8));
  // A refusal must leave the destination as it was.
  EXPECT_EQ(dst.at<float>(0, 0), 7);
  cv::Mat src(4, 4, CV_8UC3, cv::Scalar::all(1));
  cv::Mat wrongType(2, 2, CV_8UC1, cv::Scalar(7));
  EXPECT_FALSE(RemapNormalized(src, wrongType, map, 8));
  cv::Mat empty;
  // The destination's size sets the output size, so an empty one is refused and not allocated.
  EXPECT_FALSE(RemapNormalized(src, empty, map, 8));
  cv::Mat out(2, 2, CV_8UC3);
  EXPECT_FALSE(RemapNormalized(src, out, cv::Mat(), 8));
}

TEST(RotationTest, SampleMax2x2) {
  cv::Mat mask = (cv::Mat_<uint8_t>(3, 3) << 1, 2, 3, 4, 5, 6, 7, 8, 9);
  uint8_t out = 0;
  SampleMax2x2(mask, {2, 2}, out);
  EXPECT_EQ(out, 9);
  SampleMax2x2(mask, {-3, -3}, out);
  // Both coordinates clamp to 0, and the block 1, 2, 4, 5 has the maximum 5.
  EXPECT_EQ(out, 5);
  SampleMax2x2(mask, {0.9f, 0}, out);
  // The coordinate is truncated, not rounded: 0.9 becomes column 0; column 1 would give 6.
  EXPECT_EQ(out, 5);
  SampleMax2x2(mask, {std::nanf(""), 0}, out);
  // A NaN x takes the last column, where only 3 and 6 remain in the first two rows.
  EXPECT_EQ(out, 6);
  SampleMax2x2(cv::Mat(), {0, 0}, out);
  // An empty mask writes 0 over the earlier 6.
  EXPECT_EQ(out, 0);
}

}  // namespace
}  // namespace cvn
