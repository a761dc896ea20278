// The CUDA remap and getImage kernels' arithmetic, run on the host, against
// OpenCV's remap on the same source and map; and their rules on a few
// positions made to show them.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Cuda/kernels/remap_math.h"
#include "Cuda/kernels/transform_math.h"
#include "host_views.h"

namespace cvn::cuda_cvn {
namespace {

using cuda_test::forEachPixel;
using cuda_test::hostView;
using cuda_test::smoothPicture;

// A normalised map of dst's size, or of `mapSize`, warping gently.
cv::Mat normalisedMap(cv::Size size) {
  cv::Mat map(size, CV_32FC2);
  // The sine adds at most 0.05 either way, so u stays within 0.05 to 0.95 and v within 0.1 to 0.9.
  // On the 80 x 60 source used below, that keeps both bilinear neighbours inside the picture, and
  // no edge rule affects the comparison.
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      const float u = (x + 0.3f) / size.width, v = (y + 0.6f) / size.height;
      map.at<cv::Vec2f>(y, x) = cv::Vec2f(0.1f + 0.8f * u + 0.05f * std::sin(6 * v), 0.1f + 0.8f * v);
    }
  }
  return map;
}

// OpenCV's remap of src through a pixel map (edge replicated).
cv::Mat openCvRemap(const cv::Mat& src, const cv::Mat& pixelMap, int border = cv::BORDER_REPLICATE) {
  cv::Mat out;
  // The two-channel map already carries x and y together, so the second map argument stays empty.
  cv::remap(src, out, pixelMap, cv::noArray(), cv::INTER_LINEAR, border);
  return out;
}

template <typename S, typename D, int C>
cv::Mat mapImageNormOnHost(const cv::Mat& src, const cv::Mat& map, cv::Size dstSize, float scale) {
  // The output's depth comes from D and its channel count from C. forEachPixel must be given the
  // same D, as it steps the element pointer by the channel count in units of that type.
  cv::Mat out(dstSize, CV_MAKETYPE(cv::DataType<D>::depth, C));
  forEachPixel<D>(out, [&](int x, int y, D* o) {
    mapImageNormPixel<S, D, C>(hostView<S, C>(src), hostView<float, 2>(map), out.cols, out.rows, x, y, scale, o);
  });
  return out;
}

TEST(CudaRemapMath, NormalisedMapAgainstOpenCVRemap) {
  const cv::Mat src = smoothPicture(60, 80, CV_8UC3, 1);
  const cv::Size dst(50, 40);
  const cv::Mat map = normalisedMap(dst);
  // Same-type kernels read the position (srcCols * u, srcRows * v).
  cv::Mat pixels(dst, CV_32FC2);
  for (int y = 0; y < dst.height; ++y) {
    for (int x = 0; x < dst.width; ++x) {
      const cv::Vec2f m = map.at<cv::Vec2f>(y, x);
      // The factor is the full size, not the size less one: u = 0.5 over 80 columns means position
      // 40, not 39.5.
      pixels.at<cv::Vec2f>(y, x) = cv::Vec2f(m[0] * src.cols, m[1] * src.rows);
    }
  }
  const cv::Mat ours = mapImageNormOnHost<uchar, uchar, 3>(src, map, dst, 1.0f);
  // The infinity norm is the largest difference in any channel of any pixel. One grey level is
  // allowed because OpenCV rounds positions and weights to fixed point in its linear remap.
  EXPECT_LE(cv::norm(ours, openCvRemap(src, pixels), cv::NORM_INF), 1);

  // A map of half the output's size is resampled first: the same picture.
  const cv::Size big(100, 80);
  const cv::Mat resampled = mapImageNormOnHost<uchar, uchar, 3>(src, map, big, 1.0f);
  cv::Mat upMap(big, CV_32FC2);
  for (int y = 0; y < big.height; ++y) {
    for (int x = 0; x < big.width; ++x) {
      float m[2];
      // The expected positions come from the kernels' own map sampler, so the picture comparison
      // cannot show an error in that sampler. The check on a single cell at the end covers it
      // separately.
      normMapAt(hostView<float, 2>(map), big.width, big.height, x, y, m[0], m[1]);
      upMap.at<cv::Vec2f>(y, x) = cv::Vec2f(m[0] * src.cols, m[1] * src.rows);
    }
  }
  EXPECT_LE(cv::norm(resampled, openCvRemap(src, upMap), cv::NORM_INF), 1);
  float mx, my;
  // Output (14, 10) of a 100 x 80 picture falls on cell (7, 5) of the 50 x 40 map; `at` takes the
  // row first.
  normMapAt(hostView<float, 2>(map), big.width, big.height, 2 * 7, 2 * 5, mx, my);
  EXPECT_FLOAT_EQ(mx, map.at<cv::Vec2f>(5, 7)[0]) << "even output cells land on map cells";
}

