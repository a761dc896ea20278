// The image matrix kernels' per-pixel arithmetic, run on the CPU over whole
// images and compared with OpenCV doing the same operation.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "cumat_math.h"
#include "log_capture.h"
#include "util/cumat_impl_filter.h"
#include "util/util_cuda.h"

namespace ulv {
namespace {

using namespace cumat_math;

// Random values; 16-bit ones below 40000, where OpenCV's own 16-bit product
// (formed in int) does not overflow before it saturates.
cv::Mat ramp(int rows, int cols, int type, unsigned seed) {
  // The seed fixes the picture, so a mismatch repeats on every run. The upper bound of a uniform
  // integer fill is exclusive, so 16-bit values end at 39999, whose square 1599920001 still fits
  // an int.
  cv::Mat m(rows, cols, type);
  cv::RNG rng(seed);
  rng.fill(m, cv::RNG::UNIFORM, 0, CV_MAT_DEPTH(type) == CV_16U ? 40000 : 256);
  return m;
}

// Each row is walked as one run of single-channel values, so one loop serves every channel count;
// rows are found through step, so padding at their ends is skipped.
template <typename T>
cv::Mat arithOnHost(const cv::Mat& a, const cv::Mat& b, Arith op) {
  cv::Mat out(a.size(), a.type());
  // A three-channel row of 13 pixels is 39 values, which is why valueAt and readValue get 1
  // channel and channel 0 below.
  const int values = a.cols * a.channels();
  for (int y = 0; y < a.rows; ++y) {
    for (int x = 0; x < values; ++x) {
      *valueAt<T>(out.data, out.step, x, y, 1, 0) =
          arith<T>(op, readValue<T>(a.data, a.step, x, y, 1, 0), readValue<T>(b.data, b.step, x, y, 1, 0));
    }
  }
  return out;
}

// Picks the element type from the depth of the first matrix. Whatever is neither 8U nor 16U is
// read as float, so the remaining callers must pass CV_32F, and both matrices must share size and
// type.
cv::Mat arithOnHost(const cv::Mat& a, const cv::Mat& b, Arith op) {
  switch (a.depth()) {
    case CV_8U: return arithOnHost<uint8_t>(a, b, op);
    case CV_16U: return arithOnHost<uint16_t>(a, b, op);
    default: return arithOnHost<float>(a, b, op);
  }
}

TEST(CumatMath, ArithmeticSaturatesAsOpenCV) {
  for (int type : {CV_8UC1, CV_16UC1, CV_32FC1, CV_8UC3, CV_16UC3, CV_32FC3}) {
    // Two seeds give two different pictures, so differences go below zero as well as above and the
    // unsigned types have to clamp.
    const cv::Mat a = ramp(9, 13, type, 1), b = ramp(9, 13, type, 2);
    cv::Mat sum, difference, product;
    cv::add(a, b, sum);
    cv::subtract(a, b, difference);
    cv::multiply(a, b, product);
    // The infinity norm is the largest absolute difference of any value, so 0 demands equality
    // everywhere, for floats too.
    EXPECT_EQ(cv::norm(arithOnHost(a, b, Arith::kAdd), sum, cv::NORM_INF), 0) << type;
    EXPECT_EQ(cv::norm(arithOnHost(a, b, Arith::kSubtract), difference, cv::NORM_INF), 0) << type;
    EXPECT_EQ(cv::norm(arithOnHost(a, b, Arith::kMultiply), product, cv::NORM_INF), 0) << type;
  }
  // first - second, saturated at 0
  EXPECT_EQ(arith<uint8_t>(Arith::kSubtract, 10, 30), 0);
  EXPECT_EQ(arith<uint8_t>(Arith::kSubtract, 30, 10), 20);
  // 20 * 20 = 400 is formed in double and only then cut to 255; a product wrapped to 8 bits would
  // be 144.
  EXPECT_EQ(arith<uint8_t>(Arith::kMultiply, 20, 20), 255);
}

TEST(CumatMath, ConversionRoundsHalvesAwayAndSaturates) {
  // 2.5 tells the rounding rules apart: floor(2.5 + 0.5) is 3, while halves to even would give 2.
  // -1 stays -1 after rounding and is then clamped to 0, and 0.49 becomes floor(0.99) = 0.
  const struct {
    float in;
    int to8, to16;
  } cases[] = {{2.5f, 3, 3}, {3.5f, 4, 4}, {-1.0f, 0, 0}, {300.0f, 255, 300}, {70000.0f, 255, 65535}, {0.49f, 0, 0}};
  for (const auto& c : cases) {
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument in two.
    EXPECT_EQ((convertValue<float, uint8_t>(c.in)), c.to8) << c.in;
    EXPECT_EQ((convertValue<float, uint16_t>(c.in)), c.to16) << c.in;
  }
  // Integer sources take the general template, which does not round and only saturates: 300
  // becomes 255 in 8 bits, while 200 fits int16_t unchanged.
  EXPECT_EQ((convertValue<uint16_t, uint8_t>(300)), 255);
  EXPECT_EQ((convertValue<uint8_t, int16_t>(200)), 200);
  EXPECT_EQ((convertValue<uint8_t, float>(200)), 200.0f);
}

TEST(CumatMath, GreyUsesTheLumaWeights) {
  const uint8_t red[3] = {255, 0, 0};
  // 255 * 0.2126 = 54.2, plus 0.5 and truncated, is 54. With blue first the same value gets the
  // weight 0.0722: 18.4 becomes 18.
  EXPECT_EQ(greyValue<uint8_t>(red, true), 54);
  EXPECT_EQ(greyValue<uint8_t>(red, false), 18);
  const float grey[3] = {100.0f, 100.0f, 100.0f};
  // The three weights add up to 1, so an equal-channel pixel keeps its value up to float rounding.
  EXPECT_NEAR(greyValue<float>(grey, true), 100.0f, 1e-4);
}

// Computes each destination value on its own from the untouched source, the way a kernel thread
// would. T must match the depth of src, because the bytes are reinterpreted without a check.
template <typename T>
cv::Mat resizeOnHost(const cv::Mat& src, cv::Size size, ResizeMode mode) {
  cv::Mat out(size, src.type());
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      for (int c = 0; c < src.channels(); ++c) {
        const float v = resizeValue<T>(mode, src.data, src.step, src.cols, src.rows, size.width, size.height,
                                       src.channels(), x, y, c);
        *valueAt<T>(out.data, out.step, x, y, src.channels(), c) = storeResized<T>(v);
      }
    }
  }
  return out;
}

