#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Stabilization/sequence_stabilizer.h"
#include "Stabilization/single_gyro_stabilizer.h"
#include "Stabilization/stabilizer_debug_dump.h"
#include "view_filters/footage/footage_rotation3d_filter_fir.h"

namespace olmrender {
namespace {

const std::string kTwoLens = "2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113";

extra_info::GyroRecord Reading(double ax, double ay, double az) {
  extra_info::GyroRecord r{};
  r.ax = ax, r.ay = ay, r.az = az;
  return r;
}

bool IsIdentity(const glm::quat& q) { return std::fabs(std::fabs(q.w) - 1.0f) < 1e-6f; }

TEST(SingleGyroStabilizerTest, LevelsTheReading) {
  // Gyro type 3 remaps (x, y, z) to (x, y, −z): (0, 0, 1) reads as (0, 0, −1).
  SingleGyroStabilizer level(Reading(0, 0, 1), kCameraNameSoloX2, kTwoLens);
  level.gyroType_ = 3;
  level.SetStabType(StabType::kStill);
  ASSERT_EQ(level.LoadData(), SingleGyroStabilizer::kLoaded);
  EXPECT_TRUE(IsIdentity(level.GetStabilizerQuaternion(123)));
  EXPECT_FLOAT_EQ(level.GetStabilizerMatrix(0)[0][0], 1.0f);
  // The camera whose reference axis is +z: the same reading is upside down.
  SingleGyroStabilizer wisp(Reading(0, 0, 1), kCameraNameWisp, kTwoLens);
  wisp.gyroType_ = 3;
  wisp.SetStabType(StabType::kStill);
  ASSERT_EQ(wisp.LoadData(), 0);
  EXPECT_NEAR(wisp.GetStabilizerQuaternion(0).w, 0.0f, 1e-5f);
  // A tilted reading is levelled: the stored rotation is the tilt's.
  SingleGyroStabilizer tilted(Reading(0, std::sin(0.3), std::cos(0.3)), kCameraNameSoloX2, kTwoLens);
  tilted.gyroType_ = 3;
  tilted.SetStabType(StabType::kStill);
  ASSERT_EQ(tilted.LoadData(), 0);
  EXPECT_NEAR(2 * std::acos(std::min(1.0f, std::fabs(tilted.GetStabilizerQuaternion(0).w))), 0.3, 1e-5);
}

// Stabilisation off answers the first lens's centre view, in the gyro
// filters' frame: this rig's lens looks along the view axis, so the answer
// is all but the identity.
TEST(SingleGyroStabilizerTest, StabOffShowsTheLensCentreView) {
  SingleGyroStabilizer off(Reading(0, 0, 1), kCameraNameSoloX2, kTwoLens);
  off.gyroType_ = 3;
  off.SetStabType(StabType::kStabOff);
  ASSERT_EQ(off.LoadData(), SingleGyroStabilizer::kLoaded);
  EXPECT_GT(std::fabs(off.GetStabilizerQuaternion(0).w), 0.9999f);
}

TEST(SingleGyroStabilizerTest, RefusalsAndTypeChanges) {
  SingleGyroStabilizer noOffset(Reading(0, 0, 1), kCameraNameSoloX2, "");
  noOffset.gyroType_ = 3;
  EXPECT_EQ(noOffset.LoadData(), SingleGyroStabilizer::kNotBuilt);
  // No gyro type set and none the offset gives: refused, not a guessed levelling.
  SingleGyroStabilizer noType(Reading(0, 0, 1), kCameraNameSoloX2, "junk");
  EXPECT_EQ(noType.LoadData(), SingleGyroStabilizer::kNotBuilt);

  SingleGyroStabilizer s(Reading(0, 0, 1), kCameraNameSoloX2, kTwoLens);
  s.gyroType_ = 3;
  int32_t seen = 0;
  s.SetStabType(StabType::kFullDirectional);  // unchanged
  EXPECT_FALSE(s.IsChanged(0, seen));
  s.SetStabType(StabType::kBulletTime);  // unsupported: the levelling, logged
  EXPECT_TRUE(s.IsChanged(0, seen));
  EXPECT_EQ(seen, 1);
  EXPECT_TRUE(IsIdentity(s.GetStabilizerQuaternion(0)));
  EXPECT_TRUE(IsIdentity(s.GetFilterQuaternion(0)));
  EXPECT_DOUBLE_EQ(s.ToGyroTimeMs(cvn::MediaSampleTime(0, 42.0), 0), 42.0);
  EXPECT_EQ(s.PrepareData(), SingleGyroStabilizer::kNotBuilt);
}

TEST(SingleGyroStabilizerTest, RawReadingsUseTheSensorRanges) {
  // 49152 is +4 g at a range of 8 g; 32768 is zero.
  extra_info::RawGyroRecord raw{0, 32768, 32768, 49152, 32768, 32768, 32768};
  SingleGyroStabilizer s(raw, kCameraNameSoloX2, kTwoLens);
  s.gyroType_ = 3;
  s.SetStabType(StabType::kStill);
  ASSERT_EQ(s.LoadData(), 0);
  EXPECT_TRUE(IsIdentity(s.GetStabilizerQuaternion(0)));
}

TEST(SingleGyroStabilizerTest, CubeFaceDirections) {
  SingleGyroStabilizer s(Reading(0, 0, 1), kCameraNameSoloX2, kTwoLens);
  s.gyroType_ = 3;
  s.SetStabType(StabType::kStill);
  ASSERT_EQ(s.LoadData(), 0);
  // Unturned: face 0 looks behind the half turn about y, face 1 straight up.
  const glm::vec3 back = s.GetFaceViewAngles(cvn::MediaSampleTime(0, 0.0), 0);
  EXPECT_NEAR(back.x, 0.0f, 1e-5f);
  EXPECT_NEAR(std::fabs(back.y), static_cast<float>(M_PI), 1e-5f);
  EXPECT_NEAR(s.GetFaceViewAngles(cvn::MediaSampleTime(0, 0.0), 1).x, static_cast<float>(M_PI / 2), 1e-5f);
  EXPECT_EQ(s.GetFaceViewAngles(cvn::MediaSampleTime(0, 0.0), 9).x, 0.0f);  // no face: no direction
}

// The filter section's threshold is the boundary's recommended maximum
// field of view; a filter whose boundary was taken away prints 0.
TEST(StabilizerDumpTest, FootageFilterThresholdIsTheRecommendedMaximum) {
  auto filter = std::make_shared<cvn::FootageRotation3dFilter_FIR>();
  filter->boundary_->SetMaxFov(1.0);
  std::ostringstream out;
  ASSERT_TRUE(DumpFootageFilter(out, filter));
  EXPECT_NE(out.str().find("\nThreshold:0.95\n"), std::string::npos) << out.str();
  filter->boundary_.reset();
  std::ostringstream bare;
  ASSERT_TRUE(DumpFootageFilter(bare, filter));
  EXPECT_NE(bare.str().find("\nThreshold:0\n"), std::string::npos) << bare.str();
}

TEST(StabilizerDumpTest, FileSections) {
  std::string error;
  EXPECT_FALSE(WriteStabilizerDebugFile("/nonexistent/x.txt", nullptr, error));
  EXPECT_EQ(error, "input sequenceStabilizer is empty.");

  std::vector<uint8_t> bytes;
  for (int i = 0; i < 400; ++i) {
    extra_info::GyroRecord r{};
    r.timestamp = 1000 + 5 * i;
    r.az = -1;
    r.gz = 0.2;
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    bytes.insert(bytes.end(), p, p + sizeof r);
  }
  auto buffer =
      std::make_shared<RawDataMemBuffer>(awl::WritableBufferRef(bytes.data(), static_cast<int>(bytes.size())), 56);
  auto s = std::make_shared<SequenceStabilizer>(std::make_shared<FixGyroData>(-1, 1000.0, buffer),
                                                StabType::kFullDirectional,
                                                cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE);
  s->SetVideoPtsList(std::vector<double>{0, 33.3, 66.7, 100});
  ASSERT_EQ(s->LoadData(), 0);
  const std::string path = std::string(SALVORA_TEST_TMP) + "/stabilizer_dump.txt";
  ASSERT_TRUE(WriteStabilizerDebugFile(path, s, error)) << error;
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* line : {"SequenceStabilizer.", "i:999 timestampInMs:33333.3 StabQuat:", "Pts:33.3667 GyroTime:1033.37",
                           "--- cvn::Stabilizer::GyroStabilizer ---", "Count: 398", "--- GyroFilter",
                           "IsLoadedFromSerializedStabilizerBuffer:false\nIsUseMainOrientationWhileStabOff:false\nSubMediaType:-1",
                           "stab type:kFullDirectional", "FootageFilterBase_FIR", "ori_orient"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(QuatText(glm::quat(1, 0, 0, 0)), " 0.000000 0.000000 0.000000 1.000000");

  // The 2D roll fix turns about the image centre, which it keeps in place.
  EXPECT_EQ(s->Get2DImageRotationFixMatrix(1500, 100, 50).size(), 0);  // no fisheye rotation yet
  s->SetFisheyeRotation(Eigen::Matrix3d::Identity());
  const Eigen::MatrixXd fix = s->Get2DImageRotationFixMatrix(1500, 100, 50);
  ASSERT_EQ(fix.rows(), 2);
  ASSERT_EQ(fix.cols(), 3);
  const Eigen::Matrix2d r = fix.leftCols<2>();
  EXPECT_TRUE((r * r.transpose()).isIdentity(1e-9));
  EXPECT_TRUE((fix * Eigen::Vector3d(50, 25, 1)).isApprox(Eigen::Vector2d(50, 25), 1e-9));
}

}  // namespace
}  // namespace olmrender