TEST(CudaRemapMath, SixteenToEightBitScalesAndSaturates) {
  const cv::Mat src(50, 100, CV_16UC1, cv::Scalar(300));
  const cv::Mat half(1, 1, CV_32FC2, cv::Scalar(0.5, 0.5));
  const struct {
    float scale;
    // A constant source makes the position irrelevant, leaving only the scale: 300 saturates to
    // 255, 300 / 256 = 1.17 becomes 1, and 300 * 0.5 gives 150.
    int expected;
  } cases[] = {{1.0f, 255}, {1.0f / 256, 1}, {0.5f, 150}};
  for (const auto& c : cases) {
    uchar out = 0;
    mapImageNormPixel<ushort, uchar, 1>(hostView<ushort, 1>(src), hostView<float, 2>(half), 1, 1, 0, 0, c.scale, &out);
    EXPECT_EQ(out, c.expected) << c.scale;
  }
  // (0.5, 0.5) reads (49.5, 24.5) in the 16-to-8-bit kernels, (50, 25) in the same-type ones.
  cv::Mat ramp(50, 100, CV_16UC1);
  // Each column holds its own index, so the value read back is the x position that was sampled.
  for (int x = 0; x < 100; ++x) ramp.col(x).setTo(x);
  uchar eight = 0;
  mapImageNormPixel<ushort, uchar, 1>(hostView<ushort, 1>(ramp), hostView<float, 2>(half), 1, 1, 0, 0, 1.0f, &eight);
  EXPECT_EQ(eight, 49) << "the sample 49.5 truncates to 49 before the scale";
  ushort same = 0;
  mapImageNormPixel<ushort, ushort, 1>(hostView<ushort, 1>(ramp), hostView<float, 2>(half), 1, 1, 0, 0, 1.0f, &same);
  EXPECT_EQ(same, 50);
  // Positions outside [0, 1] read the nearest edge pixel.
  const cv::Mat outside(1, 1, CV_32FC2, cv::Scalar(-3, 7));
  mapImageNormPixel<ushort, ushort, 1>(hostView<ushort, 1>(ramp), hostView<float, 2>(outside), 1, 1, 0, 0, 1.0f, &same);
  // u = -3 is held to column 0, whose value is 0. `same` still held 50 from the read before, so
  // the zero must have been written by this call.
  EXPECT_EQ(same, 0);
}

TEST(CudaRemapMath, PixelMapWrapsItsNeighbours) {
  const cv::Mat src = smoothPicture(30, 40, CV_8UC3, 2);
  cv::Mat map(10, 12, CV_32FC2);
  cv::RNG rng(3);
  // The upper bounds stay just below the 40 x 30 size, so some positions can lie past the last
  // pixel centre (39, 29), where a neighbour has to come from the opposite edge.
  rng.fill(map, cv::RNG::UNIFORM, cv::Scalar(0, 0), cv::Scalar(39.99, 29.99));
  map.at<cv::Vec2f>(0, 0) = cv::Vec2f(39.5f, 29.25f);  // last column and row: neighbours wrap
  cv::Mat out(map.size(), CV_8UC3);
  forEachPixel<uchar>(out, [&](int x, int y, uchar* o) {
    mapImagePixel<uchar, 3>(hostView<uchar, 3>(src), hostView<float, 2>(map), x, y, o);
  });
  EXPECT_LE(cv::norm(out, openCvRemap(src, map, cv::BORDER_WRAP), cv::NORM_INF), 1);
}

