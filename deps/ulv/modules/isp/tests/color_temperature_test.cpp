/*
 * Round trips check two things: the conversion between colour temperature and chromaticity, and
 * the conversion of 16-bit camera images to sRGB. NeutralOf turns a temperature into the neutral a
 * camera with a given matrix would record, and the estimators must then give that temperature
 * back. ProfileSeeing builds a profile from a known mix of sRGB channels, so the expected pixels
 * are the ones the test started from. Refusals are checked by return code, by unchanged pixels and
 * by the log text, which needs a LogCapture created before the call.
 */
#include <gtest/gtest.h>

#include <limits>

#include <cmath>

#include "isp/color/color_temperature.h"
#include "isp_test_support.h"

namespace {

using namespace ulv::isp;
using color::Matrix3;

TEST(ColorTemperature, KimLocusAndItsInverse) {
  // Published values of both approximations.
  const auto [x, y] = color::TemperatureToCIExy(6504.f);
  EXPECT_NEAR(x, 0.31343, 2e-5);
  EXPECT_NEAR(y, 0.32360, 2e-5);
  // The inverse is a separate approximation, so 6504 K comes back as about 6506 K, not exactly.
  EXPECT_NEAR(color::CIExyToTemperature(x, y), 6506.0, 2.0);
  // The D65 white point.
  EXPECT_NEAR(color::CIExyToTemperature(0.3127f, 0.3290f), 6504.0, 10.0);
  // The two approximations agree along the locus within two per cent.
  for (float t = 3000.f; t <= 12000.f; t += 500.f) {
    const auto [lx, ly] = color::TemperatureToCIExy(t);
    EXPECT_NEAR(color::CIExyToTemperature(lx, ly), t, 0.02 * t) << t;
  }
  // Both ends belong to the range; the branches meet without a jump.
  for (float t : {1667.f, 2222.f, 4000.f, 25000.f}) {
    isp_test::LogCapture log;
    const auto at = color::TemperatureToCIExy(t);
    EXPECT_EQ(isp_test::CountOf(log.Text(), "incorrect"), 0) << t;
    if (t == 2222.f || t == 4000.f) {
      // nextafter gives the smallest float above t, so the two calls fall on either side of the
      // branch boundary.
      const auto above = color::TemperatureToCIExy(std::nextafter(t, 1e9f));
      EXPECT_NEAR(at.second, above.second, 2e-3) << t;
    }
  }
  // NaN compares false with both bounds, so a test for "below or above the range" would let it
  // through. It has to end at the same fixed pair as the values just outside.
  for (float t : {1666.9f, 25000.1f, std::nanf("")}) {
    isp_test::LogCapture log;
    const auto xy = color::TemperatureToCIExy(t);
    EXPECT_EQ(xy.first, 0.34f);
    EXPECT_EQ(xy.second, 0.35f);
    EXPECT_EQ(isp_test::CountOf(log.Text(), "ulv:: incorrect color temperature!"), 1);
  }
}

TEST(ColorTemperature, IlluminantCodes) {
  // The last three codes have no temperature here and must give 0, which callers can tell from a
  // real one.
  const std::pair<uint32_t, float> table[] = {{1, 5500}, {20, 5500}, {2, 4150}, {17, 2850}, {21, 6500},
                                              {22, 7500}, {12, 6400}, {13, 5050}, {15, 3525}, {16, 2925},
                                              {23, 5000}, {24, 3200}, {0, 0},    {5, 0},    {25, 0}};
  for (const auto& [code, kelvin] : table) EXPECT_EQ(color::IlluminantToTemperature(code), kelvin) << code;
}

// The XYZ of a point on the locus, as a camera whose matrix is `m` sees it.
void NeutralOf(float t, const Matrix3& m, float (&neutral)[3]) {
  const auto [x, y] = color::TemperatureToCIExy(t);
  // Chromaticity becomes XYZ with Y set to 1. For x 0.3127 and y 0.3290 this gives about (0.950,
  // 1, 1.089).
  const cv::Vec3f n = m * cv::Vec3f(x / y, 1.f, (1 - x - y) / y);
  for (int i = 0; i < 3; ++i) neutral[i] = n[i];
}

TEST(ColorTemperature, NeutralGivesTheTemperatureItWasMadeAt) {
  for (float t : {3000.f, 5000.f, 7000.f}) {
    float neutral[3];
    NeutralOf(t, Matrix3::eye(), neutral);
    EXPECT_NEAR(color::NeutralToTemperature(neutral, Matrix3::eye()), t, 0.02 * t);
    // With the same matrix at both ends, blending changes nothing, so the dual form must agree
    // with the single one.
    EXPECT_NEAR(color::NeutralToTemperature(neutral, 2850.f, 6500.f, Matrix3::eye(), Matrix3::eye()), t, 0.02 * t);
    ulv::DngImageParams params;
    for (int i = 0; i < 3; ++i) params.neutral[i] = neutral[i];
    // Entries 0, 4 and 8 are the diagonal of the row-major matrix, which makes it the identity
    // used above.
    params.color_profile.color_matrix1[0] = params.color_profile.color_matrix1[4] =
        params.color_profile.color_matrix1[8] = 1.f;
    EXPECT_NEAR(params.ColorTemperature(), t, 0.02 * t);
  }
}

// A white-balanced camera that sees sRGB through `q` (rows summing to 1).
ColorProfile ProfileSeeing(const Matrix3& q) {
  // The rightmost factor applies first: XYZ goes to sRGB, then q mixes the channels into camera
  // values.
  const Matrix3 xyz_to_camera = q * color::kSrgbToXyz.inv();
  ColorProfile p;
  p.has_matrix = true;
  for (int i = 0; i < 9; ++i) p.color_matrix1[i] = xyz_to_camera.val[i];
  return p;
}

TEST(ColorTemperature, CameraImageComesBackAsTheSrgbItSaw) {
  const Matrix3 q(0.8f, 0.15f, 0.05f, 0.1f, 0.8f, 0.1f, 0.02f, 0.18f, 0.8f);
  const ColorProfile profile = ProfileSeeing(q);
  // The pixels are already balanced, so this uneven neutral must not alter the result of a
  // single-matrix profile.
  const float neutral[3] = {0.5f, 1.f, 0.7f};
  const cv::Vec3f srgb[] = {{10000, 20000, 30000}, {40000, 40000, 40000}, {5000, 30000, 8000}};
  cv::Mat image(1, 3, CV_16UC3);
  for (int i = 0; i < 3; ++i) {
    // The first colour gives camera red 8000 + 3000 + 1500 = 12500, green 20000 and blue 27800,
    // stored in B, G, R order. Storing drops the fraction, which the tolerance of 2 allows for.
    const cv::Vec3f cam = q * srgb[i];
    image.at<cv::Vec3w>(0, i) = cv::Vec3w(cam[2], cam[1], cam[0]);
  }
  ASSERT_EQ(ConvertCameraRGB2SRGB(image, 65535, profile, neutral).code, 0);
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(image.at<cv::Vec3w>(0, i)[c], srgb[i][2 - c], 2.0) << i << " " << c;
  // A camera that differs from sRGB by channel gains alone needs no matrix.
  const Matrix3 gains = Matrix3::diag(cv::Vec3f(0.5f, 1.f, 2.f));
  const Matrix3 m = color::CameraRGB2SRGBMatrix(ProfileSeeing(gains), neutral);
  EXPECT_LT(cv::norm(m - Matrix3::eye(), cv::NORM_INF), 1e-5);
}

TEST(ColorTemperature, ConversionClampsAndRefuses) {
  const Matrix3 q(1.5f, -0.3f, -0.2f, -0.2f, 1.4f, -0.2f, -0.1f, -0.4f, 1.5f);
  // The profile holds the inverse, so the conversion to sRGB applies q itself.
  const ColorProfile profile = ProfileSeeing(q.inv());
  const float neutral[3] = {1.f, 1.f, 1.f};
  cv::Mat image(1, 2, CV_16UC3);
  image.at<cv::Vec3w>(0, 0) = cv::Vec3w(100, 100, 60000);  // red pushed high, blue below 0
  image.at<cv::Vec3w>(0, 1) = cv::Vec3w(30000, 30000, 30000);
  // The first pixel comes to red 90000 - 30 - 20 = 89950, cut to the white level 50000, and blue
  // -6000 - 40 + 150 = -5890, cut to 0. The grey pixel keeps its value because each row of q sums
  // to 1.
  ASSERT_EQ(ConvertCameraRGB2SRGB(image, 50000, profile, neutral).code, 0);
  EXPECT_EQ(image.at<cv::Vec3w>(0, 0)[2], 50000);
  EXPECT_EQ(image.at<cv::Vec3w>(0, 0)[0], 0);
  EXPECT_NEAR(image.at<cv::Vec3w>(0, 1)[1], 30000, 2);

  // Without a matrix nothing changes.
  cv::Mat untouched = isp_test::RandomImage(3, 4, CV_16UC3, 0, 65535), before = untouched.clone();
  // The white level of 100 lies far below most samples, so this also shows that no clamping
  // happens without a matrix.
  ASSERT_EQ(ConvertCameraRGB2SRGB(untouched, 100, ColorProfile(), neutral).code, 0);
  EXPECT_EQ(cv::norm(untouched, before, cv::NORM_INF), 0.0);

  // An empty Mat reports type CV_8UC1, so it meets the same type check and message as the 8-bit
  // image.
  for (cv::Mat bad : {cv::Mat(2, 2, CV_8UC3), cv::Mat()}) {
    isp_test::LogCapture log;
    EXPECT_EQ(ConvertCameraRGB2SRGB(bad, 65535, profile, neutral).code, -10);
    EXPECT_EQ(isp_test::CountOf(log.Text(), "ulv: input should be CV_16UC3"), 1);
  }

  // A profile entry or (for a dual profile) a neutral that is no number gives
  // a matrix of no numbers: refused, the image as it was.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ColorProfile nan_entry = profile;
  nan_entry.color_matrix1[4] = nan;
  ColorProfile dual = profile;
  dual.dual_illuminant = true;
  dual.illuminant1 = 17;
  dual.illuminant2 = 21;
  // Both matrices are equal and finite, so only the neutral can bring in the NaN.
  for (int i = 0; i < 9; ++i) dual.color_matrix2[i] = profile.color_matrix1[i];
  struct Refused {
    const ColorProfile* profile;
    float neutral[3];
  };
  const Refused refused[] = {{&nan_entry, {1.f, 1.f, 1.f}}, {&dual, {nan, 1.f, 1.f}}};
  for (const Refused& r : refused) {
    cv::Mat kept = isp_test::RandomImage(3, 4, CV_16UC3, 0, 65535), original = kept.clone();
    isp_test::LogCapture log;
    EXPECT_EQ(ConvertCameraRGB2SRGB(kept, 65535, *r.profile, r.neutral).code, -10);
    EXPECT_EQ(isp_test::CountOf(log.Text(), "ulv: colour matrix holds values that are no numbers"), 1);
    EXPECT_EQ(cv::norm(kept, original, cv::NORM_INF), 0.0);
  }
}

TEST(ColorTemperature, DualProfileTakesTheMatrixOfTheNearerEnd) {
  const Matrix3 a(0.8f, 0.15f, 0.05f, 0.1f, 0.8f, 0.1f, 0.02f, 0.18f, 0.8f);
  const Matrix3 b(0.9f, 0.05f, 0.05f, 0.05f, 0.9f, 0.05f, 0.1f, 0.1f, 0.8f);
  ColorProfile single_a = ProfileSeeing(a), single_b = ProfileSeeing(b), dual = single_a;
  dual.dual_illuminant = true;
  dual.illuminant1 = 17;  // 2850 K
  dual.illuminant2 = 21;  // 6500 K
  for (int i = 0; i < 9; ++i) dual.color_matrix2[i] = single_b.color_matrix1[i];
  const Matrix3 m1(single_a.color_matrix1);
  float warm[3], cool[3];
  // Both temperatures lie outside 2850 to 6500 K, so the blend has to stop at one end instead of
  // extrapolating. Both neutrals are made with the first matrix, and 15000 K leaves a wide margin
  // for the estimate to shift when the second matrix is used.
  NeutralOf(2000.f, m1, warm);
  NeutralOf(15000.f, m1, cool);
  EXPECT_LT(cv::norm(color::CameraRGB2SRGBMatrix(dual, warm) - color::CameraRGB2SRGBMatrix(single_a, warm),
                     cv::NORM_INF), 1e-6);
  EXPECT_LT(cv::norm(color::CameraRGB2SRGBMatrix(dual, cool) - color::CameraRGB2SRGBMatrix(single_b, cool),
                     cv::NORM_INF), 1e-6);
  isp_test::LogCapture log;
  EXPECT_FALSE(GetColorProfile().has_matrix);
  EXPECT_EQ(isp_test::CountOf(log.Text(), "not implemented yet."), 1);
}

}  // namespace
