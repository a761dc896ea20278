/*
 * Checks the lens model numbers derived from parsed offset texts: distortion coefficients, focal
 * lengths, camera matrices and the fit of an even polynomial. The texts come from the built-in
 * defaults and the legacy two-lens sample, so the cases cover values stored in the text as well as
 * values looked up by lens type or computed from the radius.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "Util/lens_defaults.h"
#include "lens_offset/lens_offset.h"
#include "offset_texts.h"

namespace cvn {
namespace {

TEST(LensIntrinsicsTest, DistortionOfTextOrLensType) {
  LensOffset v2;
  v2.Parse(LensOffset::DefaultOffset(41, 2));
  std::vector<float> d;
  v2.GetDistortion(d, 0);
  EXPECT_EQ(d, (std::vector<float>{1.0f, -0.15885615f, 0.27797046f, -0.11422986f}));

  LensOffset legacy;
  legacy.Parse(testing::kLegacy2);
  legacy.GetDistortion(d, 1);
  const std::vector<double> c = olmrender::GetDefaultDistortionByLensType(41);
  const double D = 57.29577951308232;
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0], 1.0f);
  // The table's polynomial takes degrees, the result radians with a leading 1. Term k gains D to
  // the power k, and dividing by the linear term c[1] * D leaves the power k - 1: one D for the
  // square, three for the fourth power.
  EXPECT_EQ(d[1], static_cast<float>(c[2] * D / c[1]));
  EXPECT_EQ(d[3], static_cast<float>(c[4] * D * D * D / c[1]));

  std::vector<std::vector<double>> polys;
  legacy.GetDistortionPolys(polys);
  ASSERT_EQ(polys.size(), 2u);
  EXPECT_EQ(polys[0], c);
  LensOffset v3;
  v3.Parse(LensOffset::DefaultOffset(41, 3));
  // Emptied first, so the check below cannot see the legacy polynomials.
  polys.clear();
  v3.GetDistortionPolys(polys);
  EXPECT_TRUE(polys.empty());
}

TEST(LensIntrinsicsTest, FocalLengths) {
  LensOffset v3;
  v3.Parse(LensOffset::DefaultOffset(41, 3));
  float f = 0;
  // Lies midway between the two axis focals below: (2323.371 + 2323.284) / 2 = 2323.3275.
  EXPECT_NEAR(v3.GetFocal(f, 0), 2323.327, 0.001);
  cv::Mat K;
  v3.GetCameraMatrix(K, 0);
  EXPECT_FLOAT_EQ(K.at<float>(0, 0), 2323.371f);
  EXPECT_FLOAT_EQ(K.at<float>(1, 1), 2323.284f);
  EXPECT_FLOAT_EQ(K.at<float>(0, 2), 1521.635f);

  // Half the calibration size halves every focal and matrix entry.
  v3.SetScaleByImageSize({3040, 3040}, {1520, 1520});
  cv::Mat half;
  v3.GetCameraMatrix(half, 0);
  EXPECT_FLOAT_EQ(half.at<float>(0, 0), K.at<float>(0, 0) / 2);
  EXPECT_FLOAT_EQ(half.at<float>(1, 2), K.at<float>(1, 2) / 2);
  // Not a length, so scaling must leave it at 1.
  EXPECT_EQ(half.at<float>(2, 2), 1.0f);

  // Doubling the radius doubles the focal length.
  EXPECT_FLOAT_EQ(FocalFromRadius(41, 2000.0f), 2.0f * FocalFromRadius(41, 1000.0f));
  LensOffset legacy;
  legacy.Parse(testing::kLegacy2);
  float fl = 0;
  legacy.GetFocal(fl, 0);
  EXPECT_FLOAT_EQ(fl, FocalFromRadius(41, 1480.0f));
  float fx = 0, fy = 0;
  legacy.GetFocalXY(fx, fy, 1);
  // With a focal length that comes from the radius, both axes share it.
  EXPECT_EQ(fx, fl);
  EXPECT_EQ(fy, fl);
}

TEST(LensIntrinsicsTest, LensTypeWithoutFieldOfViewGivesNoFocal) {
  EXPECT_EQ(FocalFromRadius(36, 1000.0f), 0.0f);
  // Stale content of the wrong size, to show that the fit replaces it.
  std::vector<float> out = {9, 9};
  LensOffset::FitEvenPolynomial({1, 0.1f, 0.2f, 0.3f}, out, 0.0f);
  EXPECT_EQ(out, (std::vector<float>{1, 0, 0, 0, 0}));
}

TEST(LensIntrinsicsTest, EvenFit) {
  std::vector<float> out;
  // A curve without distortion has to stay without it.
  LensOffset::FitEvenPolynomial({1, 0, 0, 0}, out, 200.0f);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0], 1.0f);
  for (int i = 1; i < 5; ++i) EXPECT_NEAR(out[i], 0.0f, 1e-6f);

  // The fine and coarse fits of one curve agree, and both follow it.
  LensOffset v2;
  v2.Parse(LensOffset::DefaultOffset(41, 2));
  std::vector<float> k, e, coarse;
  v2.GetDistortion(k, 0);
  v2.GetFittedDistortion(e, 0);
  FitEvenPolynomialCoarse(k, coarse, 200.0f);
  double squares = 0;
  int samples = 0;
  for (double deg = 0; deg <= 100; deg += 1) {
    const double t = deg * M_PI / 180;
    // Leaves out c[0], as the odd curve below leaves out k[0].
    auto even = [t](const std::vector<float>& c) {
      return c[1] * std::pow(t, 2) + c[2] * std::pow(t, 4) + c[3] * std::pow(t, 6) +
             c[4] * std::pow(t, 8);
    };
    const double odd = k[1] * t + k[2] * t * t + k[3] * t * t * t;
    EXPECT_NEAR(even(e), even(coarse), 2e-3) << deg;
    squares += (even(e) - odd) * (even(e) - odd);
    ++samples;
  }
  // Root mean square over the 101 whole degrees from 0 to 100, half of the 200 degree field.
  EXPECT_LT(std::sqrt(squares / samples), 0.01);
}

TEST(LensIntrinsicsTest, PrintsEveryLens) {
  LensOffset o;
  o.Parse(testing::kLegacy2);
  std::ostringstream out;
  o.PrintCameraParameters(out);
  const std::string text = out.str();
  EXPECT_NE(text.find("Cam0"), std::string::npos);
  EXPECT_NE(text.find("Cam1"), std::string::npos);
  EXPECT_NE(text.find("theta^8"), std::string::npos);

  // Without a stream the same text goes to the standard output.
  ::testing::internal::CaptureStdout();
  o.PrintCameraParameters();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), text);
}

}  // namespace
}  // namespace cvn
