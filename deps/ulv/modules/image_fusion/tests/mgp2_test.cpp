#include "image_fusion/mgp2.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace ulv {
namespace {

cv::Mat strip(int w, int h, unsigned seed) {
  cv::Mat noise(h, w, CV_8UC3);
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::UNIFORM, 40, 200);
  cv::GaussianBlur(noise, noise, cv::Size(0, 0), 2.0);
  return noise;
}

TEST(MGP2, DefaultGeometry) {
  MGP2 solver(false);
  solver.Setup(212, 100, 6.0f);
  EXPECT_EQ(solver.bandRect(), cv::Rect(0, 40, 212, 20));
  EXPECT_EQ(solver.seamRect(), cv::Rect(0, 8, 212, 4));
  EXPECT_EQ(solver.variableCount(), 212 * 12 * 2);
}

TEST(MGP2, IdenticalInputsStayUnchanged) {
  MGP2 solver(false);
  solver.Setup(212, 100, 6.0f);
  const cv::Mat a = strip(212, 100, 1);
  cv::Mat d0, d1;
  solver.Run(a, a, d0, d1, cv::Mat());
  EXPECT_EQ(cv::norm(d0, a, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(d1, a, cv::NORM_INF), 0.0);
}

// A constant offset between the strips: after the solve they agree on the seam.
TEST(MGP2, ConstantDifferenceIsSharedOut) {
  MGP2 solver(false);
  solver.Setup(212, 100, 6.0f);
  const cv::Mat a = strip(212, 100, 2);
  const cv::Mat b = a + cv::Scalar::all(24);
  cv::Mat d0, d1;
  solver.Run(a, b, d0, d1, cv::Mat());
  const cv::Rect seam(0, 48, 212, 4);
  const double before = cv::norm(cv::mean(a(seam)) - cv::mean(b(seam)));
  const double after = cv::norm(cv::mean(d0(seam)) - cv::mean(d1(seam)));
  EXPECT_GT(before, 40.0);
  EXPECT_LT(after, 2.0);
  // Each side moves by about half the difference.
  EXPECT_NEAR(cv::mean(d0(seam))[1] - cv::mean(a(seam))[1], 12.0, 3.0);
}

TEST(MGP2, SpreadSetsIterationsAndMargin) {
  struct Case {
    int offset, iterations, margin;
  } cases[] = {{10, 5, 20}, {60, 13, 60}};
  for (const Case& c : cases) {
    MGP2 solver(false);
    solver.Setup(212, 100, 6.0f);
    const cv::Mat a = strip(212, 100, 3);
    cv::Mat b;
    a.convertTo(b, -1, 1.0, -c.offset);
    cv::Mat d0, d1;
    solver.Run(a, b, d0, d1, cv::Mat());
    EXPECT_EQ(solver.iterations(), c.iterations) << c.offset;
    EXPECT_EQ(solver.margin(), c.margin) << c.offset;
  }
}

// No seam pixel passes the similarity test: the last frame's correction stays
// in force instead of statistics from an empty list.
TEST(MGP2, NoSimilarSeamPixelKeepsThePreviousCorrection) {
  MGP2 solver(false);
  solver.Setup(212, 100, 6.0f);
  const cv::Mat a = strip(212, 100, 4);
  const cv::Mat b = a + cv::Scalar::all(30);
  cv::Mat first0, first1;
  solver.Run(a, b, first0, first1, cv::Mat());
  cv::Mat d0, d1;
  const cv::Mat everything(4, 212, CV_8U, cv::Scalar(255));
  ASSERT_NO_THROW(solver.Run(a, b, d0, d1, everything));
  EXPECT_TRUE(solver.classMask().empty());
  EXPECT_LE(cv::norm(d0, first0, cv::NORM_INF), 1.0);
  EXPECT_LE(cv::norm(d1, first1, cv::NORM_INF), 1.0);
}

TEST(MGP2, NonColourInputIsCopied) {
  MGP2 solver(false);
  solver.Setup(212, 100, 6.0f);
  const cv::Mat gray(100, 212, CV_8UC1, cv::Scalar(9));
  cv::Mat d0, d1;
  solver.Run(gray, gray, d0, d1, cv::Mat());
  EXPECT_EQ(cv::norm(d0, gray, cv::NORM_INF), 0.0);
}

TEST(MGP2, ShiftWithZeroOffsetsKeepsEveryPixel) {
  const float zero[3] = {0, 0, 0};
  for (int v = 0; v < 256; v += 5) {
    uint8_t px[3] = {static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v / 2)};
    const uint8_t before[3] = {px[0], px[1], px[2]};
    MGP2::Shift(px, zero);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[k], before[k], 1) << v;
  }
}

}  // namespace
}  // namespace ulv