TEST(CumatMath, ResizeModesFollowOpenCV) {
  // Both kSuper cases shrink in each direction, as enlarging would fall back to the linear
  // sampler. 96 to 32 covers exactly 3 source columns per pixel; 90 to 40 covers 2.25, which
  // exercises the fractional edge weights.
  const struct {
    ResizeMode mode;
    int interpolation;
    cv::Size from, to;
    // The largest difference allowed in any channel: one grey level for the interpolating modes,
    // none for nearest, where both sides must pick the same source pixel.
    double tolerance;
  } cases[] = {
      {ResizeMode::kLinear, cv::INTER_LINEAR, {96, 48}, {48, 24}, 1},
      {ResizeMode::kLinear, cv::INTER_LINEAR, {40, 30}, {97, 61}, 1},
      {ResizeMode::kNearest, cv::INTER_NEAREST, {96, 48}, {37, 23}, 0},
      {ResizeMode::kLanczos, cv::INTER_LANCZOS4, {50, 40}, {80, 64}, 1},
      {ResizeMode::kSuper, cv::INTER_AREA, {96, 48}, {32, 16}, 1},
      {ResizeMode::kSuper, cv::INTER_AREA, {90, 60}, {40, 25}, 1},
  };
  for (int type : {CV_8UC1, CV_8UC3}) {
    cv::Mat src = ramp(cases[0].from.height, cases[0].from.width, type, 3);
    for (const auto& c : cases) {
      src = ramp(c.from.height, c.from.width, type, 4);
      cv::GaussianBlur(src, src, cv::Size(5, 5), 1.5);  // a picture, not noise
      cv::Mat expected;
      // With a destination size given, the zero scale factors make OpenCV derive them from the two
      // sizes, as the samplers do.
      cv::resize(src, expected, c.to, 0, 0, c.interpolation);
      EXPECT_LE(cv::norm(resizeOnHost<uint8_t>(src, c.to, c.mode), expected, cv::NORM_INF), c.tolerance)
          << "mode " << c.interpolation << " " << c.from << " -> " << c.to;
    }
  }
  // Floats are stored without rounding, so the tolerance can be far below one level. At half size
  // each sample falls at 2x + 0.5, making the result the mean of a 2 x 2 block.
  const cv::Mat f = ramp(30, 40, CV_32FC1, 5);
  cv::Mat expected;
  cv::resize(f, expected, cv::Size(20, 15), 0, 0, cv::INTER_LINEAR);
  EXPECT_LE(cv::norm(resizeOnHost<float>(f, cv::Size(20, 15), ResizeMode::kLinear), expected, cv::NORM_INF), 1e-3);
}

