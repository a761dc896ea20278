/*
 * Runs the bilinear remaps on small images and checks which destination pixels they write and
 * which they leave alone. Most tests preset the destination to a constant, remap through an
 * identity or constant map, and compare whole regions. The unmasked functions share one table of
 * cases, while the masked ones have a test of their own because they treat zero coordinates
 * differently. The last tests cover a map smaller than the destination and empty images.
 */
#include "ColorAdjustment/remap_bilinear.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cvn::stitcher {
namespace {

// Coordinates are in source pixels, not normalised, so each point maps to itself.
cv::Mat identityMap(int rows, int cols) {
  cv::Mat map(rows, cols, CV_32FC2);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) map.at<cv::Vec2f>(y, x) = cv::Vec2f(x, y);
  }
  return map;
}

// Values lie from 1 up to but not including 200, so a preset of 250 cannot be mistaken for source
// data.
cv::Mat pattern(int rows, int cols, int type) {
  cv::Mat m(rows, cols, type);
  cv::randu(m, 1, 200);
  return m;
}

using Remap = std::function<void(const cv::Mat&, cv::Mat&, const cv::Mat&)>;

// The remap is held in a std::function so that differently named functions fit one table; the
// lambdas fix the last two arguments to 0.
struct RemapCase {
  const char* name;
  int type;
  Remap remap;
};

std::vector<RemapCase> unmaskedCases() {
  return {
      {"32FC1", CV_32FC1, [](auto& s, auto& d, auto& m) { remapBilinear32FC1(s, d, m, 0, 0); }},
      {"32FC2", CV_32FC2, [](auto& s, auto& d, auto& m) { remapBilinear32FC2(s, d, m, 0, 0); }},
      {"32FC3", CV_32FC3, [](auto& s, auto& d, auto& m) { remapBilinear32FC3(s, d, m, 0, 0); }},
      {"8UC1", CV_8UC1, [](auto& s, auto& d, auto& m) { remapBilinear8UC1(s, d, m, 0, 0); }},
      {"8UC3", CV_8UC3, [](auto& s, auto& d, auto& m) { remapBilinear8UC3(s, d, m, 0, 0); }},
  };
}

bool equalMats(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat diff;
  // countNonZero takes a single channel, so the channels are first laid out as extra columns. Both
  // images must have the same size and type.
  cv::absdiff(a.reshape(1), b.reshape(1), diff);
  return cv::countNonZero(diff) == 0;
}

TEST(RemapBilinear, IdentityMapCopiesAllButTheFirstRowAndColumn) {
  for (const RemapCase& c : unmaskedCases()) {
    const cv::Mat src = pattern(6, 9, c.type);
    cv::Mat dst(6, 9, c.type, cv::Scalar::all(250));
    c.remap(src, dst, identityMap(6, 9));
    // In the identity map row 0 has y = 0 and column 0 has x = 0. The unmasked remaps take either
    // zero as no source, so the copy begins at (1, 1) and the rest keeps 250.
    const cv::Rect inner(1, 1, 8, 5);
    EXPECT_TRUE(equalMats(dst(inner), src(inner))) << c.name;
    EXPECT_TRUE(equalMats(dst.row(0), cv::Mat(1, 9, c.type, cv::Scalar::all(250)))) << c.name;
    EXPECT_TRUE(equalMats(dst.col(0), cv::Mat(6, 1, c.type, cv::Scalar::all(250)))) << c.name;
  }
}

TEST(RemapBilinear, PointsWithoutSourceLeaveTheDestination) {
  for (const RemapCase& c : unmaskedCases()) {
    const cv::Mat src = pattern(5, 5, c.type);
    cv::Mat dst(5, 5, c.type, cv::Scalar::all(7));
    c.remap(src, dst, cv::Mat(5, 5, CV_32FC2, cv::Scalar(0, 0)));
    EXPECT_TRUE(equalMats(dst, cv::Mat(5, 5, c.type, cv::Scalar::all(7)))) << c.name;
    // One negative coordinate is enough to skip a point, though y = 2 is inside. The destination
    // still holds its 7s from the first remap.
    cv::Mat negative(5, 5, CV_32FC2, cv::Scalar(-1, 2));
    c.remap(src, dst, negative);
    EXPECT_TRUE(equalMats(dst, cv::Mat(5, 5, c.type, cv::Scalar::all(7)))) << c.name;
  }
}