namespace ulv {
namespace {

TEST(MGP2Mesh, SamplePatternOfTheDefaultBand) {
  MGP2 solver(true);
  solver.Setup(212, 100, 6.0f);
  // Layer 0 on band rows 0 .. 11, layer 1 on rows 8 .. 19; dense next to the seam.
  const cv::Mat& top = solver.layerMask(0);
  const cv::Mat& bottom = solver.layerMask(1);
  EXPECT_EQ(cv::countNonZero(top.row(11)), 212);
  EXPECT_EQ(cv::countNonZero(top.row(8)), 212);
  EXPECT_EQ(cv::countNonZero(top.row(7)), 106);       // k = 4: step 2, offset 0
  EXPECT_EQ(top.at<uint8_t>(4, 2), 255);               // k = 7: step 5, offset 2
  EXPECT_EQ(top.at<uint8_t>(4, 3), 0);
  EXPECT_EQ(cv::countNonZero(top.rowRange(12, 20)), 0);
  EXPECT_EQ(cv::countNonZero(bottom.rowRange(0, 8)), 0);
  EXPECT_EQ(cv::countNonZero(bottom.row(19)), 212);
}

TEST(MGP2Mesh, TriangleWeightsOnVerticesEdgesAndInside) {
  const cv::Point2f a(0, 0), b(4, 0), c(0, 4);
  cv::Vec3f w;
  EXPECT_FALSE(MGP2::TriangleWeights(a, b, c, a, w));
  ASSERT_TRUE(MGP2::TriangleWeights(a, b, c, {1, 0}, w));
  EXPECT_NEAR(w[0], 0.75f, 1e-5);
  EXPECT_NEAR(w[1], 0.25f, 1e-5);
  ASSERT_TRUE(MGP2::TriangleWeights(a, b, c, {1, 1}, w));
  EXPECT_NEAR(w[0] + w[1] + w[2], 1.0f, 1e-5);
  EXPECT_GT(w[0], w[1]);
  EXPECT_FALSE(MGP2::TriangleWeights(a, b, c, {4, 4}, w));
}

TEST(MGP2Mesh, ConstantDifferenceIsSharedOut) {
  MGP2 solver(true);
  solver.Setup(212, 100, 6.0f);
  const cv::Mat a = strip(212, 100, 5);
  const cv::Mat b = a + cv::Scalar::all(24);
  cv::Mat d0, d1;
  solver.Run(a, b, d0, d1, cv::Mat());
  const cv::Rect seam(0, 48, 212, 4);
  EXPECT_LT(cv::norm(cv::mean(d0(seam)) - cv::mean(d1(seam))), 4.0);
  cv::Mat same0, same1;
  MGP2 identical(true);
  identical.Setup(212, 100, 6.0f);
  identical.Run(a, a, same0, same1, cv::Mat());
  EXPECT_LE(cv::norm(same0, a, cv::NORM_INF), 1.0);
}

}  // namespace
}  // namespace ulv

namespace {

// The triangle (0, 0), (4, 0), (0, 4) rasterised into a 3 x 3 rectangle:
// the box is clamped to the rectangle, the vertex pixel gets nothing, edge
// pixels share between the edge's two vertices, and a box outside the
// rectangle yields nothing.
TEST(MGP2Mesh, RasterizeTriangleClampsAndWeighs) {
  const cv::Vec6f triangle(0.0f, 0.0f, 4.0f, 0.0f, 0.0f, 4.0f);
  const auto pixels = ulv::MGP2::RasterizeTriangle(triangle, cv::Rect(0, 0, 3, 3));
  ASSERT_EQ(pixels.size(), 8u);
  EXPECT_EQ(pixels.front().position, cv::Point(1, 0));  // row by row, (0, 0) left out
  EXPECT_EQ(pixels.back().position, cv::Point(2, 2));
  for (const auto& p : pixels) {
    EXPECT_LE(p.position.x, 2);
    EXPECT_NEAR(p.weights[0] + p.weights[1] + p.weights[2], 1.0f, 1e-4f);
  }
  EXPECT_TRUE(ulv::MGP2::RasterizeTriangle(triangle, cv::Rect(10, 10, 2, 2)).empty());
  // Edge pixels: (2, 0) lies halfway along a0-a1.
  EXPECT_EQ(pixels[1].position, cv::Point(2, 0));
  EXPECT_NEAR(pixels[1].weights[0], 0.5f, 1e-5f);
  EXPECT_NEAR(pixels[1].weights[1], 0.5f, 1e-5f);
  EXPECT_NEAR(pixels.back().weights[0], 0.0f, 1e-6f);  // (2, 2) on a1-a2
  EXPECT_NEAR(pixels.back().weights[1], 0.5f, 1e-5f);
}

}  // namespace