// Both passes of the separable filter on the host, through a scratch of type M.
template <typename T, typename M>
cv::Mat gaussianOnHost(const cv::Mat& src, const std::vector<float>& wx, const std::vector<float>& wy, bool round) {
  const int n = src.channels();
  // The scratch has the depth of M and the channels of the source; with M = float the first pass
  // loses no fractions before the second.
  cv::Mat mid(src.size(), CV_MAKETYPE(cv::DataType<M>::depth, n)), out(src.size(), src.type());
  for (int y = 0; y < src.rows; ++y) {
    for (int x = 0; x < src.cols; ++x) {
      for (int c = 0; c < n; ++c) {
        const float s = gaussianTapSum<T>(src.data, src.step, x, y, src.cols, src.rows, n, c, wx.data(),
                                          static_cast<int>(wx.size()), true);
        *valueAt<M>(mid.data, mid.step, x, y, n, c) = storeTapSum<M>(s, false);
      }
    }
  }
  // The vertical pass starts only when the scratch is complete, since its taps also read rows
  // below the current one. The round flag applies here alone; the first pass never adds the half.
  for (int y = 0; y < src.rows; ++y) {
    for (int x = 0; x < src.cols; ++x) {
      for (int c = 0; c < n; ++c) {
        const float s = gaussianTapSum<M>(mid.data, mid.step, x, y, src.cols, src.rows, n, c, wy.data(),
                                          static_cast<int>(wy.size()), false);
        *valueAt<T>(out.data, out.step, x, y, n, c) = storeTapSum<T>(s, round);
      }
    }
  }
  return out;
}

TEST(CumatMath, FixedMaskGaussianMatchesOpenCVWithReplicatedEdges) {
  for (int size : {3, 5, 9, 15}) {
    for (int type : {CV_8UC1, CV_8UC3}) {
      const cv::Mat src = ramp(31, 45, type, static_cast<unsigned>(size));
      // The tap count goes through the mask code and back, for example 15 to 800 to 15, so the
      // weights are those a filter of that code would ask for.
      const int taps = CUMatImplFilter::maskTaps(CUMatImplFilter::maskSize(size));
      const std::vector<float> w = GaussianMaskWeights(taps);
      cv::Mat expected;
      // A sigma of 0 lets OpenCV derive it from the kernel size, and BORDER_REPLICATE corresponds
      // to the clamped coordinates in gaussianTapSum.
      cv::GaussianBlur(src, expected, cv::Size(size, size), 0, 0, cv::BORDER_REPLICATE);
      EXPECT_LE(cv::norm(gaussianOnHost<uint8_t, float>(src, w, w, true), expected, cv::NORM_INF), 1)
          << "size " << size << " type " << type;
    }
  }
}

