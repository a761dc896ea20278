#include "stabilizer/bullet_viewport_alys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "stabilizer/swing_plane_analysis.h"

namespace cvn {
namespace {

// ∫ of the smooth step 3x² − 2x³ from 0 to x, and the step and its slope.
double StepIntegral(double x) { return x <= 0 ? 0 : x >= 1 ? 0.5 + (x - 1) : x * x * x - x * x * x * x / 2; }
double Step(double x) { return x <= 0 ? 0 : x >= 1 ? 1 : x * x * (3 - 2 * x); }
double StepSlope(double x) { return x <= 0 || x >= 1 ? 0 : 6 * x * (1 - x); }

// A camera swung round a vertical axis on a 1 m circle at half a turn a
// second, facing outward, still for 4 s before and after; the accelerometer
// reads gravity as (0, 0, −1) g in the world, minus the swing's
// acceleration.
std::vector<ImuSample> SwungCamera(double rate) {
  const double w0 = M_PI, r = 1.0, g = 9.81;
  std::vector<ImuSample> out;
  for (int i = 0; i <= static_cast<int>(20 * rate); ++i) {
    const double t = i / rate;
    const double psi = w0 * (StepIntegral(t - 4) - StepIntegral(t - 15));
    const double dpsi = w0 * (Step(t - 4) - Step(t - 15));
    const double ddpsi = w0 * (StepSlope(t - 4) - StepSlope(t - 15));
    const Eigen::Vector3d radial(std::cos(psi), std::sin(psi), 0), tangent(-std::sin(psi), std::cos(psi), 0);
    const Eigen::Vector3d accel = r * (-dpsi * dpsi * radial + ddpsi * tangent);
    const Eigen::Quaterniond q(Eigen::AngleAxisd(psi, Eigen::Vector3d::UnitZ()));
    const Eigen::Vector3d reading = q.conjugate() * (Eigen::Vector3d(0, 0, -1) - accel / g);
    ImuSample s;
    for (int k = 0; k < 3; ++k) s.acc[k] = reading[k];
    s.gyro[2] = dpsi;
    s.time = t;
    out.push_back(s);
  }
  return out;
}

TEST(BulletTimeTest, SwungCameraGivesItsAxisAndSegment) {
  BulletViewportAlys b(-1, 1);
  ASSERT_EQ(b.Process(SwungCamera(200), true), 0);
  EXPECT_GT(b.swingAxis_.z(), 0.95);  // the swing turns positively about it
  EXPECT_FALSE(b.axisTilted_);
  EXPECT_EQ(std::abs(b.upVector_.x()), 1.0);
  const auto [tb, te] = b.GetSegmentTimes();
  EXPECT_GT(tb, 4.0);
  EXPECT_LT(tb, 7.0);
  EXPECT_GT(te, 13.0);
  EXPECT_LT(te, 16.0);
  EXPECT_EQ(b.GetSmoothedAcceleration().cols(), 0);
  EXPECT_EQ(b.swingAxes_.cols(), static_cast<Eigen::Index>(b.times_.size()));
  EXPECT_NEAR(b.times_.size(), 1000u, 1);
  ASSERT_FALSE(b.upTrack_.empty());
  EXPECT_EQ(b.upTrack_.size(), b.upTrackTimes_.size());
  // Half a turn a second: a crossing of the swing angle every 2 s.
  const std::vector<double> crossings = b.FindPhaseCrossings(0);
  ASSERT_GE(crossings.size(), 3u);
  for (size_t i = 1; i < crossings.size(); ++i) EXPECT_NEAR(crossings[i] - crossings[i - 1], 2.0, 0.1);
  EXPECT_EQ(b.CheckCrossingRegularity(1.0, 0.5), 0);
  EXPECT_EQ(b.CheckCrossingRegularity(0.4, 0.5), -1);
  EXPECT_TRUE(b.GetRotation(10).coeffs().allFinite());
  EXPECT_NEAR(b.GetRotation(10).norm(), 1, 1e-12);

  // A second analysis replaces the up track rather than appending a second
  // copy of the clip's times.
  const size_t track = b.upTrack_.size();
  ASSERT_EQ(b.Process(SwungCamera(200), true), 0);
  EXPECT_EQ(b.upTrack_.size(), track);

  // The stored result loads bit for bit into a fresh object.
  ByteVector bytes, again;
  ASSERT_TRUE(b.Serialize(bytes));
  BulletViewportAlys c(-1, 0);
  ASSERT_TRUE(c.Deserialize(bytes));
  ASSERT_TRUE(c.Serialize(again));
  EXPECT_EQ(again, bytes);
  EXPECT_EQ(c.useSwingAxes_, 1);
}

TEST(BulletTimeTest, TooFewRecords) {
  const std::vector<ImuSample> samples = SwungCamera(200);
  BulletViewportAlys b(-1, 1);
  EXPECT_EQ(b.Process({samples.begin(), samples.begin() + 10}, true), -1);
  EXPECT_EQ(b.stabilizer_->GetOrientationCount(), 0);
  EXPECT_EQ(b.Process({samples.begin(), samples.begin() + 499}, true), -1);
  EXPECT_GT(b.stabilizer_->GetOrientationCount(), 0);
  EXPECT_TRUE(b.times_.empty());
  // 600 records of which 450 increase: nothing changes.
  std::vector<ImuSample> repeated(samples.begin(), samples.begin() + 450);
  for (int i = 0; i < 150; ++i) repeated.push_back(samples[0]);
  EXPECT_EQ(b.Analyse(repeated, true), -1);
  EXPECT_TRUE(b.times_.empty());
}

// 500 records within 30 ms make a grid of two samples at 50 Hz: the
// analysis still runs and fills its tracks for both.
TEST(BulletTimeTest, TwoGridSamplesAreAnalysed) {
  std::vector<ImuSample> samples = SwungCamera(200);
  samples.resize(500);
  for (size_t i = 0; i < samples.size(); ++i) samples[i].time = 0.03 * static_cast<double>(i) / 499;
  BulletViewportAlys b(-1, 1);
  b.Process(samples, true);
  EXPECT_EQ(b.times_.size(), 2u);
  EXPECT_EQ(b.swingAxes_.cols(), 2);
  EXPECT_EQ(b.phaseTrack_.size(), 2u);
}

TEST(BulletTimeTest, FilteredRunIsIntegratedHoweverShort) {
  // Twenty records of which the last twelve turn implausibly fast (varied,
  // so that no channel reads as stuck): the eight kept are below the floor
  // of eleven, and are still integrated and analysed.
  std::vector<ImuSample> samples = SwungCamera(200);
  samples.resize(20);
  for (size_t i = 8; i < samples.size(); ++i) samples[i].gyro[0] = 40 + 0.1 * static_cast<double>(i);
  BulletViewportAlys b(-1, 1);
  EXPECT_EQ(b.ProcessFiltered(samples, 0.01, 1.0, true), -1);
  EXPECT_EQ(samples.size(), 8u);
  EXPECT_GT(b.stabilizer_->GetOrientationCount(), 0);

  std::vector<ImuSample> tooShort = SwungCamera(200);
  tooShort.resize(20);
  BulletViewportAlys c(-1, 1);
  EXPECT_EQ(c.ProcessFiltered(tooShort, 1.0, 1.0, true), -2);
  EXPECT_EQ(c.stabilizer_->GetOrientationCount(), 0);
}

// A hand-made result: a grid of 11 s, the segment from 4 s to 8 s, swing
// axis x, up vector z.
BulletViewportAlys MadeResult() {
  BulletViewportAlys b(-1, 1);
  for (int i = 0; i <= 11; ++i) b.times_.push_back(i);
  b.swingAxes_ = Eigen::Matrix3Xd::Zero(3, 12);
  b.swingAxes_.row(0).setOnes();
  b.swingAxis_ = Eigen::Vector3d::UnitX();
  b.upTrack_ = {Eigen::Vector3d::UnitZ(), Eigen::Vector3d::UnitY()};
  b.upTrackTimes_ = {0, 20};
  b.segBegin_ = 4;
  b.segEnd_ = 8;
  for (double t : b.times_) b.phaseTrack_.emplace_back(t, 0.5 * t);
  return b;
}

TEST(BulletTimeTest, Queries) {
  BulletViewportAlys b = MadeResult();
  EXPECT_EQ(b.GetRollAxis(6), Eigen::Vector3d::UnitZ());  // not tilted
  b.axisTilted_ = true;
  b.upTrack_ = {Eigen::Vector3d::UnitZ(), Eigen::Vector3d::UnitZ()};
  // Inside the segment up × swing = y; halfway there 1.5 s before; z again
  // 3.5 s before.
  EXPECT_TRUE(b.GetRollAxis(6).isApprox(Eigen::Vector3d::UnitY()));
  EXPECT_TRUE(b.GetRollAxis(2.5).isApprox(Eigen::Vector3d(0, 1, 1).normalized(), 1e-12));
  EXPECT_EQ(b.GetRollAxis(0.5), Eigen::Vector3d::UnitZ());

  // Up vector: extended backwards along the first interval, the last entry
  // after the end, nothing without a track.
  b.upTrack_ = {Eigen::Vector3d::UnitZ(), Eigen::Vector3d::UnitY()};
  EXPECT_TRUE(b.GetUpVector(10).isApprox(Eigen::Vector3d(0, 1, 1).normalized(), 1e-12));
  EXPECT_NEAR(b.GetUpVector(-10).dot(Eigen::Vector3d(0, -1, 1).normalized()), 1, 1e-12);
  EXPECT_EQ(b.GetUpVector(30), Eigen::Vector3d::UnitY());

  // Swing axis in the last grid interval: the last column unchanged.
  b.swingAxes_.col(11) = Eigen::Vector3d::UnitY();
  EXPECT_EQ(b.GetSwingAxis(10.5), Eigen::Vector3d::UnitY());
  EXPECT_TRUE(b.GetSwingAxis(9.5).isApprox(Eigen::Vector3d::UnitX()));
  b.useSwingAxes_ = 0;
  EXPECT_EQ(b.GetSwingAxis(10.5), b.swingAxis_);

  // Level up vector with up mode 1.
  b.upMode_ = 1;
  const Eigen::Matrix3d m = b.GetRotation(10).toRotationMatrix();
  EXPECT_NEAR(m.col(0).z(), 0, 1e-12);
  b.upMode_ = 0;
  EXPECT_NEAR((b.GetRotation(10) * Eigen::Vector3d::UnitX()).dot(-b.GetUpVector(10)), 1, 1e-12);

  // The angle 0.5·t passes 2.75 once, at 5.5 s, inside the segment.
  const std::vector<double> c = b.FindPhaseCrossings(2.75);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_NEAR(c[0], 5.5, 1e-12);
  EXPECT_TRUE(b.FindPhaseCrossings(4.75).empty());  // at 9.5 s, after it
  EXPECT_EQ(b.CheckCrossingRegularity(1, 0.5), -2);
  EXPECT_EQ(PhaseFraction(1.0, 0.0, 0.25), 0.25);
  EXPECT_EQ(PhaseFraction(1.0, 0.0, 1.5), -1);

  BulletViewportAlys empty(-1, 1);
  EXPECT_EQ(empty.GetSegmentTimes(), std::make_pair(0.0, 0.0));
  EXPECT_EQ(empty.GetUpVector(1), Eigen::Vector3d::Zero());
  EXPECT_TRUE(empty.FindPhaseCrossings(0).empty());
}

TEST(BulletTimeTest, AnalysisSteps) {
  struct RunCase {
    std::vector<std::pair<size_t, size_t>> runs;  // flagged [from, to)
    std::pair<int32_t, int32_t> segment;
  };
  const RunCase cases[] = {
      {{{40, 60}}, {40, 59}},            // 30 after widening: 10 shorter
      {{{40, 48}}, {40, 47}},            // 8, widened to 18 and taken back
      {{{20, 30}, {60, 70}}, {20, 29}},  // equal runs: the earlier
      {{}, {0, 0}},
  };
  for (const RunCase& c : cases) {
    std::vector<uint8_t> flags(100, 0);
    for (const auto& [from, to] : c.runs) std::fill(flags.begin() + from, flags.begin() + to, 1);
    EXPECT_EQ(FindLongestRun(flags), c.segment);
  }
  std::vector<uint8_t> flags(3, 1);
  EXPECT_EQ(FindLongestRun(std::vector<uint8_t>(5, 1)), std::make_pair(0, 0));  // never completed

  // A steady turn flags the middles of its full windows; 40 steps are too
  // few for one.
  Eigen::Matrix3Xd axes = Eigen::Matrix3Xd::Zero(3, 100), dirs(3, 100);
  axes.row(2).setOnes();
  for (int j = 0; j < 100; ++j) dirs.col(j) = Eigen::Vector3d(std::cos(0.05 * j), std::sin(0.05 * j), 0);
  std::vector<double> angles;
  TrackSwingAngles(axes, dirs, 0.03, 40, flags, angles, false);
  EXPECT_NEAR(angles[99], 0.05 * 99, 1e-9);  // unwrapped
  for (size_t j = 0; j < 100; ++j) EXPECT_EQ(flags[j], j >= 20 && j <= 79 ? 1 : 0) << j;
  TrackSwingAngles(axes.leftCols(40), dirs.leftCols(40), 0.03, 40, flags, angles, false);
  EXPECT_EQ(std::count(flags.begin(), flags.end(), 1), 0);

  // A circle's scatter: its normal, strengths (½, ½, 0) + 0.05.
  Eigen::Vector3d axis, strengths;
  PlaneNormalOfScatter(Eigen::Vector3d(0.5, 0, 0.5).asDiagonal(), axis, strengths);
  EXPECT_NEAR(std::abs(axis.y()), 1, 1e-12);
  EXPECT_TRUE(strengths.isApprox(Eigen::Vector3d(0.55, 0.55, 0.05)));
  // Flatness that hardly varies flags nothing.
  EXPECT_FALSE(DetectPlanarSamples(Eigen::Matrix3Xd::Constant(3, 50, 0.3), flags));
  EXPECT_EQ(std::count(flags.begin(), flags.end(), 1), 0);
}

// The sign of the first fitted axis follows the first direction, and column
// 0 then takes that axis. The scatter of D_0 and of -D_0 is the same, so of
// the two cases one needs its axis turned round.
TEST(BulletTimeTest, FirstSwingAxisFollowsFirstDirection) {
  for (const double sign : {1.0, -1.0}) {
    Eigen::Matrix3Xd d(3, 5);
    d.col(0) = sign * Eigen::Vector3d(0.6, 0, 0.8);
    for (int j = 1; j < 5; ++j) d.col(j) = Eigen::Vector3d(std::cos(M_PI / 2 * (j - 1)), std::sin(M_PI / 2 * (j - 1)), 0);
    Eigen::Matrix3Xd axes, strengths;
    FitSwingAxes(d, axes, 2, strengths);
    // The window of column 1 holds D_0, x and y: its normal is (1, 0, -2)/sqrt(5) up to sign.
    EXPECT_NEAR(std::abs(axes.col(1).dot(Eigen::Vector3d(1, 0, -2) / std::sqrt(5.0))), 1, 1e-9) << sign;
    EXPECT_GT(axes.col(1).dot(d.col(0)), 0) << sign;
    EXPECT_EQ(axes.col(0), axes.col(1)) << sign;
    for (int k = 2; k < 4; ++k) EXPECT_GE(axes.col(k).dot(axes.col(k - 1)), 0) << sign << " " << k;
  }
}

// Each case spoils a valid record in one way; the loader refuses it
// without throwing and keeps what it held.
TEST(BulletTimeTest, RecordLoaderRefusesBrokenRecords) {
  BulletViewportAlys made = MadeResult();
  made.upMode_ = 2;
  ByteVector good;
  ASSERT_TRUE(made.Serialize(good));
  {
    BulletViewportAlys fresh(-1, 0);
    ByteVector empty;
    ASSERT_TRUE(fresh.Serialize(empty));
    EXPECT_EQ(empty.size(), 117u);
  }
  const size_t countAt = 8, timesAt = 16;
  const size_t upTrackCountAt = timesAt + 12 * 8 + 48;
  const size_t upTimesCountAt = upTrackCountAt + 8 + 2 * 24;
  const size_t tiltedAt = upTimesCountAt + 8 + 2 * 8;
  const size_t phaseCountAt = tiltedAt + 9, rowsAt = phaseCountAt + 8 + 12 * 16 + 4;
  const auto putU64 = [](ByteVector& b, size_t at, uint64_t v) { std::memcpy(b.data() + at, &v, 8); };
  const auto putF64 = [](ByteVector& b, size_t at, double v) { std::memcpy(b.data() + at, &v, 8); };
  const auto putI32 = [](ByteVector& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); };
  struct Case {
    const char* what;
    std::function<void(ByteVector&)> spoil;
  };
  const Case cases[] = {
      {"tag", [&](ByteVector& b) { b[0] = 2; }},
      {"grid count past the end", [&](ByteVector& b) { putU64(b, countAt, uint64_t(1) << 62); }},
      {"negative grid count", [&](ByteVector& b) { putU64(b, countAt, uint64_t(-1)); }},
      {"times out of order", [&](ByteVector& b) { putF64(b, timesAt + 3 * 8, 1.5); }},
      {"time not finite", [&](ByteVector& b) { putF64(b, timesAt, NAN); }},
      {"swing axis not unit", [&](ByteVector& b) { putF64(b, timesAt + 12 * 8, 2.0); }},
      {"up vector not finite", [&](ByteVector& b) { putF64(b, timesAt + 12 * 8 + 24, INFINITY); }},
      {"up track count", [&](ByteVector& b) { putU64(b, upTrackCountAt, 1); }},
      {"up track times out of order", [&](ByteVector& b) { putF64(b, upTimesCountAt + 16, -1); }},
      {"segment past the grid", [&](ByteVector& b) { putI32(b, tiltedAt + 5, 12); }},
      {"segment reversed", [&](ByteVector& b) { putI32(b, tiltedAt + 1, 9); }},
      {"negative segment", [&](ByteVector& b) { putI32(b, tiltedAt + 1, -1); }},
      {"phase track count", [&](ByteVector& b) { putU64(b, phaseCountAt, 11); }},
      {"rows", [&](ByteVector& b) { putU64(b, rowsAt, 4); }},
      {"axis columns", [&](ByteVector& b) { putU64(b, rowsAt + 8, 11); }},
      {"axis columns past the end", [&](ByteVector& b) { putU64(b, rowsAt + 8, uint64_t(1) << 61); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteVector bad = good;
    c.spoil(bad);
    BulletViewportAlys b = MadeResult();
    ByteVector before, after;
    b.Serialize(before);
    EXPECT_FALSE(b.Deserialize(bad));
    b.Serialize(after);
    EXPECT_EQ(after, before);
  }
  // Cut anywhere, from inside the tag on.
  for (size_t size = 0; size < good.size(); ++size) {
    BulletViewportAlys b(-1, 0);
    EXPECT_FALSE(b.Deserialize(ByteVector(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)))) << size;
    EXPECT_TRUE(b.times_.empty());
  }
  BulletViewportAlys b(-1, 0);
  ASSERT_TRUE(b.Deserialize(good));
  EXPECT_EQ(b.upMode_, 2);
  EXPECT_EQ(b.segEnd_, 8);
}

}  // namespace
}  // namespace cvn
