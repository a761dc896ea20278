/*
 * Checks the bilinear samplers for float and byte images against hand-computed values. A ramp
 * image makes each float result readable as a position, and a table of cases drives every listed
 * sampler twice, by name and through its slot in samplerTable. Further tests cover the conversion
 * to bytes, several channels in a view of a larger image, and images of one or no pixel. Outputs
 * are preset before each call, so a sampler that writes too little or too much shows up.
 */
#include "ColorAdjustment/bilinear_sample.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cvn::stitcher {
namespace {

using FloatSampler = void (*)(const cv::Mat&, const cv::Vec2f&, cv::Vec<float, 1>&, int);
using ByteSampler = void (*)(const cv::Mat&, const cv::Vec2f&, cv::Vec<uchar, 1>&, int);

// 11 rows by 8 columns, value c + 100 r: every weighted mix reads back exactly.
cv::Mat ramp() {
  // Bilinear mixing is linear along each axis, so at column 2.5 and row 3.5 the result is 2.5 +
  // 350 = 352.5. The corners read 0, 7, 1000 and 1007.
  cv::Mat m(11, 8, CV_32FC1);
  for (int r = 0; r < m.rows; ++r) {
    for (int c = 0; c < m.cols; ++c) m.at<float>(r, c) = static_cast<float>(c + 100 * r);
  }
  return m;
}

// One position and its expected value; variant is the index of the same sampler in samplerTable,
// so the two must be kept in step. Variants 4 to 7 take normalised positions and repeat the clamp
// and wrap choices of 0 to 3.
struct FloatCase {
  const char* what;
  FloatSampler sampler;
  int variant;
  cv::Vec2f point;
  float expected;
};

const float kNan = std::numeric_limits<float>::quiet_NaN();

// Positions as both sampler texts place them (the stitching library's and the
// seamless blender's), each run through the named function and through the
// table entry of its variant.
const std::vector<FloatCase> kFloatCases = {
    {"clamped far above-left reads the top-left pixel", bilinearSample32FC1Pixel, 0, {-5, -5}, 0},
    {"clamped far below-right reads the bottom-right pixel", bilinearSample32FC1Pixel, 0, {11, 14}, 1007},
    {"clamped interior mixes four pixels", bilinearSample32FC1Pixel, 0, {2.5f, 3.5f}, 352.5f},
    {"clamped x that is not a number becomes the last column", bilinearSample32FC1Pixel, 0, {kNan, 0}, 7},
    {"y wrapped below row 0 mixes the last and first rows", bilinearSample32FC1WrapY, 1, {0, -0.5f}, 500},
    {"y wrapped keeps x clamped", bilinearSample32FC1WrapY, 1, {9, 11}, 7},
    {"x wrapped at -0.25 weighs column 7 by a quarter", bilinearSample32FC1WrapX, 2, {-0.25f, 0}, 1.75f},
    {"x wrapped at 8.5 mixes columns 0 and 1", bilinearSample32FC1WrapX, 2, {8.5f, 0}, 0.5f},
    {"x wrapped at -8 reads column 0", bilinearSample32FC1WrapX, 2, {-8, 0}, 0},
    {"x wrapped at W - 0.5 mixes the last and first columns", bilinearSample32FC1WrapX, 2, {7.5f, 0}, 3.5f},
    {"x wrapped at a tiny negative value reads column 0", bilinearSample32FC1WrapX, 2, {-1e-9f, 0}, 0},
    {"x wrapped that is not a number reads column 0", bilinearSample32FC1WrapX, 2, {kNan, 1}, 100},
    {"both wrapped mix the four corners", bilinearSample32FC1WrapXY, 3, {-0.5f, -0.5f}, 503.5f},
    {"normalised clamped (1, 1) reads the bottom-right pixel", bilinearSample32FC1, 4, {1, 1}, 1007},
    {"normalised clamped scales by the size", bilinearSample32FC1, 4, {0.5f, 0}, 4},
    {"normalised y wrapped (1, 0.5) reads row 5 of the last column", bilinearSample32FC1NormWrapY, 5, {1, 0.5f}, 507},
    {"normalised x wrapped scales by the size minus one", bilinearSample32FC1NormWrapX, 6, {0.5f, 0}, 3.5f},
    {"normalised x wrapped at u = 1 reads the last column", bilinearSample32FC1NormWrapX, 6, {1, 0}, 7},
    {"normalised both wrapped (1, 1) reads the bottom-right pixel", bilinearSample32FC1NormWrapXY, 7, {1, 1}, 1007},
};

TEST(BilinearSample, FloatFamilyFollowsTheVariantRules) {
  const cv::Mat src = ramp();
  const auto table = samplerTable<float, 1>();
  for (const FloatCase& c : kFloatCases) {
    // No case expects -1, so a sampler that returns without writing fails here.
    cv::Vec<float, 1> named(-1), tabled(-1);
    c.sampler(src, c.point, named, 1);
    table[c.variant](src, c.point, tabled, 1);
    EXPECT_FLOAT_EQ(named[0], c.expected) << c.what;
    EXPECT_FLOAT_EQ(tabled[0], c.expected) << c.what;
  }
}

// A one-row byte image with its sample; row owns the pixels that the test later wraps in a
// cv::Mat.
struct ByteCase {
  const char* what;
  ByteSampler sampler;
  std::vector<uchar> row;
  cv::Vec2f point;
  int expected;
};

// The second case mixes to 10.999 and must give 10, which tells truncation from rounding; halfway
// between 100 and 101 gives 100 for the same reason.
TEST(BilinearSample, BytesAreTruncatedNotRounded) {
  const std::vector<ByteCase> cases = {
      {"halfway between 10 and 20", bilinearSample8UC1Pixel, {0, 0, 10, 20}, {2.5f, 0}, 15},
      {"just below 11 between 10 and 11", bilinearSample8UC1Pixel, {0, 0, 10, 11}, {2.999f, 0}, 10},
      {"halfway between 100 and 101", bilinearSample8UC1Pixel, {100, 101}, {0.5f, 0}, 100},
      {"past the last column with clamping", bilinearSample8UC1Pixel, {3, 9}, {5.5f, 0}, 9},
      {"normalised at u = 1 reads the last column", bilinearSample8UC1, {3, 9}, {1, 0}, 9},
  };
  for (const ByteCase& c : cases) {
    // The Mat borrows the vector's memory without copying, so the case must outlive it. The
    // constructor wants a non-const pointer, hence the cast.
    const cv::Mat src(1, static_cast<int>(c.row.size()), CV_8UC1, const_cast<uchar*>(c.row.data()));
    // The typed zero selects the one-value constructor; a bare 0 would convert equally well to a
    // pointer.
    cv::Vec<uchar, 1> out(uchar{0});
    c.sampler(src, c.point, out, 1);
    EXPECT_EQ(out[0], c.expected) << c.what;
  }
}

TEST(BilinearSample, ThreeChannelsAndViews) {
  cv::Mat big(4, 6, CV_8UC3, cv::Scalar(0, 0, 0));
  // The view starts inside the larger image and its rows are 18 bytes apart, not 6, so the sampler
  // has to go by the view's own origin and step.
  cv::Mat view = big(cv::Rect(2, 1, 2, 2));
  view.at<cv::Vec3b>(0, 0) = cv::Vec3b(10, 20, 30);
  view.at<cv::Vec3b>(0, 1) = cv::Vec3b(30, 40, 50);
  cv::Vec3b out;
  bilinearSample8UC3Pixel(view, cv::Vec2f(0.5f, 0), out, 3);
  EXPECT_EQ(out, cv::Vec3b(20, 30, 40));
  cv::Vec3b two(7, 7, 7);
  // With a count of 2 the third channel keeps its preset 7.
  bilinearSample8UC3Pixel(view, cv::Vec2f(0.5f, 0), two, 2);
  EXPECT_EQ(two, cv::Vec3b(20, 30, 7)) << "only the asked channels are written";
}

TEST(BilinearSample, OnePixelAndEmptyImages) {
  const cv::Mat one(1, 1, CV_32FC1, cv::Scalar(42));
  const cv::Mat empty;
  const auto table = samplerTable<float, 1>();
  for (int v = 0; v < 8; ++v) {
    for (const cv::Vec2f& p : {cv::Vec2f(0, 0), cv::Vec2f(-3.5f, 7.25f), cv::Vec2f(1, 1)}) {
      // On a single pixel each clamp or wrap ends at index 0, so all eight variants must return 42
      // even for positions far outside.
      cv::Vec<float, 1> out(-1);
      table[v](one, p, out, 1);
      EXPECT_EQ(out[0], 42) << "variant " << v;
      cv::Vec<float, 1> untouched(-1);
      // An empty image has no pixel to return; the output must keep its preset value.
      table[v](empty, p, untouched, 1);
      EXPECT_EQ(untouched[0], -1) << "variant " << v;
    }
  }
}

}  // namespace
}  // namespace cvn::stitcher
