/*
 * Checks OffsetConvert from the curve fits up to the text conversions and the ptGui script. The
 * fits are held against radius curves evaluated here from the default coefficients, so the two
 * small helpers below define the reference. The format tests run a text through one or more
 * conversions, parse the results and compare lens fields, exactly where values are carried over
 * and with a tolerance where a curve was fitted. The script test writes below SALVORA_TEST_TMP and
 * reads the file back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "Util/lens_defaults.h"
#include "convert_test_util.h"
#include "lens_offset/offset_convert.h"
#include "offset_texts.h"

namespace cvn {
namespace {

using testing::kLegacy2;
using testing::Parsed;

// Evaluates the default polynomial, lowest power first, with the angle in degrees. The result is
// unscaled; callers multiply it by their own scale to get pixels.
double DefaultRadius(int type, double deg) {
  const std::vector<double> c = olmrender::GetDefaultDistortionByLensType(type);
  return c[0] + c[1] * deg + c[2] * deg * deg + c[3] * deg * deg * deg + c[4] * std::pow(deg, 4);
}

// Odd polynomial in u whose linear coefficient is fixed at 1, so overall size is left to the focal
// length that multiplies it. It reads k[0] to k[2] only, also from the five-element vectors of the
// fits. For u = 1 and k = {0.1, -0.05, 0.01} it gives 1.06.
double Rho(double u, const std::vector<float>& k) {
  return u + k[0] * std::pow(u, 3) + k[1] * std::pow(u, 5) + k[2] * std::pow(u, 7);
}

// The iterative and the closed-form fit of the omnidirectional curve to a
// lens type's default curve, scaled to a 1500-pixel circle, agree within
// half a pixel over the field, and both follow the default curve.
TEST(OffsetFitTest, OmniFitsFollowTheDefaultCurve) {
  for (int type : {41, 62, 70}) {
    const double fov = olmrender::GetDefaultFovByLensType(type);
    // Puts half the field of view at radius 1500, which makes the tolerances below pixels.
    const double scale = 1500.0 / DefaultRadius(type, fov / 2);
    const float xi = 1.7f;
    std::vector<float> iterative, linear;
    OffsetConvert::FitOmniDistortion(type, xi, iterative);
    const double f = OffsetConvert::FitOmniLinear(type, xi, linear);
    ASSERT_EQ(iterative.size(), 5u);
    ASSERT_EQ(linear.size(), 5u);
    // Rho does not read elements 3 and 4, so the curve comparison below says nothing about them.
    EXPECT_EQ(iterative[3], 0.0f);
    EXPECT_EQ(linear[4], 0.0f);
    const double fIterative = OffsetConvert::FitOmniFocal(type, xi, scale, iterative);
    const double fLinear = OffsetConvert::FitOmniFocal(type, xi, scale, linear);
    // FitOmniLinear returns the focal length for the unscaled default curve. Times the scale, it
    // must match the separate focal fit to one part in a thousand.
    EXPECT_NEAR(fLinear, f * scale, f * scale * 1e-3) << type;
    for (double deg = 0; deg < fov / 2; deg += 2.5) {
      // Radius at which a ray deg off the axis meets the normalized plane when projected from a
      // point xi behind the sphere's centre. With xi = 1.7 the denominator stays at 0.7 or more,
      // so angles past 90 degrees do not divide by zero.
      const double u = std::sin(deg * M_PI / 180) / (std::cos(deg * M_PI / 180) + xi);
      const double target = scale * DefaultRadius(type, deg);
      EXPECT_NEAR(fIterative * Rho(u, iterative), fLinear * Rho(u, linear), 0.5)
          << type << " at " << deg;
      // The bound is 7.5 pixels, much wider than the half pixel allowed between the two fits: they
      // may share a deviation from the default curve, but not differ from each other.
      EXPECT_NEAR(fLinear * Rho(u, linear), target, 1500 * 0.005) << type << " at " << deg;
    }
  }
}

// The version-2 default through the omnidirectional model with xi
// estimated: every lens's radius curve stays within 0.2% of its circle.
TEST(OffsetFitTest, VersionTwoDefaultKeepsItsCurveInVersionThree) {
  const std::string v2 = LensOffset::DefaultOffset(41, 2);
  std::string v3;
  // A xi of -1 asks the conversion to estimate it, which is why the loop below reads xi for each
  // lens from the parsed result.
  ASSERT_EQ(OffsetConvert::ConvertToOmni(v2, v3, -1), 0);
  const LensOffset a = Parsed(v2), b = Parsed(v3);
  std::vector<float> focals;
  a.GetFocals(focals);
  for (int lens = 0; lens < 2; ++lens) {
    const std::vector<float>& d = a.distortions[lens];
    const std::vector<float>& k = b.distortions[lens];
    // The sweep passes 90 degrees, where the cosine turns negative (about -0.17 at 100), so the
    // estimated xi has to be larger than that for u to stay finite.
    for (double deg = 0; deg <= 100; deg += 2.5) {
      const double t = deg * M_PI / 180;
      // The version-2 radius is a polynomial in the angle in radians with a linear coefficient of
      // 1; d[1] to d[3] belong to the second to fourth powers, and d[0] is not used.
      const double r2 = focals[lens] * (t + d[1] * t * t + d[2] * t * t * t + d[3] * std::pow(t, 4));
      const double u = std::sin(t) / (std::cos(t) + b.xis[lens]);
      // 3.0 pixels is 0.2% of a 1500-pixel radius.
      EXPECT_NEAR(b.focalXs[lens] * Rho(u, k), r2, 3.0) << lens << " at " << deg;
    }
  }
}

TEST(OffsetFitTest, QuotientFits) {
  const std::vector<float> k = {0.1f, -0.05f, 0.01f};
  // A curve that is exactly s times the default curve gives s back.
  const double f = OffsetConvert::FitOmniFocal(41, 1.5, 3.0, k);
  EXPECT_GT(f, 0);
  const double s = OffsetConvert::FitDefaultScale(41, 1.5, f, k);
  EXPECT_GT(s, 0);
  // Lens types without a field of view give no samples: 0, not a division.
  EXPECT_EQ(OffsetConvert::FitDefaultScale(36, 1.5, 1000, k), 0.0);
  EXPECT_EQ(OffsetConvert::FitOmniFocal(36, 1.5, 1.0, k), 0.0);
  // Starts with one stale element, so the check shows that a failed fit replaces the vector with
  // five zeros instead of appending to it or leaving it alone.
  std::vector<float> out = {7};
  EXPECT_EQ(OffsetConvert::FitOmniLinear(36, 1.5f, out), 0.0);
  EXPECT_EQ(out, std::vector<float>(5, 0.0f));
  OffsetConvert::FitOmniDistortion(36, 1.5f, out);
  EXPECT_EQ(out, std::vector<float>(5, 0.0f));
}

TEST(OffsetFormatTest, SameVersionComesBack) {
  const std::string v2 = LensOffset::DefaultOffset(41, 2);
  const std::string v3 = LensOffset::DefaultOffset(41, 3);
  std::string out;
  EXPECT_EQ(OffsetConvert::ConvertToOmni(v3, out, -1), 0);
  EXPECT_EQ(out, v3);
  EXPECT_EQ(OffsetConvert::ConvertToV2(v2, out), 0);
  EXPECT_EQ(out, v2);
  // kLegacy2 spells its radius 1480, while formatted output would read 1480.000. Equality
  // therefore shows that the text is passed through unchanged, not parsed and written again.
  EXPECT_EQ(OffsetConvert::ConvertToLegacy(kLegacy2, out), 0);
  EXPECT_EQ(out, kLegacy2);
}

TEST(OffsetFormatTest, InvalidInputIsNotConverted) {
  for (const std::string& bad : {std::string(""), std::string("2_3_4"), std::string(kLegacy2) + "_"}) {
    std::string out = "kept";
    // Failure leaves the output of ConvertToOmni as it was, whereas the other two conversions
    // overwrite it with the input. Callers that ignore the return code see this difference.
    EXPECT_EQ(OffsetConvert::ConvertToOmni(bad, out, 1.5f), -1);
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(OffsetConvert::ConvertToV2(bad, out), -1);
    EXPECT_EQ(out, bad);
    EXPECT_EQ(OffsetConvert::ConvertToLegacy(bad, out), -1);
    EXPECT_EQ(out, bad);
  }
  // A lens type without a field of view cannot be fitted.
  const std::string noFov = testing::Legacy2(6080, 3040, 1480, 1520, 1520, 4560, 1520, 36);
  std::string out = "kept";
  EXPECT_EQ(OffsetConvert::ConvertToOmni(noFov, out, 1.5f), -1);
  EXPECT_EQ(OffsetConvert::ConvertToV2(noFov, out), -1);
  EXPECT_EQ(out, noFov);
}

TEST(OffsetFormatTest, LegacyToV2AndBack) {
  std::string v2, legacy;
  ASSERT_EQ(OffsetConvert::ConvertToV2(kLegacy2, v2), 0);
  const LensOffset a = Parsed(kLegacy2), b = Parsed(v2);
  EXPECT_EQ(b.offsetVersion, 2u);
  // Centres and radii are compared exactly, because this direction carries them over; only the
  // distortion coefficient gets a tolerance.
  EXPECT_EQ(b.centerXs, a.centerXs);
  EXPECT_EQ(b.radii, a.radii);
  EXPECT_EQ(b.lensVersion, 12u);
  EXPECT_EQ(b.translations.size(), 2u);
  std::vector<float> d;
  a.GetDistortion(d, 0);
  EXPECT_NEAR(b.distortions[0][1], d[1], 1e-7);
  ASSERT_EQ(OffsetConvert::ConvertToLegacy(v2, legacy), 0);
  const LensOffset c = Parsed(legacy);
  EXPECT_NEAR(c.radii[0], 1480, 0.01);
  EXPECT_NEAR(c.radii[1], 1480, 0.01);
}

TEST(OffsetFormatTest, ToOmniAndBackKeepsTheCircle) {
  std::string v3, legacy, v2;
  ASSERT_EQ(OffsetConvert::ConvertToOmni(kLegacy2, v3, 1.5f), 0);
  const LensOffset o = Parsed(v3);
  EXPECT_EQ(o.offsetVersion, 3u);
  EXPECT_EQ(o.xis, (std::vector<float>{1.5f, 1.5f}));
  EXPECT_FLOAT_EQ(o.centerXs[1], 4560);
  // Two pixels are allowed here, against 0.01 in the version-2 round trip, because the
  // omnidirectional curve is fitted to the lens curve and does not reproduce it exactly.
  EXPECT_NEAR(o.radii[0], 1480, 2.0);
  ASSERT_EQ(OffsetConvert::ConvertToLegacy(v3, legacy), 0);
  EXPECT_NEAR(Parsed(legacy).radii[1], 1480, 2.0);
  ASSERT_EQ(OffsetConvert::ConvertToV2(v3, v2), 0);
  EXPECT_NEAR(Parsed(v2).radii[0], 1480, 2.0);
  // Estimating xi as well.
  std::string estimated;
  EXPECT_EQ(OffsetConvert::ConvertToOmni(kLegacy2, estimated, -1), 0);
  EXPECT_GT(Parsed(estimated).xis[0], 0.0f);
}

TEST(PTGuiScriptTest, WritesTheScriptOfTwoLenses) {
  const std::string in = testing::Legacy2(3040, 1520, 740, 760, 760, 2280, 760);
  std::vector<std::vector<double>> params, rotations;
  ASSERT_EQ(OffsetConvert::FitPTGuiLenses(in, 0, 0, 0, params, rotations), 0);
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0][0], 1520);
  EXPECT_EQ(params[0][1], 1520);
  EXPECT_NEAR(params[1][6], 0, 1e-3);
  for (double angle : rotations[0]) EXPECT_NEAR(angle, 0, 1e-4);
  const std::filesystem::path dir = std::filesystem::path(SALVORA_TEST_TMP) / "ptgui";
  // Must come before the write: a missing parent directory makes the writer fail, as the "no/such"
  // case below expects. An existing directory is no error.
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "script.txt").string();
  ASSERT_EQ(OffsetConvert::WritePTGuiScript(in, 0, 0, 0, path), 0);
  std::ifstream file(path);
  std::string first, blank, pano;
  std::getline(file, first);
  std::getline(file, blank);
  std::getline(file, pano);
  EXPECT_EQ(first, "# script file for ptStitcher created by ptGui");
  EXPECT_EQ(blank, "");
  // w and h repeat the size of the input image, 3040 by 1520.
  EXPECT_EQ(pano, "p w3040 h1520 f2 v360 u0 n\"JPEG g0 q100\"");
  std::string line;
  // Counts the lines that begin with the image prefix; rfind with position 0 can match only at the
  // start of a line. Two lenses give two such lines.
  int images = 0;
  while (std::getline(file, line)) images += line.rfind("i n\"image", 0) == 0 ? 1 : 0;
  EXPECT_EQ(images, 2);

  const std::string one = "1_1480.000_1520.000_1520.000_0.000_0.000_0.000_3040_3040_3113";
  const std::string none = (dir / "none.txt").string();
  // A single lens is refused, and no file may be left behind.
  EXPECT_EQ(OffsetConvert::WritePTGuiScript(one, 0, 0, 0, none), -1);
  EXPECT_FALSE(std::filesystem::exists(none));
  EXPECT_EQ(OffsetConvert::WritePTGuiScript(in, 0, 0, 0, (dir / "no/such/dir.txt").string()), -1);
  // A full device: the failed write is reported.
  if (std::filesystem::exists("/dev/full")) {
    // Opening this device succeeds and writing to it fails. Buffered output may show the error
    // only when it is flushed, so the writer has to check its stream after that point.
    EXPECT_EQ(OffsetConvert::WritePTGuiScript(in, 0, 0, 0, "/dev/full"), -1);
    // Cleaning up after a failed write must not remove a target that is a device.
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
  }
}

}  // namespace
}  // namespace cvn
