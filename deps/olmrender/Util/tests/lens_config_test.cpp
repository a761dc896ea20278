#include "Util/lens_config.h"

#include <gtest/gtest.h>

#include "Util/lens_defaults.h"

namespace olmrender {
namespace {

TEST(LensConfigTest, RowsOfTheTable) {
  struct Case {
    int lensType;
    int lensVersion;
    bool ok;
    double angle;
    bool bottom;
    bool flip;
    int gyro;
    CameraName camera;
  };
  const Case cases[] = {
      {33, 4, true, 18.0, false, false, 17, kCameraNameEmber},
      {33, 0, true, 18.0, false, false, 17, kCameraNameSoloR},
      {34, 0, true, 0.0, false, false, 18, kCameraNameSoloR},
      {32, 11, true, 20.0, false, false, 9, kCameraNameMorph},
      {32, 4, true, 20.0, true, false, 9, kCameraNameMorph},
      {32, 5, false, 0.0, false, false, 0, CameraName()},
      {13, 0, true, 20.0, true, true, 0, kCameraNameSolo},
      {41, 0, true, 18.0, true, false, 28, kCameraNameSoloX2},
      {41, 12, true, 18.0, true, false, 26, kCameraNameSoloX2},
      {41, 2, false, 0.0, false, false, 0, CameraName()},
      {70, 2, false, 18.0, false, false, 0, kCameraNameApex3},
      {79, 11, true, 3.0, false, false, 145, kCameraNameApex3},
      {86, 0, true, 4.0, false, false, 147, kCameraNameApex3},
      {4, 0, true, 30.0, false, false, 0, kCameraNameQuartz},
      {83, 0, true, 20.0, false, false, 17, kCameraNameEmber},
      {99, 0, false, 0.0, false, false, 0, CameraName()},
  };
  for (const Case& c : cases) {
    LensConfig config;
    EXPECT_EQ(GetLensConfig(config, c.lensType, c.lensVersion), c.ok) << c.lensType;
    EXPECT_EQ(config.blenderAngle, c.angle) << c.lensType;
    EXPECT_EQ(config.optimizeBottomBlend, c.bottom) << c.lensType;
    EXPECT_EQ(config.horizontalFlipLeft, c.flip) << c.lensType;
    EXPECT_EQ(config.gyroType, c.gyro) << c.lensType;
    EXPECT_EQ(config.camera, c.camera) << c.lensType;
    EXPECT_EQ(config.defaultFacing, 1);
  }
  // A row keeps the fields it does not name as the caller prepared them.
  LensConfig prepared;
  prepared.optimizeBottomBlend = true;
  prepared.blenderAngle = 7.0;
  ASSERT_TRUE(GetLensConfig(prepared, 32, 11));
  EXPECT_TRUE(prepared.optimizeBottomBlend);
  prepared.blenderAngle = 7.0;
  ASSERT_TRUE(GetLensConfig(prepared, 58, 0));
  EXPECT_EQ(prepared.blenderAngle, 7.0);
  EXPECT_EQ(GetLensConfigCameraName(4, 33), kCameraNameEmber);
  EXPECT_EQ(GetLensConfigCameraName(2, 70), CameraName());
  EXPECT_EQ(GetLensDefaultFacing(0, 12), 1);
}

TEST(LensDefaultsTest, DistortionAndFieldOfView) {
  const std::vector<double> identity = {0.0, 1.0, 0.0, 0.0, 0.0};
  EXPECT_EQ(GetDefaultDistortionByLensType(20), identity);
  EXPECT_EQ(GetDefaultDistortionByLensType(0), identity);
  EXPECT_EQ(GetDefaultDistortionByLensType(104), identity);
  EXPECT_EQ(GetDefaultDistortionByLensType(259), GetDefaultDistortionByLensType(3));
  EXPECT_EQ(GetDefaultDistortionByLensType(41),
            (std::vector<double>{0.0, 0.02413266, -7.451592e-05, 2.0839511e-06, -1.4573211e-08}));
  EXPECT_EQ(GetDefaultFovByLensType(36), 0.0);
  EXPECT_EQ(GetDefaultFovByLensType(35), 156.6);
  EXPECT_EQ(GetDefaultFovByLensType(37), 133.774);
  EXPECT_EQ(GetDefaultFovByLensType(41), 200.0);
  EXPECT_EQ(GetDefaultFovByLensType(41 + 256), 200.0);
  EXPECT_EQ(GetDefaultFovByLensType(52), 190.0);
}

}  // namespace
}  // namespace olmrender

#include "Util/quartic.h"

namespace olmrender {
namespace {

TEST(QuarticTest, RootsWithinTheRange) {
  // (t - 1)(t - 2)(t - 3)(t - 4) = t^4 - 10 t^3 + 35 t^2 - 50 t + 24.
  // Shifted by 2.5 its roots are -0.5, 0.5, 1.5 and -1.5 in the sign order
  // (-, +), (+, -), (+, +), (-, -): a range holding several takes the first.
  const double c[5] = {24, -50, 35, -10, 1};
  struct Range {
    double lo, hi, root;
  };
  for (const Range r : {Range{0, 5, 2}, Range{2.5, 5, 3}, Range{3.5, 5, 4}, Range{0, 1.5, 1}, Range{2.5, 3.5, 3},
                        Range{3.99995, 10, 4}, Range{5, 6, -1}})
    EXPECT_NEAR(SolveQuarticInRange(c, r.lo, r.hi), r.root, 1e-9) << r.lo << " .. " << r.hi;
  // t^4 + 1 has no real root.
  const double none[5] = {1, 0, 0, 0, 1};
  EXPECT_EQ(SolveQuarticInRange(none, -10, 10), -1.0);
  // (t^2 + 2)(t^2 - 1): no odd terms and no real root of the resolvent but 0.
  const double even[5] = {-2, 0, 1, 0, 1};
  EXPECT_NEAR(SolveQuarticInRange(even, 0, 5), 1.0, 1e-9);
  // The lens-type curve reaching a radius: r(t) - r(60) = 0 gives t = 60.
  const std::vector<double> k = GetDefaultDistortionByLensType(41);
  const double r60 = k[0] + k[1] * 60 + k[2] * 3600 + k[3] * 216000 + k[4] * 12960000;
  const double curve[5] = {k[0] - r60, k[1], k[2], k[3], k[4]};
  EXPECT_NEAR(SolveQuarticInRange(curve, 0, 100), 60.0, 1e-6);
  // Lens curves cut at a radius, against their roots found by bisection: type
  // 63's complex pair has its real part in range before the real root, and
  // type 12's resolvent cubic loses its real root to cancellation unless
  // polished.
  struct Cut {
    int lensType;
    double radius, root;
  };
  for (const Cut cut : {Cut{63, 0.02, 0.244483}, Cut{12, 0.325, 9.894291}}) {
    const std::vector<double> p = GetDefaultDistortionByLensType(cut.lensType);
    const double lens[5] = {p[0] - cut.radius, p[1], p[2], p[3], p[4]};
    EXPECT_NEAR(SolveQuarticInRange(lens, 0, GetDefaultFovByLensType(cut.lensType) / 2), cut.root, 1e-6)
        << "lens type " << cut.lensType;
  }
  // A cubic (no t^4 term): (t - 2)(t^2 + 1).
  const double cubic[5] = {-2, 1, -2, 1, 0};
  EXPECT_NEAR(SolveQuarticInRange(cubic, 0, 5), 2.0, 1e-9);
}

}  // namespace
}  // namespace olmrender
