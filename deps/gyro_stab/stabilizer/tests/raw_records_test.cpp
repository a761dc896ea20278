#include <gtest/gtest.h>

#include <cmath>

#include "motion_fixture.h"
#include "stabilizer/gyro_process_impl.h"
#include "stabilizer/gyro_stabilizer.h"
#include "view_filters/gravity_level.h"

namespace cvn::Stabilizer {
namespace {

RawImuRecord Raw(int64_t us, std::array<uint16_t, 3> acc, std::array<uint16_t, 3> gyro) {
  RawImuRecord r;
  r.time = us;
  for (int k = 0; k < 3; ++k) {
    r.acc[k] = acc[k];
    r.gyro[k] = gyro[k];
  }
  return r;
}

TEST(RawRecordsTest, DecodingUsesTheSensorFullScales) {
  const ImuSample s = ToGyroSample(Raw(1500000, {32768, 32768, 40960}, {32768, 32768, 49152}));
  EXPECT_EQ(s.time, 1.5);
  EXPECT_EQ(s.acc[2], 2.0);
  EXPECT_DOUBLE_EQ(s.gyro[2], 1000 * M_PI / 180);
  const ImuSample low = ToGyroSample(Raw(-20, {0, 65535, 32768}, {0, 32768, 32768}));
  EXPECT_EQ(low.acc[0], -8.0);
  EXPECT_DOUBLE_EQ(low.acc[1], 8.0 * 32767 / 32768);
  EXPECT_DOUBLE_EQ(low.gyro[0], -2000 * M_PI / 180);
  EXPECT_LT(low.time, 0);
}

// A turn about z at 200 Hz as raw counts.
std::vector<RawImuRecord> Turn(int n, uint16_t gyroZ) {
  std::vector<RawImuRecord> out;
  for (int i = 0; i < n; ++i) out.push_back(Raw(i * 5000, {32768, 32768, 32768 - 4096}, {32768, 32768, gyroZ}));
  return out;
}

// The batch and the live feed decode alike; the turn rate comes out of the
// ±2000 degrees per second full scale.
TEST(RawRecordsTest, BatchAndLiveFeedAgree) {
  for (uint16_t counts : {200, 800}) {
    const auto records = Turn(400, static_cast<uint16_t>(32768 + counts));
    const double rate = counts * 2000.0 / 32768 * M_PI / 180;
    GyroStabilizer batch(-1, 6, 1), live(-1, 6, 1);
    ASSERT_EQ(batch.ProcessRawSamples(records, false, true), 0);
    live.SetFixedCacheSize(1000);
    for (const auto& r : records) live.FeedRawSample(r);
    Eigen::Quaterniond a, b;
    batch.GetOrientation(a, 1.5);
    live.GetOrientation(b, 1.5);
    EXPECT_LT(test::AngleBetween(a, b), 1e-12) << counts;
    EXPECT_NEAR(test::AngleBetween(a, Eigen::Quaterniond::Identity()), rate * (1.5 - 0.005), 1e-3) << counts;

    // The brute path stores each step at its interval's middle plus 1 ms:
    // 1.5 ms before the record it reached, 5 ms apart.
    GyroStabilizer brute(-1, 10, 1);
    ASSERT_EQ(brute.ProcessRawSamples(records, false, true), 0);
    brute.GetOrientation(b, 1.5);
    EXPECT_NEAR(test::AngleBetween(b, Eigen::Quaterniond::Identity()), rate * (1.5 + 0.0015 - 0.005), 1e-9) << counts;
  }
  GyroStabilizer twoRecords(-1, 6, 1);
  EXPECT_EQ(twoRecords.ProcessRawSamples(Turn(2, 32768), false, false), 0);
  EXPECT_EQ(twoRecords.GetOrientationCount(), 0);
  EXPECT_EQ(twoRecords.ProcessRawSamples({}, false, false), -1);
}

// The raw feed stamps the released sample's own time; the sample feed adds
// the filter's delay (half a millisecond for the gravity-aligned filter).
TEST(RawRecordsTest, RawFeedStampsTheSampleTime) {
  const auto records = Turn(3, 32768);
  for (int algorithm : {6, 13}) {
    GyroStabilizer raw(-1, algorithm, 1), decoded(-1, algorithm, 1);
    raw.SetFixedCacheSize(10);
    decoded.SetFixedCacheSize(10);
    for (const auto& r : records) {
      raw.FeedRawSample(r);
      decoded.FeedSample(ToGyroSample(r));
    }
    ASSERT_EQ(raw.GetOrientationCount(), 1) << algorithm;
    EXPECT_EQ(raw.GetLastTimestamp(), 0.005) << algorithm;
    EXPECT_DOUBLE_EQ(decoded.GetLastTimestamp(), algorithm == 13 ? 0.0055 : 0.005) << algorithm;
  }
}

TEST(RawRecordsTest, GravityTrack) {
  std::vector<ImuSample> still;
  for (int i = 0; i < 3000; ++i) {
    ImuSample s;
    s.acc[2] = -1;
    s.time = i * 0.005;
    still.push_back(s);
  }
  GyroStabilizer g(-1, 10, 1);
  const auto track = g.ComputeGravityTrack(still, true);
  ASSERT_EQ(track.size(), 2998u);
  for (size_t i = 0; i < track.size(); i += 100) EXPECT_LT((track[i] - Eigen::Vector3d(0, 0, -1)).norm(), 1e-9) << i;
  Eigen::Quaterniond q;
  EXPECT_EQ(g.GetOrientation(q, 1.0), 2) << "nothing stored";
  const std::vector<ImuSample> shortClip(still.begin(), still.begin() + 1000);
  EXPECT_TRUE(g.ComputeGravityTrack(shortClip, true).empty()) << "shorter than the window: reported empty";
}

// Raw records level like the decoded records they stand for.
TEST(RawRecordsTest, LevelRotationAndOrientationOfRawRecords) {
  // 4096 counts: 1 g along z (8 g full scale), then tipped toward x.
  const std::vector<RawImuRecord> down(3, Raw(0, {32768, 32768, 32768 - 4096}, {32768, 32768, 32768}));
  EXPECT_TRUE(GravityLevelRotationRaw(down, -1, true).isApprox(Eigen::Quaterniond::Identity(), 1e-12));
  const std::vector<RawImuRecord> tipped(3, Raw(0, {32768 + 2048, 32768, 32768 - 3547}, {32768, 32768, 32768}));
  const std::vector<ImuSample> decoded = ToGyroSamples(tipped);
  for (int gyroType : {-1, 3}) {
    EXPECT_TRUE(GravityLevelRotationRaw(tipped, gyroType, false).isApprox(GravityLevelRotation(decoded, gyroType, false),
                                                                         1e-12))
        << gyroType;
    EXPECT_TRUE(ComputeLevelOrientationRaw(tipped, gyroType).isApprox(ComputeLevelOrientation(decoded, gyroType), 1e-12))
        << gyroType;
  }
}

// The engine's raw brute path on its own, at the engine's 2 ms spacing: a
// camera at rest stays level over a long and a short clip, a turn about z
// integrates with the step's minus sign, and too few records or times that
// go back are refused.
TEST(RawRecordsTest, RawBruteIntegration) {
  const auto turn = [](int n, uint16_t gyroZ) {
    std::vector<RawImuRecord> out;
    for (int i = 0; i < n; ++i) out.push_back(Raw(i * 2000, {32768, 32768, 32768 - 4096}, {32768, 32768, gyroZ}));
    return out;
  };
  for (int algorithm : {10, 12}) {
    Eigen::Quaterniond q;
    for (int n : {7000, 2000}) {
      GyroProcessImpl still(-1, algorithm, 1);
      ASSERT_EQ(still.IntegrateRawBrute(turn(n, 32768), true), 0) << algorithm;
      ASSERT_EQ(still.GetOrientationCount(), n - 2) << algorithm;
      ASSERT_EQ(still.GetOrientation(3.0, q), 0) << algorithm;
      EXPECT_LT(test::AngleBetween(q, Eigen::Quaterniond::Identity()), 1e-9) << algorithm << " " << n;
    }

    GyroProcessImpl turning(-1, algorithm, 1);
    ASSERT_EQ(turning.IntegrateRawBrute(turn(1000, 32768 + 200), true), 0) << algorithm;
    ASSERT_EQ(turning.GetOrientation(1.5, q), 0) << algorithm;
    const double rate = 200 * 2000.0 / 32768 * M_PI / 180;
    const Eigen::AngleAxisd turned(q);
    EXPECT_NEAR(turned.angle() * turned.axis().z(), -rate * (1.5 - 0.002), 1e-9) << algorithm;

    auto backwards = turn(10, 32768);
    backwards[5].time = 0;
    for (const auto& records : {turn(2, 32768), backwards}) {
      GyroProcessImpl refused(-1, algorithm, 1);
      EXPECT_EQ(refused.IntegrateRawBrute(records, true), -1) << algorithm;
    }
  }
}

}  // namespace
}  // namespace cvn::Stabilizer