TEST(CudaRemapMath, TextureReadsBecomeIntegers) {
  const struct {
    float read;
    int eight, sixteen;
  } cases[] = {{0.0f, 0, 0}, {1.0f, 255, 65535}, {0.5f, 128, 32768}, {0.25f, 64, 16384}};
  for (const auto& c : cases) {
    EXPECT_EQ(textureToUchar(c.read), c.eight) << c.read;
    EXPECT_EQ(textureToUshort(c.read), c.sixteen) << c.read;
  }
  float u, v;
  texelCentre(0.25f, 0.5f, 100, 50, u, v);
  // Half a texel is added before dividing by the size: (0.25 * 100 + 0.5) / 100 = 0.255, and (0.5
  // * 50 + 0.5) / 50 = 0.51.
  EXPECT_FLOAT_EQ(u, 0.255f);
  EXPECT_FLOAT_EQ(v, 0.51f);
}

TEST(CudaGetImageMath, AgainstOpenCVRemap) {
  const cv::Mat src = smoothPicture(40, 60, CV_8UC3, 4);
  // A pixel map of 20 x 15 cells read by a 39 x 29 output: the map is sampled
  // at x * 19 / 38, y * 14 / 28.
  cv::Mat map(15, 20, CV_32FC2);
  for (int y = 0; y < map.rows; ++y) {
    // The map is linear in x and y, so interpolating between its cells gives the formula's own
    // value. Its largest position is (56.4, 37.1), inside the 60 x 40 source, so borders play no
    // part.
    for (int x = 0; x < map.cols; ++x) map.at<cv::Vec2f>(y, x) = cv::Vec2f(2.9f * x + 1.3f, 2.6f * y + 0.7f);
  }
  cv::Mat normalised = map.clone();
  // Here normalised means divided by the size less one, 59 and 39, unlike the full-size factor of
  // the mapImageNorm kernels. Both maps therefore name the same positions and share one expected
  // picture.
  for (auto it = normalised.begin<cv::Vec2f>(); it != normalised.end<cv::Vec2f>(); ++it) {
    (*it)[0] /= (src.cols - 1);
    (*it)[1] /= (src.rows - 1);
  }
  const cv::Size dst(39, 29);
  cv::Mat positions(dst, CV_32FC2);
  for (int y = 0; y < dst.height; ++y) {
    for (int x = 0; x < dst.width; ++x) {
      // The first and last cells of map and output coincide: x = 38 reads map column 19, and an
      // odd x falls halfway between two columns.
      const float p = x * 19.0f / 38, q = y * 14.0f / 28;
      positions.at<cv::Vec2f>(y, x) = cv::Vec2f(2.9f * p + 1.3f, 2.6f * q + 0.7f);
    }
  }
  const cv::Mat expected = openCvRemap(src, positions);
  for (bool isNormalised : {false, true}) {
    cv::Mat out(dst, CV_8UC3);
    const cv::Mat& m = isNormalised ? normalised : map;
    forEachPixel<uchar>(out, [&](int x, int y, uchar* o) {
      cudaTransform::getImagePixel<uchar, 3>(hostView<uchar, 3>(src), hostView<float, 2>(m), dst.width, dst.height, x,
                                             y, false, isNormalised, o);
    });
    EXPECT_LE(cv::norm(out, expected, cv::NORM_INF), 1) << "normalised " << isNormalised;
  }
  // The wrapping members take the right neighbour of the last column from column 0.
  cv::Mat row(1, 4, CV_8UC1);
  row = (cv::Mat_<uchar>(1, 4) << 10, 20, 30, 90);
  // Position 3.5 lies halfway between column 3 and its right neighbour. Wrapping takes column 0
  // and gives (90 + 10) / 2 = 50; clamping repeats column 3 and gives 90.
  const cv::Mat at(1, 1, CV_32FC2, cv::Scalar(3.5, 0));
  uchar wrapped = 0, clamped = 0;
  cudaTransform::getImagePixel<uchar, 1>(hostView<uchar, 1>(row), hostView<float, 2>(at), 1, 1, 0, 0, true, false,
                                         &wrapped);
  cudaTransform::getImagePixel<uchar, 1>(hostView<uchar, 1>(row), hostView<float, 2>(at), 1, 1, 0, 0, false, false,
                                         &clamped);
  EXPECT_EQ(wrapped, 50);
  EXPECT_EQ(clamped, 90);
}

}  // namespace
}  // namespace cvn::cuda_cvn
