#include "stabilizer/camera_swing_motion.h"
#include "stabilizer/swing_tracks.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cvn {
namespace {

double StepIntegral(double x) { return x <= 0 ? 0 : x >= 1 ? 0.5 + (x - 1) : x * x * x - x * x * x * x / 2; }
double Step(double x) { return x <= 0 ? 0 : x >= 1 ? 1 : x * x * (3 - 2 * x); }
double StepSlope(double x) { return x <= 0 || x >= 1 ? 0 : 6 * x * (1 - x); }

// A camera swung on a 0.3 m string in a vertical plane, facing outward
// along its x axis: the swing angle φ(t) about the world y axis eases in at
// 4 s to half a turn a second and out again; `out` is φ at the end of the
// swing. The accelerometer reads gravity as (0, 0, −1) g minus the swing's
// acceleration.
std::vector<ImuSample> SwungOnAString(double totalTurns, double backAfter, double seconds) {
  const double rate = 200, w0 = M_PI, r = 0.3, g = 9.81;
  const double stop = 4 + totalTurns * 2 * M_PI / w0;  // the easing out starts here
  const auto phi = [&](double t, int derivative) {
    const auto one = [&](double start, double sign) {
      const double x0 = t - start, x1 = t - stop - (start - 4);
      switch (derivative) {
        case 0: return sign * w0 * (StepIntegral(x0) - StepIntegral(x1));
        case 1: return sign * w0 * (Step(x0) - Step(x1));
        default: return sign * w0 * (StepSlope(x0) - StepSlope(x1));
      }
    };
    return one(4, 1) + (backAfter > 0 ? one(4 + backAfter, -1) : 0.0);
  };
  std::vector<ImuSample> out;
  for (int i = 0; i <= static_cast<int>(seconds * rate); ++i) {
    const double t = i / rate;
    const double p = phi(t, 0), dp = phi(t, 1), ddp = phi(t, 2);
    const Eigen::Vector3d u(std::cos(p), 0, -std::sin(p)), up(-std::sin(p), 0, -std::cos(p));
    const Eigen::Vector3d accel = r * (ddp * up - dp * dp * u);
    const Eigen::Quaterniond q(Eigen::AngleAxisd(p, Eigen::Vector3d::UnitY()));
    const Eigen::Vector3d reading = q.conjugate() * (Eigen::Vector3d(0, 0, -1) - accel / g);
    ImuSample s;
    for (int k = 0; k < 3; ++k) s.acc[k] = reading[k];
    s.gyro[1] = dp;
    s.time = t;
    out.push_back(s);
  }
  return out;
}

std::shared_ptr<Stabilizer::GyroStabilizer> Integrated(const std::vector<ImuSample>& samples) {
  auto stabilizer = std::make_shared<Stabilizer::GyroStabilizer>(-1, 10, 1);
  EXPECT_EQ(stabilizer->Process(samples, false, true), 0);
  return stabilizer;
}

TEST(SwingMotionTest, OneAndAHalfTurnsGiveOneFullSwing) {
  const std::vector<ImuSample> samples = SwungOnAString(1.5, 0, 16);
  CameraSwingMotion m(Integrated(samples));
  ASSERT_TRUE(m.Calculate(samples, true));
  EXPECT_EQ(m.swingAxis_, Eigen::Vector3d::UnitX());
  EXPECT_EQ(m.smoothedAccel_.cols(), 0);
  ASSERT_TRUE(m.AnalyseSwingRuns());
  EXPECT_LT(std::abs(m.planeNormal_.z()), 0.1);  // a vertical swing plane
  std::vector<bool> clockwise;
  const std::vector<CameraSwingMotion::Period> periods = m.GetSwingPeriods(clockwise, -1);
  ASSERT_EQ(periods.size(), 1u);
  ASSERT_EQ(clockwise.size(), 1u);
  const auto [start, end] = periods[0];
  // 1.08π either side of the middle of 3π: the middle 72 % of the turning.
  EXPECT_GT(start, 4.5);
  EXPECT_LT(end, 7.5);
  EXPECT_NEAR(std::abs(m.GetSwingAngle(end) - m.GetSwingAngle(start)), 2 * 3.392920065876977, 0.05);
  const auto runs = m.GetRunPeriods(clockwise[0]);
  ASSERT_FALSE(runs.empty());
  EXPECT_GE(m.FindRunIndex((start + end) / 2, clockwise[0]), 0);
  EXPECT_EQ(m.FindRunIndex(12, clockwise[0]), -1);

  // Within the swing the view looks along the swing direction, within the
  // few degrees the closed-loop smoothing of its table moves it.
  for (double t = start; t < end; t += 0.25) {
    const Eigen::Quaterniond q = m.GetRotation(t, clockwise[0]);
    ASSERT_NEAR(q.norm(), 1, 1e-9) << t;
    Eigen::Quaterniond camera;
    m.stabilizer_->GetOrientation(camera, t);
    const Eigen::Vector3d along = camera.conjugate() * m.swingAxis_;
    EXPECT_GT((q * Eigen::Vector3d::UnitX()).dot(-along), std::cos(15 * M_PI / 180)) << t;
  }
  EXPECT_EQ(m.GetRotation(12, clockwise[0]).coeffs(), Eigen::Quaterniond::Identity().coeffs());

  // A second analysis replaces the first.
  ASSERT_TRUE(m.AnalyseSwingRuns());
  EXPECT_EQ(m.GetSwingPeriods(clockwise, -1).size(), 1u);
}

TEST(SwingMotionTest, ThreeHundredFortyDegreesAndBackIsNoFullSwing) {
  const std::vector<ImuSample> samples = SwungOnAString(340.0 / 360, 3, 18);
  CameraSwingMotion m(Integrated(samples));
  ASSERT_TRUE(m.Calculate(samples, true));
  ASSERT_TRUE(m.AnalyseSwingRuns());
  EXPECT_TRUE(m.HasSwingRuns());
  std::vector<bool> clockwise;
  EXPECT_TRUE(m.GetSwingPeriods(clockwise, -1).empty());
  EXPECT_TRUE(clockwise.empty());
}

TEST(SwingMotionTest, StillCameraFindsNoAxis) {
  std::vector<ImuSample> samples = SwungOnAString(0, 0, 12);
  CameraSwingMotion m(Integrated(samples));
  m.SetSwingAxis(0, 0, 1);
  EXPECT_FALSE(m.Calculate(samples, true));
  EXPECT_EQ(m.swingAxis_, Eigen::Vector3d::UnitZ());
  // Equal times are dropped first: one sample is too few.
  for (ImuSample& s : samples) s.time = 1;
  EXPECT_FALSE(m.Calculate(samples, true));
}

// Three records within 30 ms make a grid of two times at 50 Hz: the call
// runs through, finds no motion and leaves that call's grid and filtered
// track beside the axis of the earlier call.
TEST(SwingMotionTest, TwoGridTimesAreAnalysed) {
  const std::vector<ImuSample> samples = SwungOnAString(1.5, 0, 16);
  CameraSwingMotion m(Integrated(samples));
  ASSERT_TRUE(m.Calculate(samples, true));
  const Eigen::Vector3d axis = m.swingAxis_;
  std::vector<ImuSample> brief(samples.begin(), samples.begin() + 3);
  for (size_t i = 0; i < brief.size(); ++i) brief[i].time = 0.015 * static_cast<double>(i);
  EXPECT_FALSE(m.Calculate(brief, true));
  EXPECT_EQ(m.swingAxis_, axis);
  EXPECT_EQ(m.times_.size(), 2);
  EXPECT_EQ(m.worldAccel_.cols(), 2);
}

TEST(SwingMotionTest, OwnStabiliserFromSamplesOrRawRecords) {
  const std::vector<ImuSample> samples = SwungOnAString(1.5, 0, 16);
  CameraSwingMotion fromSamples(samples, -1);
  EXPECT_GT(fromSamples.stabilizer_->GetOrientationCount(), 0);
  EXPECT_EQ(fromSamples.stabilizer_->GetAlgorithm(), 6);
  std::vector<Stabilizer::RawImuRecord> raw;
  for (const ImuSample& s : samples) {
    Stabilizer::RawImuRecord r{};
    r.time = static_cast<int64_t>(std::llround(s.time * 1e6));
    for (int k = 0; k < 3; ++k) {
      r.acc[k] = static_cast<uint16_t>(std::lround(32768 + s.acc[k] / 8.0 * 32768));
      r.gyro[k] = static_cast<uint16_t>(std::lround(32768 + s.gyro[k] * 180 / M_PI / 2000.0 * 32768));
    }
    raw.push_back(r);
  }
  CameraSwingMotion fromRaw(raw, -1);
  EXPECT_GT(fromRaw.stabilizer_->GetOrientationCount(), 0);
  // The records decoded with the sensor's ranges give the same swing axis.
  CameraSwingMotion m(Integrated(samples));
  ASSERT_TRUE(m.CalculateFromRawRecords(raw, true));
  EXPECT_EQ(m.swingAxis_, Eigen::Vector3d::UnitX());
}

TEST(SwingMotionTest, UnwrapNear) {
  EXPECT_DOUBLE_EQ(UnwrapNear(0.1, 6.0), 0.1 + 2 * M_PI);
  EXPECT_DOUBLE_EQ(UnwrapNear(0.5, 0.5 + 4 * M_PI), 0.5 + 4 * M_PI);
  EXPECT_DOUBLE_EQ(UnwrapNear(3.0, -3.0), 3.0 - 2 * M_PI);
}

// Counter-clockwise runs of given amplitudes, one after another on a
// 0.002 s grid, each a steady rise over 1000 samples.
CameraSwingMotion MadeRuns(const std::vector<double>& amplitudes) {
  CameraSwingMotion m(std::make_shared<Stabilizer::GyroStabilizer>(-1, 10, 1));
  const int per = 1000;
  const int n = per * static_cast<int>(amplitudes.size());
  m.times_.resize(n);
  m.angles_.resize(n);
  double base = 0;
  for (size_t r = 0; r < amplitudes.size(); ++r) {
    const int first = per * static_cast<int>(r);
    for (int i = 0; i < per; ++i) {
      m.times_[first + i] = 0.002 * (first + i);
      m.angles_[first + i] = base + amplitudes[r] * i / (per - 1);
    }
    base += amplitudes[r];
    m.ccwRuns_.emplace_back(first, first + per - 1);
  }
  return m;
}

TEST(SwingMotionTest, PeriodsByAmplitude) {
  const CameraSwingMotion m = MadeRuns({6.2, 6.7, 6.5, 6.126105674500097});
  std::vector<bool> clockwise;
  const auto two = m.GetSwingPeriods(clockwise, 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_NEAR(two[0].first, 2.0, 0.01);  // the 6.7 swing
  EXPECT_NEAR(two[1].first, 4.0, 0.01);  // then the 6.5 one
  EXPECT_EQ(clockwise, std::vector<bool>({false, false}));
  EXPECT_TRUE(m.GetSwingPeriods(clockwise, 0).empty());
  EXPECT_EQ(m.GetSwingPeriods(clockwise, -1).size(), 3u);  // the limit itself is no full swing
  // A counter-clockwise swing of at most 2.16π starts one sample in.
  const auto full = m.GetFullSwingPeriods(false);
  ASSERT_EQ(full.size(), 3u);
  EXPECT_DOUBLE_EQ(full[0].first, 0.002);
  EXPECT_TRUE(m.GetFullSwingPeriods(true).empty());
  EXPECT_EQ(m.GetRunPeriods(false).size(), 4u);
  EXPECT_DOUBLE_EQ(m.GetSwingAngle(-1), 0);
  EXPECT_DOUBLE_EQ(m.GetSwingAngle(0.001), 6.2 / 999 / 2);
}

// A track of ten grid times is too short for the drift filter's edge
// extension: the gravity-free track goes on unfiltered, not refused.
TEST(SwingMotionTest, ShortTrackStaysUnfiltered) {
  Eigen::Matrix3Xd accel(3, 10);
  for (int j = 0; j < 10; ++j) accel.col(j) = Eigen::Vector3d(0, std::sin(j * 0.7), -1);
  const std::vector<Eigen::Quaterniond> q(10, Eigen::Quaterniond::Identity());
  GravityFreeAcceleration tracks;
  ASSERT_TRUE(RemoveGravity(accel, q, 50.0, tracks));
  EXPECT_TRUE(tracks.world.isApprox(tracks.smoothed, 1e-15));
}

}  // namespace
}  // namespace cvn
