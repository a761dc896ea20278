/*
 * Runs the lens offset string transforms on fixed calibration texts and checks the results, mostly
 * by parsing the output text back into lenses. Two tests also build lens geometries and compare
 * projected pixels, since matching fields alone would not show that image and rotation still
 * agree. Return codes are checked together with the output string, because a refusal may leave it
 * alone, clear it or fill it with one of the inputs.
 */
#include "lens/lens_offset_transforms.h"

#include <gtest/gtest.h>

#include <cmath>

#include "lens/geometry_wrapper.h"
#include "lens/lens_offset_text.h"

namespace cvn {
namespace {

// One 4000 × 3000 lens of type 58: the V1 and V2 polynomial lenses and the
// V3 omnidirectional one of the same camera.
const char* const kV1 = "1_1510.000_2001.000_1499.000_0.500_-0.250_0.125_4000_3000_314";
const char* const kV2 =
    "1_1300.000_2000.500_1500.500_1.000_-0.500_0.250_0.000000_0.000000_0.000000_1.00000000_"
    "-0.01500000_-0.02500000_0.00450000_4000_3000_58_131328";
const char* const kV3 =
    "1_1.100000_1200.000_1200.000_2000.000_1500.000_0.500_-0.250_0.125_0.000000_0.000000_0.000000_"
    "-0.10000000_0.01000000_-0.00100000_0.00000000_0.00000000_4000_3000_58_196864";

// A parse failure is recorded with EXPECT, as ASSERT cannot be used in a function that returns a
// value; the test then goes on with a default LensCalib.
LensCalib FirstLens(const std::string& text) {
  LensCalibList list;
  EXPECT_EQ(ParseLensCalibs(text, list), 0) << text;
  return list.Empty() ? LensCalib() : list[0];
}

TEST(LensOffsetTransformsTest, ScaleCropMovesTheLensWithTheImage) {
  std::string out;
  // The six numbers are the scaled size, the cropped size and a shift of the centre. Keeping the
  // size must give back the very same text.
  ScaleCropLensOffset(kV3, out, {4000, 3000, 4000, 3000, 0, 0});
  EXPECT_EQ(out, kV3);

  // The image is halved to 2000 × 1500, then cropped about its middle to 1500 wide: cx goes from
  // 2000 to 1000 and loses (2000 − 1500) / 2 = 250, giving 750. The focal length follows the
  // scaling alone, 1200 to 600.
  ScaleCropLensOffset(kV3, out, {2000, 1500, 1500, 1500, 0, 0});
  const LensCalib before = FirstLens(kV3), after = FirstLens(out);
  EXPECT_NEAR(after.fx, before.fx / 2, 1e-3);
  EXPECT_NEAR(after.fy, before.fy / 2, 1e-3);
  EXPECT_NEAR(after.cx, before.cx / 2 - 250, 1e-3);
  EXPECT_NEAR(after.cy, before.cy / 2, 1e-3);
  EXPECT_EQ(after.width, 1500);
  EXPECT_EQ(after.height, 1500);

  ScaleCropLensOffset(kV1, out, {2000, 1500, 2000, 1500, 10, -5});
  const LensCalib legacy = FirstLens(out);
  EXPECT_NEAR(legacy.cx, 2001.0 / 2 + 10, 1e-3);
  EXPECT_NEAR(legacy.cy, 1499.0 / 2 - 5, 1e-3);

  out = "stale";
  ScaleCropLensOffset("not an offset", out, {2000, 1500, 1500, 1500, 0, 0});
  EXPECT_EQ(out, "");
}

// The merged lens follows V1's polynomial from 40° on and V2's near the axis.
TEST(LensOffsetTransformsTest, MergeFitsTheBlendOfTheTwoPolynomials) {
  std::string out;
  ASSERT_EQ(MergeLensOffsetV1V2V3(kV1, kV2, kV3, out), 0);
  LensCalibList merged;
  ASSERT_EQ(ParseLensCalibs(out, merged), 0);
  ASSERT_EQ(merged.Count(), 1);
  EXPECT_EQ(merged[0].modelType, 3);
  EXPECT_EQ(merged[0].lensType, 74);
  EXPECT_EQ(merged[0].distortion[3], 0);
  EXPECT_EQ(merged[0].distortion[4], 0);
  EXPECT_TRUE(merged[0].rotation.isApprox(FirstLens(kV2).rotation, 1e-5));

  const LensCalib l1 = FirstLens(kV1), l2 = FirstLens(kV2);
  const GeometryPtr lens = CreateLensGeometry(LensCalibToGeometryParams(merged[0]), 3);
  lens->SetFov(2 * M_PI);
  // Radius in pixels at angle t from the axis. The linear coefficient is 1 and distortion[0] is
  // not read, so the quadratic term takes distortion[1].
  const auto polynomialRadius = [](const LensCalib& l, double t) {
    return (t + l.distortion[1] * t * t + l.distortion[2] * t * t * t + l.distortion[3] * t * t * t * t) * l.fx;
  };
  // Near the axis the fit follows V2, from 40° on V1: it lies far nearer the
  // blend than the two lenses lie to each other.
  for (double deg : {10.0, 25.0, 50.0, 70.0}) {
    const double t = deg * M_PI / 180;
    // V2's share falls linearly to zero at 40°: 0.75 at 10°, 0.375 at 25°, and 0 at 50° and 70°.
    const double w = std::max(0.0, 1 - deg / 40);
    const double r1 = polynomialRadius(l1, t), r2 = polynomialRadius(l2, t);
    Eigen::Vector2d p;
    ASSERT_TRUE(lens->Project({std::sin(t), 0, std::cos(t)}, p));
    EXPECT_LT(std::abs(p.x() - merged[0].cx - ((1 - w) * r1 + w * r2)), 0.2 * std::abs(r1 - r2)) << deg;
  }
}

// The return code tells what out holds: −1 for an empty V1, with out untouched; 1 for an empty V2,
// with V1 copied; 2 for a V1 of 3000 × 3000 against 4000 × 3000, or one that does not parse, with
// V3 copied.
TEST(LensOffsetTransformsTest, MergeDeclinesWhatItCannotMerge) {
  std::string out = "untouched";
  EXPECT_EQ(MergeLensOffsetV1V2V3("", kV2, kV3, out), -1);
  EXPECT_EQ(out, "untouched");

  EXPECT_EQ(MergeLensOffsetV1V2V3(kV1, "", kV3, out), 1);
  EXPECT_EQ(out, kV1);

  const char* square = "1_1510.000_1500.000_1500.000_0.500_-0.250_0.125_3000_3000_314";
  EXPECT_EQ(MergeLensOffsetV1V2V3(square, kV2, kV3, out), 2);
  EXPECT_EQ(out, kV3);
  EXPECT_EQ(MergeLensOffsetV1V2V3("junk", kV2, kV3, out), 2);
  EXPECT_EQ(out, kV3);
}

// Without V3 the merge yields a model 0 lens with four coefficients, where the three-way merge
// yields model 3. Both mark the result as type 74, not as the type 58 of the inputs.
TEST(LensOffsetTransformsTest, MergeAsPolynomial) {
  std::string out;
  ASSERT_EQ(MergeLensOffsetV1V2(kV1, kV2, out), 0);
  const LensCalib merged = FirstLens(out);
  EXPECT_EQ(merged.modelType, 0);
  EXPECT_EQ(merged.lensType, 74);
  EXPECT_EQ(merged.distortion.size(), 4u);
  EXPECT_EQ(MergeLensOffsetV1V2(kV1, "", out), 1);
}

TEST(LensOffsetTransformsTest, RotationsAndLensSelection) {
  std::string out;
  EXPECT_EQ(RotateLensOffset(kV3, out, 45, false), 2);
  EXPECT_EQ(out, kV3);
  // A quarter turn swaps the sides and moves the centre from (2000, 1500) to (1500, 2000). That is
  // the exact middle of the image, so the sense of the turn shows only in the rotation, which is
  // multiplied from the left.
  ASSERT_EQ(RotateLensOffset(kV3, out, 90, true), 0);
  const LensCalib turned = FirstLens(out), original = FirstLens(kV3);
  EXPECT_EQ(turned.width, 3000);
  EXPECT_EQ(turned.height, 4000);
  EXPECT_NEAR(turned.cx, 1500, 1e-3);
  EXPECT_NEAR(turned.cy, 2000, 1e-3);
  EXPECT_EQ(turned.lensVersion, 5);
  EXPECT_TRUE(turned.rotation.isApprox(
      Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitZ()).toRotationMatrix() * original.rotation, 1e-5));

