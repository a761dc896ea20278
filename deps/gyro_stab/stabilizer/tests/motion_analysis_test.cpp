#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "stabilizer/gyro_process_impl.h"

namespace cvn::Stabilizer {
namespace {

TEST(MotionAnalysisTest, FftAgainstTheDirectTransform) {
  std::vector<std::complex<double>> in, out;
  for (int i = 0; i < 9; ++i) in.emplace_back(std::sin(i * 0.7) + i * 0.1, std::cos(i));
  ASSERT_EQ(FftRadix2(in, out), 0);
  ASSERT_EQ(out.size(), 16u);
  for (size_t k = 0; k < 16; ++k) {
    std::complex<double> direct = 0;
    for (size_t i = 0; i < in.size(); ++i) direct += in[i] * std::polar(1.0, -2 * M_PI * k * i / 16);
    EXPECT_LT(std::abs(out[k] - direct), 1e-12) << k;
  }
  in.resize(5);
  ASSERT_EQ(FftRadix2(in, out), 0);
  EXPECT_EQ(out.size(), 8u);
  in.resize(3);
  EXPECT_EQ(FftRadix2(in, out), -1);
}

// Eight values: index i (bits b2 b1 b0) moves to b0 b1 b2.
TEST(MotionAnalysisTest, BitReversalPermutation) {
  std::vector<std::complex<double>> values;
  for (int i = 0; i < 8; ++i) values.emplace_back(i, -i);
  BitReversalPermutation(values);
  const int expected[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(values[i], std::complex<double>(expected[i], -expected[i])) << i;
}

ImuSample Walking(double t) {
  ImuSample s;
  s.acc[2] = -1 + 0.2 * std::sin(2 * M_PI * 2.5 * t);
  s.gyro[2] = 0.6 * std::sin(2 * M_PI * 1.1 * t);
  s.time = t;
  return s;
}

// Walking at 2.5 steps per second recorded at 500 Hz, the rate the short
// window's bins stand for.
TEST(MotionAnalysisTest, WalkingIsFoundAtItsStepFrequency) {
  GyroProcessImpl e(-1, 6, 1);
  e.ResetMotionAnalysis();  // nothing stored yet: no throw, lengths kept
  EXPECT_EQ(e.GetAccelWindowLength(), 2048u);
  std::vector<ImuSample> clip;
  for (int i = 0; i < 2600; ++i) clip.push_back(Walking(i * 0.002));
  ASSERT_EQ(e.Process(clip, false, true), 0);
  e.ResetMotionAnalysis();
  EXPECT_EQ(e.GetActivityWindowLength(), 1500u);
  double activity = 0, frequency = 0, amplitude = 0;
  EXPECT_EQ(e.DetectWalking(activity, frequency, amplitude), -1);
  for (const ImuSample& s : clip) e.FeedMotionSample(s, true);
  int result = 0;
  for (int call = 1; call <= 5; ++call) {
    result = e.DetectWalking(activity, frequency, amplitude);
    EXPECT_EQ(result, call == 5 ? 1 : 0) << call;
  }
  EXPECT_NEAR(frequency, 2.5, 0.1);
  EXPECT_GT(amplitude, 0.05) << "half the 0.2 g bounce, less the leakage between bins";
  EXPECT_LT(amplitude, 0.1);
  EXPECT_GT(activity, 0.3);

  GyroProcessImpl fast(-1, 6, 1);
  std::vector<ImuSample> kilohertz;
  for (int i = 0; i < 100; ++i) kilohertz.push_back(Walking(i * 0.001));
  fast.Process(kilohertz, false, true);
  fast.ResetMotionAnalysis();
  EXPECT_EQ(fast.GetActivityWindowLength(), 3000u);
  EXPECT_EQ(fast.GetAccelWindowLength(), 4096u);
}

// The bins are those of a 2 ms feed for the 2048-value window and of a 1 ms
// feed for the 4096-value one, whatever the store keeps: a store that keeps
// every third orientation (or only wanted times) spaces its entries wider than
// the fed samples, and the bounce must still read at its own frequency. A sine
// on bin 25 reads 25 / (N x spacing) Hz exactly.
TEST(MotionAnalysisTest, DominantFrequencyUsesTheWindowsOwnSpacing) {
  struct Case {
    const char* name;
    double spacing;      // of the fed samples, s
    uint32_t storeStep;  // the store keeps one orientation in this many
    size_t window;
  };
  for (const Case c : {Case{"500 Hz, every orientation", 0.002, 1, 2048},
                       Case{"500 Hz, every third orientation", 0.002, 3, 2048},
                       Case{"1 kHz, every orientation", 0.001, 1, 4096}}) {
    GyroProcessImpl e(-1, 6, 1);
    e.SetFixedCacheSize(100000);
    e.SetStoreStep(c.storeStep);
    for (int i = 0; i < 300; ++i) e.StoreOrientation(Eigen::Quaterniond::Identity(), i * c.spacing);
    e.ResetMotionAnalysis();
    ASSERT_EQ(e.GetAccelWindowLength(), c.window) << c.name;
    const double f = 25.0 / (static_cast<double>(c.window) * c.spacing);
    for (size_t i = 0; i < c.window + 2; ++i) {  // the jitter gate holds the first two
      ImuSample s;
      s.time = static_cast<double>(i) * c.spacing;
      s.acc[2] = -1 + 0.2 * std::sin(2 * M_PI * f * s.time);
      e.FeedMotionSample(s, true);
    }
    double frequency = 0, amplitude = 0;
    ASSERT_TRUE(e.ComputeDominantFrequency(frequency, amplitude)) << c.name;
    EXPECT_NEAR(frequency, f, 1e-9) << c.name;
    EXPECT_NEAR(amplitude, 0.1, 1e-3) << c.name;
  }
}

TEST(MotionAnalysisTest, RollAnglesAreContinuousAndCentred) {
  GyroProcessImpl e(-1, 6, 1);
  e.SetFixedCacheSize(1000);
  std::vector<double> times;
  for (int i = 0; i < 200; ++i) {
    const double t = i * 0.01;
    e.StoreOrientation(Eigen::Quaterniond(Eigen::AngleAxisd(2.0 * t, Eigen::Vector3d::UnitX())), t);
    times.push_back(t);
  }
  std::vector<double> roll;
  ASSERT_EQ(e.GetRollAngles(times, roll), 0);
  ASSERT_EQ(roll.size(), times.size());
  for (size_t i = 1; i < roll.size(); ++i) EXPECT_LT(std::abs(roll[i] - roll[i - 1]), 0.05) << i;
  EXPECT_NEAR(std::abs(roll.back() - roll.front()), 2.0 * 1.99, 1e-6);
  std::vector<double> sorted = roll;
  std::sort(sorted.begin(), sorted.end());
  double trimmed = 0;
  for (size_t i = 60; i < 140; ++i) trimmed += sorted[i];
  EXPECT_NEAR(trimmed / 80, 0, 1e-12);
  std::vector<double> none;
  EXPECT_EQ(e.GetRollAngles({}, none), -1);
}

}  // namespace
}  // namespace cvn::Stabilizer
