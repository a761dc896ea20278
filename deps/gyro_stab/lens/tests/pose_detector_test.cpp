/*
 * Drives a pose detector with made-up lenses and orientations and checks its status numbers,
 * quarter-turn lookup, text loading, stored state and gravity pose. The detector holds state: its
 * pose status is −1 until a calibration is set, and one status can influence the next, so the
 * calls within a test must keep their order.
 */
#include "lens/pose_detector.h"

#include "lens/lens_offset_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace cvn {
namespace {

LensCalib Lens(double cxFraction = 0.5) {
  LensCalib lens;
  lens.width = 2000;
  lens.height = 1500;
  lens.cx = cxFraction * lens.width;
  lens.cy = 750;
  lens.lensType = 35;
  lens.distortion = {0.1, -0.02, 0.003, 1e-4, -2e-4};
  lens.fx = lens.fy = 900;
  return lens;
}

// The orientation that turns the viewing axis (+z) onto the direction.
Eigen::Quaterniond Looking(const Eigen::Vector3d& direction) {
  // This settles the viewing direction but not a chosen roll, which follows from the shortest arc.
  // For the opposite direction, −z, the turn axis is not unique and Eigen picks one.
  return Eigen::Quaterniond::FromTwoVectors(Eigen::Vector3d::UnitZ(), direction);
}

// Both vectors must be of unit length and perpendicular, or the result is not a unit vector at the
// given angle. 15° from z towards x gives about (0.259, 0, 0.966).
Eigen::Vector3d Tilted(double degrees, const Eigen::Vector3d& from, const Eigen::Vector3d& towards) {
  const double a = degrees * M_PI / 180;
  return std::cos(a) * from + std::sin(a) * towards;
}

TEST(PoseDetectorTest, StatusWithVerticalLimitAndHysteresis) {
  PoseDetector detector;
  EXPECT_EQ(detector.CalcPoseStatus(Eigen::Quaterniond::Identity()), -1);
  EXPECT_EQ(detector.CalcPoseUpDown(Eigen::Quaterniond::Identity()), -1);
  detector.SetLensCalib(Lens());
  detector.SetVerticalAngle(10 * M_PI / 180);
  EXPECT_EQ(detector.CalcPoseStatus(Eigen::Quaterniond::Identity()), 4);
  EXPECT_EQ(detector.CalcPoseStatus(Looking(Tilted(5, Eigen::Vector3d::UnitZ(), Eigen::Vector3d::UnitX()))), 4);
  EXPECT_EQ(detector.CalcPoseStatus(Looking(Tilted(15, Eigen::Vector3d::UnitZ(), Eigen::Vector3d::UnitX()))), 3);
  // 50° is past the 45° halfway between +x and +y, yet the 3 of the call before is kept; by 65° it
  // has changed to 2.
  EXPECT_EQ(detector.CalcPoseStatus(Looking(Tilted(50, Eigen::Vector3d::UnitX(), Eigen::Vector3d::UnitY()))), 3);
  EXPECT_EQ(detector.CalcPoseStatus(Looking(Tilted(65, Eigen::Vector3d::UnitX(), Eigen::Vector3d::UnitY()))), 2);
  EXPECT_EQ(detector.CalcPoseUpDown(Looking({0, 0, -1})), 5);
}

TEST(PoseDetectorTest, OffCentreLensTakesTheFixRotation) {
  // On a width of 2000 these fractions put cx at 1600 and 1400. The orientation is the same, so
  // the lens centre alone switches the status between 2 and 4.
  for (const auto& [fraction, status] : {std::pair<double, int>{0.8, 2}, {0.7, 4}}) {
    PoseDetector detector;
    detector.SetLensCalib(Lens(fraction));
    EXPECT_EQ(detector.CalcPoseStatus(Eigen::Quaterniond::Identity()), status) << fraction;
  }
}

TEST(PoseDetectorTest, QuarterTurns) {
  struct Case {
    double angle;
    int index;
  };
  // An angle 0.5e-6 below a full turn still counts as index 0, while 2e-6 below matches none. Full
  // turns are taken off, so 2.5π gives 1, but a negative angle is not wrapped: −π/2 gives −1, not
  // 3.
  const Case cases[] = {{2 * M_PI, 0}, {2 * M_PI - 0.5e-6, 0}, {2 * M_PI - 2e-6, -1}, {2.5 * M_PI, 1},
                        {-M_PI / 2, -1}, {M_PI, 2},          {4.71238898038469, 3}};
  for (const Case& c : cases) EXPECT_EQ(PoseDetector::QuarterTurnIndex(c.angle), c.index) << c.angle;
  EXPECT_EQ(PoseDetector::QuarterTurnAngle(3), 4.71238898038469);
  EXPECT_EQ(PoseDetector::QuarterTurnAngle(7), 0);

  PoseDetector detector;
  detector.SetLensCalib(Lens());
  EXPECT_EQ(detector.CalcMainRotation(Eigen::Quaterniond::Identity(), {1920, 1080}, false, false), 0);
  EXPECT_EQ(detector.CalcMainRotation(Looking({0, 1, 0}), {1920, 1080}, false, false), 2);
}

TEST(PoseDetectorTest, LensOffsets) {
  const std::string two = "2_960_960_960_0_0_0_960_2880_960_0_0_180_3840_1920_297";
  LensCalibList list;
  ASSERT_EQ(ParseLensCalibs(two, list), 0);
  PoseDetector fromText, fromCalib;
  ASSERT_TRUE(fromText.SetLensOffset(two));
  fromCalib.SetLensCalib(list[0]);
  const Eigen::Matrix3d half = Eigen::AngleAxisd(M_PI, Eigen::Vector3d::UnitZ()).toRotationMatrix();
  // Loading from text adds half a turn about z on the right, which a calibration passed in
  // directly does not get.
  EXPECT_TRUE(fromText.Calib().rotation.isApprox(list[0].rotation * half));
  EXPECT_TRUE(fromCalib.Calib().rotation.isApprox(list[0].rotation));
  // Refused text must not wipe the calibration already loaded.
  EXPECT_FALSE(fromText.SetLensOffset(""));
  EXPECT_TRUE(fromText.Calib().rotation.isApprox(list[0].rotation * half));
}

TEST(PoseDetectorTest, StateRoundTripsAndRefusesTruncation) {
  PoseDetector detector;
  detector.SetLensCalib(Lens(0.3));
  detector.SetKeepAngle(0.9);
  detector.CalcPoseStatus(Looking({1, 0.2, 0.1}));
  ByteVector bytes;
  ASSERT_TRUE(detector.Serialize(bytes));
  PoseDetector restored;
  BinaryReader reader(bytes);
  ASSERT_TRUE(restored.Deserialize(reader));
  EXPECT_EQ(reader.pos, bytes.size());
  ByteVector again;
  restored.Serialize(again);
  EXPECT_EQ(again, bytes);
  EXPECT_EQ(restored.Status(), detector.Status());

  // The cuts fall inside the four status bytes, midway, and one byte before the end. Each gets a
  // new target, as a failed read leaves it partly filled.
  for (size_t cut : {size_t{3}, bytes.size() / 2, bytes.size() - 1}) {
    ByteVector truncated(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    BinaryReader r(truncated);
    PoseDetector target;
    EXPECT_THROW(target.Deserialize(r), std::runtime_error) << cut;
  }
  // Fields read before the end keep their new values: status and cx, not cy.
  {
    const size_t throughCx = 4 + 16 + 8;
    ByteVector truncated(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(throughCx));
    BinaryReader r(truncated);
    PoseDetector target;
    EXPECT_THROW(target.Deserialize(r), std::runtime_error);
    EXPECT_EQ(target.Status(), detector.Status());
    EXPECT_EQ(target.Calib().cx, detector.Calib().cx);
    EXPECT_EQ(target.Calib().cy, PoseDetector().Calib().cy);
  }
  // A coefficient count far beyond the data is refused without allocating.
  ByteVector huge(bytes.begin(), bytes.begin() + 4 + 32);
  WriteBinaryDouble(huge, uint64_t{1} << 60);
  BinaryReader r(huge);
  PoseDetector target;
  EXPECT_THROW(target.Deserialize(r), std::runtime_error);
}

TEST(PoseDetectorTest, GravityPoseAndHorizon) {
  PoseDetector detector;
  detector.SetLensCalib(Lens());
  std::vector<ImuSample> level(6);
  for (ImuSample& s : level) s.acc[2] = 9.81;  // type 3 reads it as −z
  // isApprox compares the four coefficients, so the pose must also come out with a positive w; the
  // negated quaternion would fail although it is the same rotation.
  EXPECT_TRUE(detector.CalcGravityPose(level, 3).isApprox(Eigen::Quaterniond::Identity(), 1e-12));
  EXPECT_NEAR(detector.CalcHorizonAngle(level, 3), 0, 1e-12);
}

}  // namespace
}  // namespace cvn
