#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "motion_fixture.h"
#include "stabilizer/gyro_process_impl.h"

namespace cvn::Stabilizer {
namespace {

constexpr int kNoAlignment = 12;
constexpr int kBrute = 10;
constexpr int kDecimated = 0;

// Largest angle between the stored orientations and the closed form, both
// taken relative to the seed (the first stored orientation is the identity).
// A step's orientation is that of its interval's end, stored at the interval's
// middle plus 1 ms: records 1/rate apart put the end 0.5/rate − 1 ms after
// the stamp. The seed is stored at its own time.
double MaxError(GyroProcessImpl& e, const test::Motion& m, double rate) {
  const double t0 = e.GetFirstTimestamp();
  const Eigen::Quaterniond start = m.orientation(t0);
  double worst = 0;
  for (size_t i = 0; i < e.GetTimestampRing().size(); ++i) {
    const double stamp = e.GetTimestampRing().at(i);
    const double t = i == 0 ? stamp : stamp - 0.001 + 0.5 / rate;
    const Eigen::Quaterniond truth = m.orientation(t).conjugate() * start;
    worst = std::max(worst, test::AngleBetween(e.GetOrientationRing().at(i), truth));
  }
  return worst;
}

double ConingError(double rate, const test::SensorErrors& errors = {}) {
  const test::Motion coning = test::Coning(0.2, 2 * M_PI * 2);
  GyroProcessImpl e(-1, kNoAlignment, 0);
  EXPECT_EQ(e.Process(test::Record(coning, rate, 4.0, errors), false, true), 0);
  return MaxError(e, coning, rate);
}

// Coning against its closed form: the error falls fourfold when the step
// halves (a second-order integrator).
TEST(BatchIntegrationTest, ConingMotionConvergesWithOrderTwo) {
  for (double rate : {200.0, 500.0}) {
    const double coarse = ConingError(rate), fine = ConingError(2 * rate);
    EXPECT_LT(coarse, rate == 200 ? 2e-3 : 4e-4) << rate;
    const double order = std::log2(coarse / fine);
    EXPECT_NEAR(order, 2.0, 0.15) << rate << " Hz: " << coarse << " → " << fine;
  }
}

// With noise and a bias learnt while the camera rested first.
TEST(BatchIntegrationTest, ConingWithNoiseAndBiasAfterARest) {
  const test::Motion coning = test::Coning(0.2, 2 * M_PI * 2);
  const double rest = 3.0;
  const test::Motion delayed{[&](double t) { return coning.orientation(std::max(0.0, t - rest)); },
                             [&](double t) { return t < rest ? Eigen::Vector3d::Zero() : coning.bodyRate(t - rest); }};
  test::SensorErrors errors;
  errors.gyroNoise = 0.003;
  errors.gyroBias = Eigen::Vector3d(0.012, -0.008, 0.005);
  for (double rate : {200.0, 500.0}) {
    GyroProcessImpl e(-1, kNoAlignment, 0);
    ASSERT_EQ(e.Process(test::Record(delayed, rate, 8.0, errors), false, true), 0);
    EXPECT_LT(MaxError(e, delayed, rate), 0.5 * M_PI / 180) << rate;
  }
}

// Each step's orientation is stored at the middle of its interval plus 1 ms:
// at 500 Hz that is the later record's time, at other rates it is not. A cold
// jitter gate releases record 1 (the seed, stamped with its own time) when
// record 2 is offered, so three records store the seed alone and four one
// step more.
TEST(BatchIntegrationTest, OrientationsAreStampedAtTheirIntervalsMiddlePlusOneMillisecond) {
  for (double rate : {198.0, 500.0, 1000.0}) {
    std::vector<ImuSample> clip;
    for (int i = 0; i < 50; ++i) {
      ImuSample s;
      s.acc[2] = -1;
      s.gyro[2] = 1;
      s.time = i / rate;
      clip.push_back(s);
    }
    GyroProcessImpl e(-1, kNoAlignment, 0);
    ASSERT_EQ(e.Process(clip, false, true), 0);
    ASSERT_EQ(e.GetOrientationCount(), 48);
    EXPECT_DOUBLE_EQ(e.GetTimestampRing().at(0), clip[1].time) << rate;
    for (int k = 1; k < 48; ++k) {
      EXPECT_NEAR(e.GetTimestampRing().at(k), (clip[k].time + clip[k + 1].time) / 2 + 0.001, 1e-12) << rate << " " << k;
    }
    const double step = test::AngleBetween(e.GetOrientationRing().at(1), e.GetOrientationRing().at(0));
    EXPECT_NEAR(step, 1 / rate, 1e-12);
  }
  for (int algorithm : {kBrute, kDecimated, kNoAlignment}) {
    std::vector<ImuSample> clip;
    for (int i = 0; i < 4; ++i) {
      ImuSample s;
      s.acc[2] = -1;
      s.time = 0.1 * i;
      clip.push_back(s);
    }
    GyroProcessImpl e(-1, algorithm, 0);
    e.Process({clip.begin(), clip.begin() + 3}, false, true);
    ASSERT_EQ(e.GetOrientationCount(), 1) << algorithm;
    EXPECT_DOUBLE_EQ(e.GetTimestampRing().at(0), 0.1) << algorithm;
    e.Process(clip, false, true);
    ASSERT_EQ(e.GetOrientationCount(), 2) << algorithm;
    EXPECT_DOUBLE_EQ(e.GetTimestampRing().at(0), 0.1) << algorithm;
    EXPECT_NEAR(e.GetTimestampRing().at(1), 0.151, 1e-12) << algorithm;
  }
}

// A camera at rest with a known tilt: the alignment puts gravity back on
// the world's vertical, for a short clip and for long ones of both variants.
TEST(BatchIntegrationTest, GravityLevellingRecoversAKnownTilt) {
  const Eigen::Quaterniond tilt(Eigen::AngleAxisd(0.3, Eigen::Vector3d(1, 2, 0).normalized()));
  const test::Motion still{[&](double) { return tilt; }, [](double) { return Eigen::Vector3d::Zero(); }};
  struct Case {
    const char* name;
    int algorithm;
    double seconds;
  };
  for (const Case c : {Case{"short brute", kBrute, 5}, Case{"long brute", kBrute, 30},
                       Case{"short decimated", kDecimated, 5}, Case{"long decimated", kDecimated, 30},
                       Case{"window just shorter than the clip", kBrute, 10.005}}) {
    test::SensorErrors errors;
    errors.accelNoise = 0.01;
    GyroProcessImpl e(-1, c.algorithm, 0);
    ASSERT_EQ(e.Process(test::Record(still, 200, c.seconds, errors), false, true), 0) << c.name;
    const Eigen::Vector3d measured = tilt.conjugate() * Eigen::Vector3d(0, 0, -1);
    for (size_t i = 0; i < e.GetOrientationRing().size(); i += 97) {
      const Eigen::Vector3d predicted = e.GetOrientationRing().at(i) * Eigen::Vector3d(0, 0, -1);
      EXPECT_LT(std::acos(std::min(1.0, predicted.dot(measured))), 2e-3) << c.name << " at " << i;
    }
  }
}

// The recursive variant levels by the low-passed world accelerometer: a camera
// at rest with a known tilt comes out level from the first orientation on.
TEST(BatchIntegrationTest, RecursiveVariantLevelsAKnownTilt) {
  const Eigen::Quaterniond tilt(Eigen::AngleAxisd(0.3, Eigen::Vector3d(1, 2, 0).normalized()));
  const test::Motion still{[&](double) { return tilt; }, [](double) { return Eigen::Vector3d::Zero(); }};
  GyroProcessImpl e(-1, kNoAlignment, 0);
  ASSERT_EQ(e.IntegrateBruteRecursive(test::Record(still, 200, 6, {}), true), 0);
  ASSERT_EQ(e.GetOrientationCount(), 6 * 200 - 1);  // the seed and one per record after the gate's first two
  const Eigen::Vector3d measured = tilt.conjugate() * Eigen::Vector3d(0, 0, -1);
  for (size_t i = 0; i < e.GetOrientationRing().size(); i += 97) {
    const Eigen::Vector3d predicted = e.GetOrientationRing().at(i) * Eigen::Vector3d(0, 0, -1);
    EXPECT_LT(std::acos(std::min(1.0, predicted.dot(measured))), 1e-7) << i;
  }
  EXPECT_EQ(e.IntegrateBruteRecursive({}, true), -1);
}

// The track is smoothed at ten values a second: a ramp stays a ramp up to the
// last coarse value and is held after it; a single coarse spike spreads as five
// passes of the three-value mean do (51/243 left at its centre).
TEST(BatchIntegrationTest, SmoothTrackAtTenValuesASecond) {
  GyroProcessImpl e(-1, kNoAlignment, 0);  // spacing 2 ms: 50 samples per value
  std::vector<Eigen::Vector3f> ramp(1000), spike(1000, Eigen::Vector3f::Zero());
  for (int i = 0; i < 1000; ++i) ramp[i] = Eigen::Vector3f(i, -i, 2 * i);
  spike[500] = Eigen::Vector3f(1, 1, 1);
  e.SmoothTrack(ramp);
  e.SmoothTrack(spike);
  for (int i = 0; i < 1000; i += 7) {
    const float x = static_cast<float>(std::min(i, 949));
    EXPECT_NEAR(ramp[i].x(), x, 1e-3) << i;
    EXPECT_NEAR(ramp[i].z(), 2 * x, 1e-3) << i;
  }
  EXPECT_NEAR(spike[500].y(), 51.0 / 243.0, 1e-6);
  EXPECT_NEAR(spike[525].y(), 0.5 * (51.0 + 45.0) / 243.0, 1e-6) << "halfway to the next coarse value";
  std::vector<Eigen::Vector3f> tooShort(60, Eigen::Vector3f::Ones());
  tooShort[50] = Eigen::Vector3f::Zero();
  const auto before = tooShort;
  e.SmoothTrack(tooShort);
  EXPECT_EQ(tooShort, before) << "fewer than two coarse values";
}

// A long clip sampled so sparsely that its gravity track is too short for the
// zero-phase low-pass: both brute paths (sample records and raw records)
// report it and level nothing, so a still camera keeps the identity it
// integrated instead of a levelling by an unfiltered track.
TEST(BatchIntegrationTest, BruteTrackTooShortToFilterIsReported) {
  constexpr int kRecords = 8;  // every 2 s: a 5-entry window over 6 track entries
  std::vector<ImuSample> clip;
  std::vector<RawImuRecord> raw;
  for (int i = 0; i < kRecords; ++i) {
    ImuSample s;
    s.acc[0] = 0.5;
    s.acc[2] = -0.8;
    s.time = 2.0 * i;
    clip.push_back(s);
    RawImuRecord r{};
    r.time = int64_t{2000000} * i;
    r.acc[0] = 32768 + 2048;  // 0.5 g at 4096 counts a g
    r.acc[1] = 32768;
    r.acc[2] = 32768 - 3277;
    for (auto& g : r.gyro) g = 32768;
    raw.push_back(r);
  }
  struct Case {
    const char* name;
    std::function<int(GyroProcessImpl&)> run;
  };
  for (const Case& c : {Case{"sample records", [&](GyroProcessImpl& e) { return e.Process(clip, false, true); }},
                        Case{"raw records", [&](GyroProcessImpl& e) { return e.ProcessRawSamples(raw, false, true); }}}) {
    GyroProcessImpl e(-1, kBrute, 0);
    EXPECT_EQ(c.run(e), -1) << c.name;
    ASSERT_GT(e.GetOrientationCount(), 0) << c.name;
    for (size_t i = 0; i < e.GetOrientationRing().size(); ++i) {
      EXPECT_LT(test::AngleBetween(e.GetOrientationRing().at(i), Eigen::Quaterniond::Identity()), 1e-12)
          << c.name << " at " << i;
    }
  }
}

TEST(BatchIntegrationTest, ZeroAccelerometerLeavesTheIntegrationUnaligned) {
  std::vector<ImuSample> clip;
  for (int i = 0; i < 3000; ++i) {
    ImuSample s;
    s.gyro[2] = 0.2;
    s.time = i * 0.005;
    clip.push_back(s);
  }
  for (int algorithm : {kBrute, kDecimated}) {
    GyroProcessImpl e(-1, algorithm, 0);
    ASSERT_EQ(e.Process(clip, false, true), 0);
    for (size_t i = 0; i < e.GetOrientationRing().size(); ++i) {
      ASSERT_TRUE(e.GetOrientationRing().at(i).coeffs().allFinite()) << algorithm << " at " << i;
    }
  }
}

}  // namespace
}  // namespace cvn::Stabilizer
