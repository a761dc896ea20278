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
