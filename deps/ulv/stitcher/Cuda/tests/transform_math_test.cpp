// The CUDA transform kernels' arithmetic, run on the host: the side-by-side
// rewrite against the CPU's own, the Gaussian taps against OpenCV's filter,
// the brightness adjustment and the cube faces on cells made to show them.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Cuda/kernels/texture_math.h"
#include "Cuda/kernels/transform_math.h"
#include "host_views.h"
#include "lens_offset/wrap_sampling.h"

namespace cvn::cudaTransform {
namespace {

using cuda_test::forEachPixel;
using cuda_test::hostView;

// For an upper-half row the rewrite gives u / 2, for a lower-half row u / 2 + 0.5: with 4 rows, u
// = 0.6 becomes 0.3 in row 1 and 0.8 in row 2.
TEST(CudaTransformMath, SideBySideRewriteMatchesTheCpuMerge) {
  for (int rows : {4, 5, 64}) {
    cv::Mat map(rows, 7, CV_32FC2);
    cv::RNG rng(static_cast<uint64_t>(rows));
    // The range starts below zero, so the comparison also covers cells with negative coordinates.
    rng.fill(map, cv::RNG::UNIFORM, cv::Scalar(-0.2, -0.2), cv::Scalar(1, 1));
    map.at<cv::Vec2f>(0, 0) = cv::Vec2f(0, 0);
    // A zero u with a nonzero v is a real coordinate and moves to 0.5 in the lower half; only u
    // and v both zero stay at 0. Random filling would hardly ever hit this cell.
    map.at<cv::Vec2f>(rows - 1, 1) = cv::Vec2f(0, 0.2f);
    cv::Mat expected = map.clone();
    MergeLensMaps(expected);
    forEachPixel<float>(map, [&](int, int y, float* m) { m[0] = sideBySideU(m[0], m[1], y, rows); });
    // The norm covers both channels, so the v values must come through the merge unchanged, and
    // the two results must agree exactly.
    EXPECT_EQ(cv::norm(map, expected, cv::NORM_INF), 0) << rows << " rows";
  }
  EXPECT_FLOAT_EQ(sideBySideU(0.6f, 0.3f, 1, 4), 0.3f);
  EXPECT_FLOAT_EQ(sideBySideU(0.6f, 0.3f, 2, 4), 0.8f);
  EXPECT_FLOAT_EQ(sideBySideU(0.0f, 0.0f, 3, 4), 0.0f);
  EXPECT_FLOAT_EQ(sideBySideU(0.0f, 0.2f, 3, 4), 0.5f);
  EXPECT_FLOAT_EQ(sideBySideU(0.6f, 0.3f, 1, 5), 0.3f) << "odd height: rows 0 and 1 are the upper half";
  EXPECT_FLOAT_EQ(sideBySideU(0.6f, 0.3f, 2, 5), 0.8f);
}

TEST(CudaTransformMath, GaussianTapsMirrorAtTheEdges) {
  // The two ends differ: the low end mirrors about pixel 0 without repeating it (-1 gives 1), the
  // high end repeats the last pixel (10 gives 9, 11 gives 8).
  const struct {
    int j, length, expected;
  } cases[] = {{-1, 10, 1}, {-3, 10, 3}, {0, 10, 0}, {9, 10, 9}, {10, 10, 9}, {11, 10, 8}};
  for (const auto& c : cases) EXPECT_EQ(mirroredIndex(c.j, c.length), c.expected) << c.j;

  // Inside the image both passes are OpenCV's separable filter.
  const cv::Mat src = cuda_test::smoothPicture(30, 40, CV_32FC3, 5, 1.0);
  const int radius = 3;
  const cv::Mat k = cv::getGaussianKernel(2 * radius + 1, 1.2, CV_32F);
  const float* w = k.ptr<float>();
  cv::Mat xPass(src.size(), CV_32FC3), both(src.size(), CV_32FC3);
  forEachPixel<float>(xPass, [&](int x, int y, float* o) {
    for (int c = 0; c < 3; ++c) o[c] = gaussianSum<float, 3>(hostView<float, 3>(src), x, y, 40, 30, radius, w, c, true);
  });
  // The vertical pass reads the finished horizontal result, kept as float so that no rounding
  // comes between the passes.
  forEachPixel<float>(both, [&](int x, int y, float* o) {
    for (int c = 0; c < 3; ++c) o[c] = gaussianSum<float, 3>(hostView<float, 3>(xPass), x, y, 40, 30, radius, w, c, false);
  });
  cv::Mat expected;
  cv::sepFilter2D(src, expected, CV_32F, k, k, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
  const cv::Rect inside(radius, radius, 40 - 2 * radius, 30 - 2 * radius);
  EXPECT_LE(cv::norm(both(inside), expected(inside), cv::NORM_INF), 1e-2);
  // Only the left edge is compared with BORDER_REFLECT_101, since the high end repeats its last
  // pixel. Leaving out radius rows at top and bottom keeps the vertical pass away from its own
  // borders.
  const cv::Rect leftEdge(0, radius, 1, 30 - 2 * radius);
  EXPECT_LE(cv::norm(both(leftEdge), expected(leftEdge), cv::NORM_INF), 1e-2) << "the left edge reflects as OpenCV's 101";

  EXPECT_EQ(storeGaussian<uchar>(127.5f, true), 128) << "x pass: half up";
  EXPECT_EQ(storeGaussian<uchar>(127.9f, false), 127) << "y pass: truncated";
}

TEST(CudaTransformMath, BrightnessTruncatesAndSaturates) {
  const struct {
    uchar p;
    float gain;
    int offset;
    uchar expected;
  } cases[] = {{100, 1.5f, 10, 160}, {100, 1.005f, 0, 100}, {200, 2.0f, 0, 255}, {10, 1.0f, -20, 0}, {3, 0.5f, 0, 1}};
  for (const auto& c : cases) EXPECT_EQ(adjustedBrightness(c.p, c.gain, c.offset), c.expected) << int(c.p);
}

TEST(CudaTransformMath, CubeFacesLookWhereTheyShould) {
  const float I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const int s = 100, W = 3840, H = 1920;
  // Near the face centres (half a cell off, 0.3 degrees): top row block 0
  // looks along +y, block 2 along +z, bottom row block 0 along -z; u, v
  // normalised (map type 1).
  const struct {
    // A u of -1 skips the longitude check: the cell looks at a pole, where longitude means
    // nothing.
    int x, y;
    float u, v;
  } cases[] = {{50, 50, 0.75f, 0.5f}, {150, 50, 0.25f, 0.5f}, {250, 50, -1, 0.0f}, {50, 150, -1, 1.0f},
               {150, 150, 0.5f, 0.5f}, {250, 150, 0.0f, 0.5f}};
  for (const auto& c : cases) {
    float out[2];
    sphere2CubeCell(c.x, c.y, 3 * s, W, H, I, 1, out);
    if (c.u >= 0) {
      const float du = std::fabs(out[0] - c.u);
      // Longitude wraps, so 0.999 against 0 counts as 0.001 apart and not 0.999.
      EXPECT_LT(std::min(du, 1 - du), 6e-3) << c.x << "," << c.y << " u " << out[0];
    }
    EXPECT_NEAR(out[1], c.v, 6e-3) << c.x << "," << c.y;
  }
  float pixels[2], normalised[2];
  // Map type 0 gives the same position in pixels, scaled by W and H.
  sphere2CubeCell(10, 20, 300, W, H, I, 0, pixels);
  sphere2CubeCell(10, 20, 300, W, H, I, 1, normalised);
  EXPECT_FLOAT_EQ(pixels[0], W * normalised[0]);
  EXPECT_FLOAT_EQ(pixels[1], H * normalised[1]);
}

TEST(CudaTextureMath, ChannelsKeepTheirValues) {
  const uchar p[4] = {10, 20, 30, 200};
  uchar four[4] = {};
  // The source has three channels here, so the 200 behind them must not be read: the fourth output
  // becomes 1.
  cudaTexture::convertTexel<uchar, 3, uchar, 4>(p, four);
  EXPECT_EQ(cv::Vec4b(four[0], four[1], four[2], four[3]), cv::Vec4b(10, 20, 30, 1));
  float f[4] = {};
  cudaTexture::convertTexel<uchar, 3, float, 4>(p, f);
  EXPECT_EQ(cv::Vec4f(f[0], f[1], f[2], f[3]), cv::Vec4f(10, 20, 30, 1));
  cudaTexture::convertTexel<uchar, 4, float, 4>(p, f);
  EXPECT_EQ(f[3], 200.0f) << "values are not normalised";
}

}  // namespace
}  // namespace cvn::cudaTransform