TEST(RemapBilinear, MaskedRemapsFollowTheMask) {
  const cv::Mat src8 = pattern(4, 6, CV_8UC3);
  const cv::Mat src16 = pattern(4, 6, CV_16UC1);
  const cv::Mat map = identityMap(4, 6);
  cv::Mat dst8(4, 6, CV_8UC3, cv::Scalar::all(3));
  cv::Mat dst16(4, 6, CV_16UC1, cv::Scalar::all(3));
  // The all-zero mask runs first, because the same destinations must still hold their 3s when the
  // full mask is applied.
  const cv::Mat none = cv::Mat::zeros(4, 6, CV_8UC1);
  remapBilinearMasked8UC3(src8, dst8, map, none, 0, 0);
  remapBilinearMasked16UC1(src16, dst16, map, none, 0, 0);
  EXPECT_TRUE(equalMats(dst8, cv::Mat(4, 6, CV_8UC3, cv::Scalar::all(3))));
  EXPECT_TRUE(equalMats(dst16, cv::Mat(4, 6, CV_16UC1, cv::Scalar::all(3))));

  // A mask value of 1 is enough to select a pixel; it need not be 255.
  const cv::Mat all(4, 6, CV_8UC1, cv::Scalar(1));
  remapBilinearMasked8UC3(src8, dst8, map, all, 0, 0);
  remapBilinearMasked16UC1(src16, dst16, map, all, 0, 0);
  EXPECT_EQ(dst8.at<cv::Vec3b>(0, 0), cv::Vec3b(3, 3, 3)) << "(0, 0) marks no source";
  EXPECT_EQ(dst16.at<ushort>(0, 0), 3);
  cv::Mat expected8 = src8.clone(), expected16 = src16.clone();
  // Here a point is skipped when both coordinates are 0, so (0, 0) alone keeps its preset 3.
  expected8.at<cv::Vec3b>(0, 0) = cv::Vec3b(3, 3, 3);
  expected16.at<ushort>(0, 0) = 3;
  EXPECT_TRUE(equalMats(dst8, expected8)) << "row 0 and column 0 are copied too";
  EXPECT_TRUE(equalMats(dst16, expected16));
}

TEST(RemapBilinear, ASmallerMapIsResampledWithXWrapped) {
  // A 2 x 4 map for a 4 x 8 destination: column 7 reads the map at x = 3.5,
  // halfway between its last and first columns.
  cv::Mat map(2, 4, CV_32FC2);
  for (int y = 0; y < 2; ++y) {
    // Starting at 1 keeps zero coordinates, which would mean no source, out of the map.
    for (int x = 0; x < 4; ++x) map.at<cv::Vec2f>(y, x) = cv::Vec2f(1 + x, 1);
  }
  cv::Mat src(3, 8, CV_32FC1);
  for (int x = 0; x < 8; ++x) src.col(x).setTo(x * 10);
  cv::Mat dst = cv::Mat::zeros(4, 8, CV_32FC1);
  remapBilinear32FC1(src, dst, map, 0, 0);
  // Destination column 7 averages map values 4 and 1 to 2.5, and the source holds ten times its
  // column, hence 25. Column 3 reads the map at 1.5, between 2 and 3, and also gets 2.5.
  EXPECT_FLOAT_EQ(dst.at<float>(0, 7), 25.0f) << "map x halfway between 4 and 1";
  EXPECT_FLOAT_EQ(dst.at<float>(0, 2), 20.0f);
  EXPECT_FLOAT_EQ(dst.at<float>(0, 3), 25.0f);
}

TEST(RemapBilinear, EmptySourceOrDestinationDoesNothing) {
  cv::Mat dst(2, 2, CV_32FC1, cv::Scalar(5));
  remapBilinear32FC1(cv::Mat(), dst, identityMap(2, 2), 0, 0);
  EXPECT_FLOAT_EQ(dst.at<float>(1, 1), 5.0f);
  cv::Mat empty;
  // The destination is not allocated for the caller: an empty one stays empty.
  remapBilinear32FC1(cv::Mat(2, 2, CV_32FC1, cv::Scalar(1)), empty, identityMap(2, 2), 0, 0);
  EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace cvn::stitcher