TEST(CumatMath, KernelSizesBecomeTheFilterMaskCodes) {
  struct Case {
    int kernelSize, mask, taps;
    bool logged;
  };
  // Odd sizes from 3 to 15 have their own code. The even 4 and the too large 17 both fall back to
  // 201, which means 5 taps, and say so in the log.
  for (const Case& c : {Case{3, 200, 3, false}, Case{5, 201, 5, false}, Case{7, 400, 7, false},
                        Case{9, 500, 9, false}, Case{11, 600, 11, false}, Case{13, 700, 13, false},
                        Case{15, 800, 15, false}, Case{4, 201, 5, true}, Case{17, 201, 5, true}}) {
    cumat_test::LogCapture log;
    EXPECT_EQ(CUMatImplFilter::maskSize(c.kernelSize), c.mask) << "kernel size " << c.kernelSize;
    EXPECT_EQ(CUMatImplFilter::maskTaps(c.mask), c.taps) << "mask " << c.mask;
    EXPECT_EQ(log.Has("unsupported kernel size, use 5x5"), c.logged) << "kernel size " << c.kernelSize;
  }
}

TEST(CumatMath, OwnGaussianWeightsEdgesAndTruncation) {
  const std::vector<float> w = GaussianWeights(5, 1.0f);
  // For sigma 1 the raw values exp(-d * d / 2) are 0.1353, 0.6065 and 1 at distances 2, 1 and 0;
  // dividing by their sum 2.4836 gives these.
  const float weights[5] = {0.0545f, 0.2442f, 0.4026f, 0.2442f, 0.0545f};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(w[i], weights[i], 1e-4) << i;

  // Column 0 repeats itself for the two taps left of it.
  cv::Mat row = (cv::Mat_<float>(1, 4) << 10, 20, 30, 40);
  // The five taps ask for columns -2 to 2 and read 0, 0, 0, 1, 2, so the first three weights all
  // fall on the value 10.
  const float atZero = gaussianTapSum<float>(row.data, row.step, 0, 0, 4, 1, 1, 0, w.data(), 5, true);
  EXPECT_NEAR(atZero, (w[0] + w[1] + w[2]) * 10 + w[3] * 20 + w[4] * 30, 1e-4);

  // An 8-bit sum just below 128 is stored as 127.
  EXPECT_EQ(storeTapSum<uint8_t>(127.99f, false), 127);
  EXPECT_EQ(storeTapSum<uint8_t>(127.5f, true), 128);

  // The own filter on a float picture equals OpenCV's separable filter.
  const cv::Mat src = ramp(20, 30, CV_32FC3, 9);
  // Different lengths and sigmas for the two axes make a mix-up of the horizontal and vertical
  // weights show.
  const std::vector<float> wy = GaussianWeights(7, 2.0f);
  cv::Mat expected;
  cv::sepFilter2D(src, expected, CV_32F, cv::Mat(w), cv::Mat(wy), cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
  EXPECT_LE(cv::norm(gaussianOnHost<float, float>(src, w, wy, false), expected, cv::NORM_INF), 1e-3);
}

TEST(CumatMath, ElementSizes) {
  // The size is the bytes of one channel times the channel count: CV_16UC3 is 2 * 3 = 6 and
  // CV_64FC2 is 8 * 2 = 16.
  const struct {
    int type, bytes;
  } cases[] = {{CV_8UC1, 1}, {CV_8UC3, 3}, {CV_16UC3, 6}, {CV_32FC1, 4}, {CV_64FC2, 16}, {CV_16FC4, 8}, {CV_8SC4, 4}};
  for (const auto& c : cases) EXPECT_EQ(ElementSize(c.type), c.bytes) << c.type;
}

TEST(CumatMath, FailureText) {
  // The wording matters beyond this test: cumat_test.cpp recognises runtime failures by the " at
  // line " part.
  EXPECT_EQ(CudaFailureText("no CUDA-capable device is detected", "cumat_data.cpp", 42),
            "no CUDA-capable device is detected in cumat_data.cpp at line 42\n");
}

}  // namespace
}  // namespace ulv
