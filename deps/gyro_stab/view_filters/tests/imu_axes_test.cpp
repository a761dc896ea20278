/*
 * Feeds one sample through the axis remapping for a table of gyro types and compares the result
 * exactly, including the fields that must not change.
 */
#include "view_filters/imu_axes.h"

#include <gtest/gtest.h>

namespace cvn {
namespace {

// The magnitudes 1 to 9 are all different, so a swapped axis or a mixed-up vector cannot pass
// unnoticed.
ImuSample Sample() {
  ImuSample s;
  for (int i = 0; i < 3; ++i) {
    s.acc[i] = i + 1;
    s.gyro[i] = i + 4;
    s.extra[i] = i + 7;
  }
  s.time = 10;
  return s;
}

TEST(RemapImuAxesTest, MapsBothVectorsByGyroType) {
  struct Case {
    int gyroType;
    double acc[3];
    double gyro[3];
  };
  // Mapped rows give the gyro the accelerometer's axis order with opposite signs: type 0 makes
  // (−2, −3, −1) of (1, 2, 3), but (5, 6, 4) of (4, 5, 6).
  const Case cases[] = {
      {3, {1, 2, -3}, {-4, -5, 6}},
      {0, {-2, -3, -1}, {5, 6, 4}},
      {7, {-3, -2, 1}, {6, 5, -4}},
      {126, {-3, -1, -2}, {6, 4, 5}},  // the same mapping as 6
      {6, {-3, -1, -2}, {6, 4, 5}},
      {151, {-1, -2, -3}, {4, 5, 6}},
      {156, {-3, -2, 1}, {6, 5, -4}},
      // Types without a mapping leave the sample alone.
      {150, {1, 2, 3}, {4, 5, 6}},
      {152, {1, 2, 3}, {4, 5, 6}},
      {5, {1, 2, 3}, {4, 5, 6}},
      {35, {1, 2, 3}, {4, 5, 6}},
      {-1, {1, 2, 3}, {4, 5, 6}},
      {157, {1, 2, 3}, {4, 5, 6}},
      {1 << 30, {1, 2, 3}, {4, 5, 6}},
  };
  for (const Case& c : cases) {
    ImuSample s = Sample();
    RemapImuAxes(s, c.gyroType);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(s.acc[i], c.acc[i]) << "type " << c.gyroType << " acc " << i;
      EXPECT_EQ(s.gyro[i], c.gyro[i]) << "type " << c.gyroType << " gyro " << i;
      EXPECT_EQ(s.extra[i], i + 7);
    }
    EXPECT_EQ(s.time, 10);
  }
}

}  // namespace
}  // namespace cvn