  const char* two = "2_960_960_960_0_0_0_960_2880_960_0_0_180_3840_1920_297";
  out = "untouched";
  EXPECT_EQ(RotateLensOffset(two, out, 90, false), 1);
  EXPECT_EQ(out, "untouched");
  // Lens indices start at 0, so 2 is already out of range. The second centre, 2880 in the text,
  // comes out relative to its own half: 2880 − 3840 / 2 = 960.
  ASSERT_EQ(ExtractLensOffset(two, out, 1, false), 0);
  LensCalibList one;
  ASSERT_EQ(ParseLensCalibs(out, one), 0);
  EXPECT_EQ(one.Count(), 1);
  EXPECT_EQ(one[0].lensVersion, 1);
  EXPECT_NEAR(one[0].cx, 960, 1e-3);
  EXPECT_EQ(ExtractLensOffset(two, out, 2, false), -1);

  SelectLensOffsetLenses(two, out, {1, 0});
  LensCalibList swapped;
  ASSERT_EQ(ParseLensCalibs(out, swapped), 0);
  EXPECT_EQ(swapped.Count(), 2);

  const Eigen::Quaterniond q(Eigen::AngleAxisd(0.3, Eigen::Vector3d(1, 2, 3).normalized()));
  // The first lens ends up at q itself, and the second keeps its rotation relative to the first,
  // so the rig turns as one body.
  RotateLensOffsetRotations(two, out, q);
  LensCalibList rotated, before;
  ASSERT_EQ(ParseLensCalibs(out, rotated), 0);
  ASSERT_EQ(ParseLensCalibs(two, before), 0);
  EXPECT_TRUE(rotated[0].rotation.isApprox(q.toRotationMatrix(), 1e-5));
  EXPECT_TRUE((rotated[1].rotation * rotated[0].rotation.transpose())
                  .isApprox(before[1].rotation * before[0].rotation.transpose(), 1e-5));
}

// The flipped rig sees a direction where the other lens of the unflipped one
// saw the direction turned half about z, in the image turned half about its
// centre.
TEST(LensOffsetTransformsTest, FlipDualLensExchangesAndTurnsTheLenses) {
  // Written with three decimals because the round trip below compares whole strings, and with
  // slightly unequal lenses because equal ones would hide a missing exchange.
  const char* const two =
      "2_960.000_960.000_960.000_0.500_-0.250_0.125_958.000_2880.500_961.000_0.250_0.750_179.500_3840_1920_297";
  std::string out;
  ASSERT_EQ(FlipDualLensOffset(two, out), 0);
  LensCalibList before, after;
  ASSERT_EQ(ParseLensCalibs(two, before), 0);
  ASSERT_EQ(ParseLensCalibs(out, after), 0);
  ASSERT_EQ(after.Count(), 2);
  const Eigen::Matrix3d z = Eigen::Vector3d(-1, -1, 1).asDiagonal();
  int compared = 0;
  for (size_t i = 0; i < 2; ++i) {
    const LensCalib& old = before[1 - i];
    const LensCalib& now = after[i];
    EXPECT_EQ(now.width, old.width);
    EXPECT_NEAR(now.cx, old.width - old.cx, 1e-3) << i;
    EXPECT_NEAR(now.cy, old.height - old.cy, 1e-3) << i;
    const GeometryPtr oldLens = CreateLensGeometry(LensCalibToGeometryParams(old), old.modelType);
    const GeometryPtr newLens = CreateLensGeometry(LensCalibToGeometryParams(now), now.modelType);
    ASSERT_TRUE(oldLens && newLens);
    for (double yaw = -3; yaw < 3; yaw += 0.5) {
      for (double pitch = -1.2; pitch <= 1.2; pitch += 0.4) {
        const Eigen::Vector3d d(std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw), std::sin(pitch));
        Eigen::Vector2d p, q;
        // A direction the old lens cannot project has no pixel to compare with; one it can project
        // must also be seen by the new lens.
        if (!oldLens->Project(old.rotation * (z * d), p)) continue;
        ASSERT_TRUE(newLens->Project(now.rotation * d, q)) << i;
        EXPECT_LT((q - (Eigen::Vector2d(old.width, old.height) - p)).norm(), 1e-3) << i << " " << yaw << " " << pitch;
        ++compared;
      }
    }
  }
  // Guards against loops that skip nearly everything: 2 lenses, 12 yaws and up to 7 pitches allow
  // at most 168 comparisons.
  EXPECT_GT(compared, 40);
  // Flipping twice gives the rig back.
  std::string back;
  ASSERT_EQ(FlipDualLensOffset(out, back), 0);
  EXPECT_EQ(back, std::string(two));

  out = "untouched";
  EXPECT_EQ(FlipDualLensOffset(kV3, out), -1);
  EXPECT_EQ(out, kV3);
  EXPECT_EQ(FlipDualLensOffset("not an offset", out), -1);
  EXPECT_EQ(out, "not an offset");
}

TEST(LensOffsetTransformsTest, SensorModes) {
  const char* sensor =
      "1_0.000000_2000.000_2000.000_2028.000_1520.000_0.000_0.000_0.000_0.000000_0.000000_0.000000_"
      "0.00000000_0.00000000_0.00000000_0.00000000_0.00000000_4056_3040_35_196608";
  std::string out;
  ASSERT_EQ(ConvertLensOffsetSensorMode(sensor, out), 0);
  const LensCalib lens = FirstLens(out);
  EXPECT_EQ(lens.width, 5312);
  EXPECT_EQ(lens.height, 3542);
  EXPECT_EQ(ConvertLensOffsetSensorMode(kV3, out), 2);
  EXPECT_EQ(out, kV3);
  // Only type 35 itself is that sensor: 291 shares its low byte, not its type.
  std::string other = sensor;
  other.replace(other.rfind("_35_"), 4, "_291_");
  ASSERT_EQ(FirstLens(other).lensType, 291);
  EXPECT_EQ(ConvertLensOffsetSensorMode(other, out), 2);
  EXPECT_EQ(out, other);
  out = "untouched";
  // Code 2 alone does not say whether out was written: a lens of another type is copied over,
  // while unreadable text leaves out as it was.
  EXPECT_EQ(ConvertLensOffsetSensorMode("junk", out), 2);
  EXPECT_EQ(out, "untouched");

  EXPECT_EQ(GetSensorModeLayout(3).height, 2160);
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(GetSensorModeLayout(1).a, (std::vector<double>{-4, 4, -4, 4, -4, 4}));
  EXPECT_EQ(GetSensorModeLayout(12).b, std::vector<double>(8, -4));
  EXPECT_EQ(GetSensorModeLayout(99).width, 5280);
}

}  // namespace
}  // namespace cvn
