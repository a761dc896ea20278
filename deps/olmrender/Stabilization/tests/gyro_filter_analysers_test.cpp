// The gyro filter over the core's online filters, bullet-time and swing
// analysers, automatic field of view and camera tracking: each answer
// against the core object's own answer for the same input; and a hand-held
// path through the whole stabiliser.
#include <gtest/gtest.h>

#include <cmath>

#include "Stabilization/sequence_stabilizer.h"
#include "llog/testing/log_capture.h"
#include "orient_filters/create_orient_filter.h"
#include "view_filters/boundary/stereoscopic_project_boundry.h"
#include "view_filters/footage/footage_filter_auto_fov.h"

namespace olmrender {
namespace {

const std::string kTwoLens = "2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113";
// Video time 0 lies at this point of the gyro clock, so video 100 ms is gyro 5.1 s. Tests that
// build a SequenceStabilizer query its gyro filter in gyro seconds and the stabiliser itself in
// video milliseconds; the live test is the exception and passes gyro milliseconds.
constexpr double kGyroStartMs = 5000;

// q · (0, 0, 1, 0).
Eigen::Quaterniond HalfTurn(const Eigen::Quaterniond& q) { return Eigen::Quaterniond(-q.z(), q.y(), -q.x(), q.w()); }

// angularDistance gives the angle in radians between two rotations and treats q and −q as equal,
// so a flipped sign does not fail a comparison here.
bool Near(const Eigen::Quaterniond& a, const Eigen::Quaterniond& b, double tol = 1e-9) {
  return a.angularDistance(b) < tol;
}

// A slow pan about z at 0.2 rad/s with a 3 Hz shake about x, 200 Hz, 0-2 s.
std::shared_ptr<cvn::Stabilizer::GyroStabilizer> PanningCore() {
  auto core = std::make_shared<cvn::Stabilizer::GyroStabilizer>(-1, 10, 1);
  std::vector<cvn::ImuSample> samples;
  // 401 samples, 5 ms apart, with both ends included. The shake is a cosine in rate and so a sine
  // in angle, about 0.05 / (2π · 3) = 0.0027 rad either way, and it leaves no drift behind.
  for (int i = 0; i <= 400; ++i) {
    cvn::ImuSample s;
    s.acc[2] = -1;
    s.gyro[0] = 0.05 * std::cos(2 * M_PI * 3 * i * 0.005);
    s.gyro[2] = 0.2;
    s.time = i * 0.005;
    samples.push_back(s);
  }
  core->Process(samples, true, false);
  return core;
}

std::shared_ptr<GyroFilter> MakeFilter(GyroFilterCategory category, StabType type,
                                       cvn::Stabilizer::FootageFilterType footage =
                                           cvn::Stabilizer::FootageFilterType::CVN_ORIENT) {
  auto f = std::make_shared<GyroFilter>(PanningCore(), std::make_shared<GyroTimeConverter>(), nullptr, category);
  // The lock is held to the end of the function, so InitFilter runs under it. Feed and
  // ReloadFilter, in contrast, are called by the tests with the lock released.
  GyroFilter::Lock lock(f->mutex_);
  f->SetStabType(type, lock);
  f->SetLensOffset(kTwoLens, lock);
  f->SetFootageFilterType(footage, lock);
  f->windowSize_ = 5;
  f->windowFrameRate_ = 30;
  // Just the online category reads from a live queue. Its size matches what a live
  // SequenceStabilizer reports further down.
  if (category == GyroFilterCategory::kOnlineFilter) f->gyroQueue_ = std::make_shared<CircularQueue>(1000, "test");
  EXPECT_TRUE(f->InitFilter());
  return f;
}

std::shared_ptr<std::vector<double>> Times(double end) {
  auto list = std::make_shared<std::vector<double>>();
  // Times are in seconds. The slack of 1e-9 keeps the last sample if rounding puts i * 0.005 a
  // hair above end; Times(1.0) gives 201 entries, the count the online test expects in the queue.
  for (int i = 0; i * 0.005 <= end + 1e-9; ++i) list->push_back(i * 0.005);
  return list;
}

// The online filter of the same type, set up as a reload sets it up.
std::shared_ptr<cvn::SlidingWindowFilterBase> Twin(const GyroFilter& g) {
  // The twin's answers are compared to within 1e-9 rad, so every setting and the order of the two
  // Resets matter: a step that differs from the real set-up shows up as a failed comparison.
  auto t = cvn::CreateOrientFilter(4);
  t->stabType_ = static_cast<int32_t>(StabType::kFullDirectional);
  EXPECT_TRUE(t->SetLensOffset(kTwoLens, true));
  t->readoutTime_ = 0;
  t->gyroStabilizer_ = g.gyroStabilizer_;
  auto core = g.gyroStabilizer_;
  // The lambda holds its own reference to the core, so the twin can outlive the filter it copies.
  // Identity is returned if the core leaves q untouched.
  t->orientationAt_ = [core](double s) {
    Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
    core->GetOrientation(q, s);
    return q;
  };
  t->EnableBoundaryTest();
  t->outputCapacity_ = 200;
  t->Reset();
  t->windowSize_ = 5;
  t->Reset();
  return t;
}

TEST(GyroFilterOnline, TheWindowRunsAheadAtTheFrameRateFromTheLiveQueue) {
  auto g = MakeFilter(GyroFilterCategory::kOnlineFilter, StabType::kFullDirectional);
  EXPECT_TRUE(Near(g->GetOrient(0.5), Eigen::Quaterniond::Identity()));  // nothing fed yet
  g->Feed(Times(1.0));
  EXPECT_EQ(g->gyroQueue_->Count(), 201u);

  auto twin = Twin(*g);
  Eigen::Quaterniond last = Eigen::Quaterniond::Identity();
  int answered = 0;
  // The twin answers 0 when it has a view for t. When it has none, the gyro filter is expected to
  // repeat its previous answer, starting from identity, so last is carried from one query to the
  // next. HalfTurn accounts for the turn about z that the gyro filter adds to the core filter's
  // answer.
  const auto expect = [&](double t) {
    Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
    if (twin->GetOrient(t, q) == 0) {
      last = HalfTurn(q);
      ++answered;
    }
    EXPECT_TRUE(Near(g->GetOrient(t), last)) << t;
  };
  const double frameMs = 1000.0 / 30;
  // Starts at the first query's time and keeps its value between calls, so the second feed carries
  // on from the frame after the last one fed: 500, 533.3, 566.7 and so on.
  double next = 500;
  const auto feedTwin = [&](double lastMs) {
    for (; next <= lastMs; next += frameMs) {
      // The twin is fed from the filter's own queue and not from the core, so both see the same
      // values with the same rounding.
      const glm::quat o = g->gyroQueue_->GetGyroData(next).orientQuat;
      twin->Feed(Eigen::Quaterniond(o.w, o.x, o.y, o.z), next * 0.001, -1.0);
    }
  };
  // The first query feeds 500 ms and every frame after it up to 1000 ms;
  // later queries feed nothing more until a longer list arrives.
  feedTwin(1000);
  for (double t : {0.5, 0.6, 0.8}) expect(t);
  g->Feed(Times(1.5));
  feedTwin(1500);
  for (double t : {0.9, 1.1, 1.3}) expect(t);
  // Without this the test would also pass if neither side ever produced a view and identity were
  // compared with identity.
  EXPECT_GT(answered, 0);
}

TEST(GyroFilterOnline, MaxAngleAndRefusedTypes) {
  auto g = MakeFilter(GyroFilterCategory::kOnlineFilter, StabType::kFullDirectional);
  auto online = std::dynamic_pointer_cast<cvn::SlidingWindowFilterBase>(g->GetFilter());
  ASSERT_NE(online, nullptr);
  EXPECT_EQ(online->outputCapacity_, 200);
  EXPECT_EQ(online->windowSize_, 5);
  {
    GyroFilter::Lock lock(g->mutex_);
    g->SetOnlineFilterMaxAngle(60, lock);
  }
  // The setter takes degrees and the filter keeps the cosine: cos 60° = 0.5.
  EXPECT_NEAR(online->maxAngleCos_, 0.5, 1e-12);
  EXPECT_NEAR(online->limitCos_, 0.5, 1e-12);
  // A range feed is refused for a sliding window.
  g->Feed(0.0, 1.0);
  EXPECT_TRUE(Near(g->GetOrient(0.5), Eigen::Quaterniond::Identity()));
  // A type without an online filter keeps the one there is.
  {
    GyroFilter::Lock lock(g->mutex_);
    // The refusal is looked for in ReloadFilter, called after the braces have released the lock:
    // it must return false and leave the same filter object in place.
    g->SetOnlineFilterType(static_cast<cvn::Stabilizer::OnlineFilterType>(9), lock);
  }
  EXPECT_FALSE(g->ReloadFilter());
  EXPECT_EQ(g->GetFilter(), online);
}

TEST(GyroFilterOffline, AutomaticFovAndLookUpRateAreTheFiltersAnswers) {
  auto g = MakeFilter(GyroFilterCategory::kOfflineFilter, StabType::kFullDirectional,
                      cvn::Stabilizer::FootageFilterType::CVN_AUTO_FOV);
  {
    GyroFilter::Lock lock(g->mutex_);
    g->SetGyroFilterRenderFovAdjust(1.0, 0.5, 1.0471975511965976, 0.5625, lock);
    g->SetAutoFovRange(20, lock);
  }
  // MakeFilter has already built a filter, and these settings come after it. The reload has to
  // precede GetFilter below, since a pointer taken earlier could belong to a filter that has been
  // replaced.
  ASSERT_TRUE(g->ReloadFilter());
  g->Feed(Times(2.0));
  auto fov = std::dynamic_pointer_cast<cvn::FootageFilterAutoFov>(g->GetFilter());
  ASSERT_NE(fov, nullptr);
  EXPECT_TRUE(fov->rangeSet_);
  EXPECT_GT(fov->GetViewMaxFov(0.5), fov->GetViewMinFov(0.5));
  for (double t : {0.1, 0.7, 1.3, 1.9}) {
    const double x = g->GetHorizontalFovRad(t);
    // Compared for exact equality: the gyro filter must hand on the core's number without any
    // arithmetic of its own.
    EXPECT_EQ(x, fov->GetViewFovAt(t, 0.5)) << t;
    EXPECT_GT(x, 0) << t;
  }
  GyroFilter::Lock lock(g->mutex_);
  for (double angle : {0.0, 0.3, 1.2}) {
    // The same axis, passed as three numbers on one side and as a vector on the other.
    EXPECT_EQ(g->CheckLookUpRate(lock, angle, 0, 1, 0), fov->CheckLookUpRate(angle, Eigen::Vector3d(0, 1, 0)));
  }
  EXPECT_FALSE(g->CheckIfOutofBoundry(0.5, 0, false, lock));  // never for the automatic field of view
}

TEST(GyroFilterOffline, GravityCalibrationFovLeavesTheBoundarysCamera) {
  auto g = MakeFilter(GyroFilterCategory::kOfflineFilter, StabType::kFullDirectional);
  {
    GyroFilter::Lock lock(g->mutex_);
    g->SetGyroFilterRenderFovAdjust(1.0, 0.5, 1.0471975511965976, 0.5625, lock);
  }
  ASSERT_TRUE(g->ReloadFilter());
  const auto boundary = g->GetFilter()->boundary_;
  ASSERT_NE(boundary, nullptr);
  const Eigen::Vector2d before = boundary->GetFovDegrees();
  const double fov = g->GetMaxAvailableFovOf360GravityCalib();
  // The search has to run on a copy of the boundary. If it ran on the filter's own, the field of
  // view here would change and later boundary checks would use the wrong camera; the repeated call
  // below would show a result that depends on earlier calls.
  EXPECT_EQ(boundary->GetFovDegrees(), before);
  EXPECT_EQ(g->GetMaxAvailableFovOf360GravityCalib(), fov);
  auto* stereo = dynamic_cast<cvn::StereoscopicProjectBoundry*>(boundary.get());
  ASSERT_NE(stereo, nullptr);
  cvn::StereoscopicProjectBoundry probe(*stereo);
  EXPECT_EQ(fov, probe.SearchGravityCalibFov());
  EXPECT_GT(fov, 0);
  EXPECT_NE(probe.GetFovDegrees(), before);  // the search itself moves the camera it works on
}

TEST(GyroFilterOffline, CameraTrackingSwapsTheAnglePairBetweenTheSides) {
  struct Case {
    GyroFilterCategory category;
    StabType type;
    cvn::Stabilizer::FootageFilterType footage;
    bool supported;
  };
  using F = cvn::Stabilizer::FootageFilterType;
  // The first row is the supported set-up, and each other row changes one thing in it: the
  // stabilisation type, the footage filter, then the category. A wrong answer thus points at the
  // condition that is missing.
  const Case cases[] = {
      {GyroFilterCategory::kOfflineFilter, StabType::kFullDirectional, F::CVN_EULER_ORIENT, true},
      {GyroFilterCategory::kOfflineFilter, StabType::kZDirectional, F::CVN_EULER_ORIENT, false},
      {GyroFilterCategory::kOfflineFilter, StabType::kFullDirectional, F::CVN_ORIENT, false},
      {GyroFilterCategory::kOnlineFilter, StabType::kFullDirectional, F::CVN_EULER_ORIENT, false},
  };
  for (const Case& c : cases) {
    auto g = MakeFilter(c.category, c.type, c.footage);
    GyroFilter::Lock lock(g->mutex_);
    EXPECT_EQ(g->SupportTrackCameraOrientation(lock), c.supported);
    // 7 and 8 are marker values: a refused query must leave both outputs as they were.
    double first = 7, second = 8;
    if (!c.supported) {
      EXPECT_FALSE(g->GetCameraTrackOrientation(lock, 0.5, first, second));
      EXPECT_EQ(first, 7);
      EXPECT_EQ(second, 8);
      continue;
    }
    // Feed is called without the lock, so it is dropped here and taken again for the calls that
    // want it as an argument.
    lock.unlock();
    g->Feed(Times(2.0));
    lock.lock();
    auto adaptive = std::dynamic_pointer_cast<cvn::AdaptiveViewPortFilter>(g->GetFilter());
    ASSERT_NE(adaptive, nullptr);
    // (first, second) here is (second, first) on the filter's side.
    g->UpdateCameraTrackOrientation(lock, 1.0, 0.1, 0.2);
    bool seeded = false;
    // Exact comparison works because the pair is expected to be stored as given, just swapped:
    // (0.1, 0.2) goes in and (0.2, 0.1) is kept.
    for (const auto& a : adaptive->trackAngles_) seeded = seeded || (a[0] == 0.2 && a[1] == 0.1);
    EXPECT_TRUE(seeded);
    ASSERT_TRUE(g->GetCameraTrackOrientation(lock, 1.0, first, second));
    double angles[2];
    adaptive->GetTrackAngles(1.0, angles);
    EXPECT_EQ(first, angles[1]);
    EXPECT_EQ(second, angles[0]);
    EXPECT_NEAR(first, 0.1, 1e-6);
    EXPECT_NEAR(second, 0.2, 1e-6);
  }
}

// ∫ of the smooth step 3x² − 2x³ from 0 to x, and the step and its slope.
double StepIntegral(double x) { return x <= 0 ? 0 : x >= 1 ? 0.5 + (x - 1) : x * x * x - x * x * x * x / 2; }
double Step(double x) { return x <= 0 ? 0 : x >= 1 ? 1 : x * x * (3 - 2 * x); }
// The slope is 0 at both ends of the step and peaks at 1.5 in the middle, so motions built from it
// start and stop without a jump in acceleration.
double StepSlope(double x) { return x <= 0 || x >= 1 ? 0 : 6 * x * (1 - x); }

struct Motion {
  Eigen::Vector3d accelG;  // world acceleration of the camera, in g
  Eigen::Quaterniond q;    // camera orientation
  Eigen::Vector3d rate;    // body rate
};

// 200 Hz records on the gyro clock from kGyroStartMs: the accelerometer
// reads gravity (0, 0, −1) g minus the motion's acceleration.
std::vector<uint8_t> Records(double seconds, const std::function<Motion(double)>& motion) {
  std::vector<uint8_t> bytes;
  // Both ends are included, so 3 s give 601 records.
  for (int i = 0; i <= static_cast<int>(seconds * 200); ++i) {
    const double t = i / 200.0;
    const Motion m = motion(t);
    // The conjugate turns the world vector into the camera's own frame, which is where a sensor
    // fixed to the camera measures. A camera at rest and unrotated reads (0, 0, −1).
    const Eigen::Vector3d reading = m.q.conjugate() * (Eigen::Vector3d(0, 0, -1) - m.accelG);
    // Whole milliseconds, 5 per step, so the stored times carry no rounding.
    const int64_t ms = static_cast<int64_t>(kGyroStartMs) + i * 5;
    const double values[6] = {reading.x(), reading.y(), reading.z(), m.rate.x(), m.rate.y(), m.rate.z()};
    const size_t at = bytes.size();
    bytes.resize(at + 56);
    std::memcpy(bytes.data() + at, &ms, 8);
    std::memcpy(bytes.data() + at + 8, values, 48);
  }
  return bytes;
}

// Swung round a vertical axis on a 1 m circle at half a turn a second.
Motion SwungRound(double t) {
  // The turn speeds up from 4 to 5 s, holds π rad/s until 15 s and has stopped by 16 s. The two
  // integrals then differ by 11, so the camera ends 11π rad on, five and a half turns.
  const double w0 = M_PI;
  const double psi = w0 * (StepIntegral(t - 4) - StepIntegral(t - 15));
  const double dpsi = w0 * (Step(t - 4) - Step(t - 15));
  const double ddpsi = w0 * (StepSlope(t - 4) - StepSlope(t - 15));
  const Eigen::Vector3d radial(std::cos(psi), std::sin(psi), 0), tangent(-std::sin(psi), std::cos(psi), 0);
  // In the steady part the pull towards the centre is π² · 1 m = 9.87 m/s², about 1 g, and the
  // tangential term is 0. Dividing by 9.81 turns m/s² into g.
  return {(-dpsi * dpsi * radial + ddpsi * tangent) / 9.81,
          Eigen::Quaterniond(Eigen::AngleAxisd(psi, Eigen::Vector3d::UnitZ())), Eigen::Vector3d(0, 0, dpsi)};
}

// Swung on a 0.3 m string in a vertical plane, one and a half turns.
Motion OnAString(double t) {
  // With stop at 7 s the angle ends at 3π, one and a half turns, and the swing lasts from 4 to 8 s
  // with its ramps. On the gyro clock that is 9 to 13 s.
  const double w0 = M_PI, r = 0.3, stop = 4 + 1.5 * 2;
  const double p = w0 * (StepIntegral(t - 4) - StepIntegral(t - stop));
  const double dp = w0 * (Step(t - 4) - Step(t - stop));
  const double ddp = w0 * (StepSlope(t - 4) - StepSlope(t - stop));
  // u points outward along the string and up is its derivative by p, the direction of travel. The
  // rotation about y by p carries the camera's x axis onto u, so the camera faces the same way
  // relative to the string throughout.
  const Eigen::Vector3d u(std::cos(p), 0, -std::sin(p)), up(-std::sin(p), 0, -std::cos(p));
  return {r * (ddp * up - dp * dp * u) / 9.81, Eigen::Quaterniond(Eigen::AngleAxisd(p, Eigen::Vector3d::UnitY())),
          Eigen::Vector3d(0, dp, 0)};
}

std::shared_ptr<FixGyroData> Gyro(const std::vector<uint8_t>& bytes) {
  auto buffer = std::make_shared<RawDataMemBuffer>(
      awl::WritableBufferRef(bytes.data(), static_cast<int>(bytes.size())), 56);
  return std::make_shared<FixGyroData>(-1, kGyroStartMs, buffer);
}

std::shared_ptr<FixGyroData> NoGyro() {
  // A source with a start time and no record buffers: a stabiliser made from it has no motion data
  // here and depends on the cached buffers it is given.
  return std::make_shared<FixGyroData>(-1, std::vector<double>{kGyroStartMs},
                                       std::vector<std::shared_ptr<RawDataBufferBase>>{});
}

std::vector<cvn::MediaSampleTime> Frames(double seconds) {
  std::vector<cvn::MediaSampleTime> pts;
  // The end is left out: 3 s give 90 frames, the last at 2966.7 ms.
  for (int i = 0; i < seconds * 30; ++i) pts.emplace_back(0, i * 1000.0 / 30.0);
  return pts;
}

constexpr auto kBrute = cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE;

// The sample records of Records' bytes.
std::vector<cvn::ImuSample> Samples(const std::vector<uint8_t>& bytes) {
  // Must follow the byte layout Records writes: time at 0, accelerometer at 8, gyro at 32, 56
  // bytes in all. Times become gyro seconds, so the first sample is at 5.0.
  std::vector<cvn::ImuSample> samples;
  for (size_t at = 0; at < bytes.size(); at += 56) {
    int64_t ms;
    cvn::ImuSample x;
    std::memcpy(&ms, bytes.data() + at, 8);
    std::memcpy(x.acc, bytes.data() + at + 8, 24);
    std::memcpy(x.gyro, bytes.data() + at + 32, 24);
    x.time = ms / 1000.0;
    samples.push_back(x);
  }
  return samples;
}

TEST(GyroFilterAnalysers, BulletTimeAnswersTheAnalysersViewAndRestoresFromItsCache) {
  const std::vector<uint8_t> bytes = Records(20, SwungRound);
  SequenceStabilizer s(Gyro(bytes), StabType::kBulletTime, kBrute);
  s.SetVideoPtsList(Frames(20));
  ASSERT_EQ(s.LoadData(), 0);
  const auto alys = s.GetBulletViewAlys();
  ASSERT_NE(alys, nullptr);
  EXPECT_EQ(alys->stabilizer_, s.GetMultiCvnStabilizers()[0]);  // the analyser's core is the primary one
  const auto [begin, end] = alys->GetSegmentTimes();
  // The steady part of SwungRound lasts 10 s, from gyro second 10 to 20, so a segment above 5 s
  // cannot come from the ramps alone.
  EXPECT_GT(end - begin, 5.0);  // the steady swing was found
  const auto filter = s.GetGyroFilter();
  double turned = 0;
  // Gyro seconds, kept a second inside the clip, which runs from 5 to 25.
  for (double t = 6; t < 24; t += 1.5) {
    const Eigen::Quaterniond expected = HalfTurn(alys->GetRotation(t));
    EXPECT_TRUE(Near(filter->GetOrient(t), expected)) << t;
    turned = std::max(turned, expected.angularDistance(HalfTurn(alys->GetRotation(6))));
  }
  // Guards against a view that never moves, which would match itself at every time and prove
  // nothing.
  EXPECT_GT(turned, 0.1);

  auto state = std::make_shared<std::vector<char>>();
  auto bullet = std::make_shared<std::vector<char>>();
  ASSERT_TRUE(s.GetSerializedStabilizerBuffer(state));
  ASSERT_TRUE(s.GetSerializedBulletTimeBuffer(bullet));
  EXPECT_TRUE(Stabilizer::CanLoadBulletTimeFromCachedBuffer(-1, bullet));

  // Both caches are needed: one restores the core's orientations, the other the bullet-time
  // analysis. They have to be set before LoadData.
  SequenceStabilizer cached(NoGyro(), StabType::kBulletTime, kBrute);
  cached.SetSerializedStabilizerBuffer(state);
  cached.SetSerializedBulletTimeBuffer(bullet);
  cached.SetVideoPtsList(Frames(20));
  ASSERT_EQ(cached.LoadData(), 0);
  EXPECT_TRUE(cached.IsBulletTimeLoadedFromBuffer());
  for (double t = 6; t < 24; t += 1.5) {
    // The tolerance is wider than the default 1e-9, because this compares a restored stabiliser
    // with the one that was saved.
    EXPECT_TRUE(Near(cached.GetGyroFilter()->GetOrient(t), filter->GetOrient(t), 1e-6)) << t;
  }

  // A cut analysis is refused by the validator and fails the load with its code.
  auto cut = std::make_shared<std::vector<char>>(bullet->begin(), bullet->begin() + bullet->size() / 2);
  EXPECT_FALSE(Stabilizer::CanLoadBulletTimeFromCachedBuffer(-1, cut));
  SequenceStabilizer broken(NoGyro(), StabType::kBulletTime, kBrute);
  broken.SetSerializedStabilizerBuffer(state);
  broken.SetSerializedBulletTimeBuffer(cut);
  // The stabiliser state is intact and just the analysis is cut, so the code must name the
  // bullet-time step, and the object must not count as loaded.
  EXPECT_EQ(broken.LoadData(), SequenceStabilizer::kBulletTimeRestoreFailed);
  EXPECT_FALSE(broken.IsLoaded());
}

TEST(GyroFilterAnalysers, SwingMotionPeriodsAndViewsAreTheAnalysersOwn) {
  const std::vector<uint8_t> bytes = Records(12, OnAString);
  SequenceStabilizer s(Gyro(bytes), StabType::kStabSwingMotion, kBrute);
  s.SetVideoPtsList(Frames(12));
  ASSERT_EQ(s.LoadData(), 0);
  const std::vector<SwingMotionPeriod> info = s.GetSwingMotionInfo();
  ASSERT_EQ(info.size(), 1u);

  // The same analysis over the stabiliser's own core.
  cvn::CameraSwingMotion m(s.GetMultiCvnStabilizers()[0]);
  // The order matters: the samples are analysed first, then the runs are followed, and after that
  // the periods are read.
  ASSERT_TRUE(m.Calculate(Samples(bytes), false));
  m.AnalyseSwingRuns();
  // Runs parallel to periods: clockwise[i] is the direction of periods[i].
  std::vector<bool> clockwise;
  const auto periods = m.GetSwingPeriods(clockwise, 1);
  ASSERT_EQ(periods.size(), 1u);
  const auto converter = s.GetTimeConverter();
  // The analyser works in gyro seconds and the reported info in video milliseconds, so the
  // expected value is scaled by 1000 and passed through the converter.
  EXPECT_DOUBLE_EQ(info[0].beginMs, converter->ToVideoTimeMs(periods[0].first * 1000, 0));
  EXPECT_DOUBLE_EQ(info[0].endMs, converter->ToVideoTimeMs(periods[0].second * 1000, 0));
  EXPECT_EQ(info[0].direction, clockwise[0] ? 1 : 2);
  // Pins the conversion to plain numbers as well: a period starting at gyro 9.2 s must be reported
  // at 4200 ms.
  EXPECT_NEAR(info[0].beginMs, periods[0].first * 1000 - kGyroStartMs, 1e-6);

  const auto filter = s.GetGyroFilter();
  for (double t = periods[0].first; t <= periods[0].second; t += 0.2) {
    // The direction is part of the question: the analyser is asked with the period's own
    // direction, as the filter is expected to do.
    EXPECT_TRUE(Near(filter->GetOrient(t), HalfTurn(m.GetRotation(t, clockwise[0])))) << t;
  }
  // Outside every period the lens rotation (here none) is answered.
  EXPECT_TRUE(Near(filter->GetOrient(periods[0].second + 3), Eigen::Quaterniond::Identity()));

  // Without its analyser the filter keeps the periods but answers the lens
  // rotation inside them.
  {
    // The braces release the lock before GetOrient is called below.
    GyroFilter::Lock lock(filter->mutex_);
    filter->SetCameraSwingMotion(nullptr, 1, lock);
    EXPECT_EQ(filter->GetMotionTrail((periods[0].first + periods[0].second) / 2), 0);
    EXPECT_TRUE(filter->GetSwingMotionInfo(lock).empty());
  }
  EXPECT_TRUE(Near(filter->GetOrient((periods[0].first + periods[0].second) / 2), Eigen::Quaterniond::Identity()));

  // Another stabilisation type computes no swing unless asked to.
  SequenceStabilizer plain(Gyro(bytes), StabType::kFullDirectional, kBrute);
  plain.SetVideoPtsList(Frames(12));
  ASSERT_EQ(plain.LoadData(), 0);
  EXPECT_TRUE(plain.GetSwingMotionInfo().empty());
  SequenceStabilizer asked(Gyro(bytes), StabType::kFullDirectional, kBrute);
  // Asks for the swing analysis before LoadData, so this type yields the same single period that
  // plain does not have.
  asked.SetLoadSwingMotion(true, 1);
  asked.SetVideoPtsList(Frames(12));
  ASSERT_EQ(asked.LoadData(), 0);
  EXPECT_EQ(asked.GetSwingMotionInfo().size(), 1u);
}

// On a long clip the short swing is too little of it for the axis search,
// which gives up; the runs are still followed along the first axis, and the
// swing keeps its period.
TEST(GyroFilterAnalysers, LongClipKeepsItsSwingWhenTheAxisSearchGivesUp) {
  // The swing takes 4 of 120 s, about 3 %, where in the 12 s clip it took a third.
  const std::vector<uint8_t> bytes = Records(120, OnAString);
  SequenceStabilizer s(Gyro(bytes), StabType::kStabSwingMotion, kBrute);
  s.SetVideoPtsList(Frames(120));
  // The capture has to exist before LoadData, or its messages would be missed and the search below
  // would find nothing for the wrong reason.
  llog::testing::LogCapture log;
  ASSERT_EQ(s.LoadData(), 0);
  EXPECT_EQ(log.Text().find("create CameraSwingMotion fail"), std::string::npos);
  cvn::CameraSwingMotion m(s.GetMultiCvnStabilizers()[0]);
  // Shows that the case is real: the same analysis over the same samples does fail, so the load
  // above went through with a failed axis search.
  ASSERT_FALSE(m.Calculate(Samples(bytes), false));
  const std::vector<SwingMotionPeriod> info = s.GetSwingMotionInfo();
  ASSERT_EQ(info.size(), 1u);
  // The motion itself runs from 4000 to 8000 ms of video time. The bounds accept a period detected
  // a little early but not one reaching past its end.
  EXPECT_GT(info[0].beginMs, 3000);
  EXPECT_LT(info[0].endMs, 8000);
}

// A live gyro source: the records as they have arrived so far.
class LiveGyro : public FixGyroData {
 public:
  using FixGyroData::FixGyroData;
  // This answer is what sets the class apart from FixGyroData. The test below expects a stabiliser
  // on such a source to filter through a sliding window.
  int GetGyroSourceType() const override { return 1; }
};

Motion Panning(double t) {
  return {Eigen::Vector3d::Zero(), Eigen::Quaterniond(Eigen::AngleAxisd(0.3 * t, Eigen::Vector3d::UnitZ())),
          Eigen::Vector3d(0, 0, 0.3)};
}

glm::quat RenderInverse(const Eigen::Quaterniond& q) {
  // The filter quaternion a stabiliser hands out is the inverse of the view's orientation in the
  // camera frame, in floats. The expected value takes the same steps from the core's double
  // quaternion.
  return glm::inverse(ApplyQuatCoordinateTransform(glm::quat(static_cast<float>(q.w()), static_cast<float>(q.x()),
                                                             static_cast<float>(q.y()), static_cast<float>(q.z()))));
}

TEST(GyroFilterOnline, ALiveStabiliserFiltersFromItsQueue) {
  const std::vector<uint8_t> bytes = Records(3, Panning);
  auto buffer = std::make_shared<RawDataMemBuffer>(
      awl::WritableBufferRef(bytes.data(), static_cast<int>(bytes.size())), 56);
  SequenceStabilizer s(std::make_shared<LiveGyro>(-1, kGyroStartMs, buffer), StabType::kFullDirectional, kBrute);
  s.SetSourceOffset(kTwoLens);
  // The 5 and the 30 match the window and frame rate that Twin and the feed loop below use.
  s.SetDurationForSlidingWindowFilter(5, 30);
  ASSERT_EQ(s.LoadData(), 0);
  EXPECT_EQ(s.GetQueueSize(), 1000);
  const auto g = s.GetGyroFilter();
  auto online = std::dynamic_pointer_cast<cvn::SlidingWindowFilterBase>(g->GetFilter());
  ASSERT_NE(online, nullptr);

  // The window against its own filter fed from the queue at the frame rate.
  auto twin = Twin(*g);
  // From the first query's time to the last record, 5000 + 3000 ms, one orientation per frame.
  // Starting anywhere else would fill the twin's window with other frames than the filter's.
  for (double next = 5500; next <= 8000; next += 1000.0 / 30) {
    const glm::quat o = g->gyroQueue_->GetGyroData(next).orientQuat;
    twin->Feed(Eigen::Quaterniond(o.w, o.x, o.y, o.z), next * 0.001, -1.0);
  }
  Eigen::Quaterniond last = Eigen::Quaterniond::Identity();
  int answered = 0;
  for (double ms : {5500.0, 6000.0, 6500.0, 7000.0}) {
    Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
    if (twin->GetOrient(ms / 1000, q) == 0) {
      last = HalfTurn(q);
      ++answered;
    }
    const glm::quat got = s.GetFilterQuaternion(ms), expected = RenderInverse(last);
    // Compares the components themselves, so unlike Near this also fails on q against −q. The
    // tolerance suits float values.
    EXPECT_LT(glm::length(glm::vec4(got.x - expected.x, got.y - expected.y, got.z - expected.z, got.w - expected.w)),
              1e-5f)
        << ms;
  }
  EXPECT_GT(answered, 0);

  s.SetOnlineFilterMaxAngle(60);
  EXPECT_NEAR(online->maxAngleCos_, 0.5, 1e-7);
  // Another online type is built by the core's factory.
  s.SetOnlineFilterType(static_cast<cvn::Stabilizer::OnlineFilterType>(0));
  // Here the setter swaps the filter at once, without a reload call from the test; online still
  // holds the earlier object.
  EXPECT_NE(g->GetFilter(), online);
  EXPECT_EQ(static_cast<int>(s.GetOnlineFilterType()), 0);
  EXPECT_NE(std::dynamic_pointer_cast<cvn::SlidingWindowFilterBase>(g->GetFilter()), nullptr);

  // A recorded clip refuses the online setting.
  SequenceStabilizer recorded(Gyro(bytes), StabType::kFullDirectional, kBrute);
  recorded.SetOnlineFilterMaxAngle(60);
  EXPECT_EQ(std::dynamic_pointer_cast<cvn::SlidingWindowFilterBase>(recorded.GetGyroFilter()->GetFilter()), nullptr);
}

// A pan about z at 0.3 rad/s under a hand-held shake of 5-15 Hz about x
// and y (about 0.4° all told); the body rate by central difference.
Eigen::Quaterniond HandHeld(double t) {
  // The frequencies differ between the axes and the offsets 1 and 2 shift the phases, so the peaks
  // seldom meet. The angles stay within 0.007 rad about x and 0.005 rad about y.
  const double a = 0.004 * std::sin(2 * M_PI * 5 * t) + 0.003 * std::sin(2 * M_PI * 11 * t + 1);
  const double b = 0.003 * std::sin(2 * M_PI * 7 * t) + 0.002 * std::sin(2 * M_PI * 15 * t + 2);
  return Eigen::AngleAxisd(0.3 * t, Eigen::Vector3d::UnitZ()) * Eigen::AngleAxisd(a, Eigen::Vector3d::UnitX()) *
         Eigen::AngleAxisd(b, Eigen::Vector3d::UnitY());
}

Motion HandHeldMotion(double t) {
  const double h = 1e-5;
  // The earlier orientation's conjugate stands on the left, which gives the small turn in the
  // camera's own frame, as a gyro measures it. For the pan alone the turn is 6e-6 rad over 2e-5 s,
  // so 0.3 rad/s.
  const Eigen::Quaterniond d = HandHeld(t - h).conjugate() * HandHeld(t + h);
  const Eigen::AngleAxisd r(d);
  return {Eigen::Vector3d::Zero(), HandHeld(t), r.axis() * r.angle() / (2 * h)};
}

// Frame-to-frame turning speed (rad/s) of an orientation path at 30 fps.
std::vector<double> Speeds(const std::function<Eigen::Quaterniond(double)>& at, double from, double to) {
  std::vector<double> out;
  // The angle between neighbouring frames times 30 frames a second: the pan moves 0.01 rad per
  // frame, which gives 0.3 rad/s.
  for (double t = from; t + 1 / 30.0 <= to; t += 1 / 30.0) out.push_back(at(t).angularDistance(at(t + 1 / 30.0)) * 30);
  return out;
}

double Mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return s / v.size();
}

double Spread(const std::vector<double>& v) {
  // Standard deviation over the whole list, dividing by its size: speeds of 0.2 and 0.4 give 0.1.
  const double m = Mean(v);
  double s = 0;
  for (double x : v) s += (x - m) * (x - m);
  return std::sqrt(s / v.size());
}

TEST(GyroFilterOffline, TheStabiliserForwardsTheFramesFieldOfViewAndLookUpRate) {
  const std::vector<uint8_t> bytes = Records(3, Panning);
  SequenceStabilizer s(Gyro(bytes), StabType::kFullDirectional, kBrute);
  s.SetSourceOffset(kTwoLens);
  s.SetGyroFilterRenderFovAdjust(1.0, 0.5, 1.0471975511965976, 0.5625, 1, 1);
  s.SetAutoFovRange(20);
  s.SetFootageFilterType(cvn::Stabilizer::FootageFilterType::CVN_AUTO_FOV);
  s.SetVideoPtsList(Frames(3));
  ASSERT_EQ(s.LoadData(), 0);
  const auto g = s.GetGyroFilter();
  ASSERT_NE(std::dynamic_pointer_cast<cvn::FootageFilterAutoFov>(g->GetFilter()), nullptr);
  for (double ms : {100.0, 1200.0, 2500.0}) {
    const cvn::MediaSampleTime t(0, ms, ms);
    // Exact equality again: the stabiliser may turn video milliseconds into gyro seconds, 100 ms
    // into 5.1 s, and must otherwise pass the answer on unchanged.
    EXPECT_EQ(s.GetHorizontalFovRad(t), g->GetHorizontalFovRad((kGyroStartMs + ms) / 1000.0)) << ms;
  }
  GyroFilter::Lock lock(g->mutex_);
  EXPECT_EQ(s.CheckLookUpRate(0.2, 1, 0, 0), g->CheckLookUpRate(lock, 0.2, 1, 0, 0));
}

TEST(HandHeldPath, TheViewKeepsThePanDropsTheShakeAndStaysInside) {
  const std::vector<uint8_t> bytes = Records(10, HandHeldMotion);
  SequenceStabilizer s(Gyro(bytes), StabType::kFullDirectional, kBrute);
  s.SetSourceOffset(kTwoLens);
  s.SetGyroFilterRenderFovAdjust(1.0, 0.5, 1.0471975511965976, 0.5625, 1, 1);
  s.SetVideoPtsList(Frames(10));
  ASSERT_EQ(s.LoadData(), 0);
  const auto core = s.GetMultiCvnStabilizers()[0];
  const auto filter = s.GetGyroFilter();
  const auto raw = [&](double t) {
    Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
    core->GetOrientation(q, t);
    return q;
  };
  const auto view = [&](double t) { return filter->GetOrient(t); };
  // The clip covers gyro seconds 5 to 15. Near its ends the smoothing has frames on one side only,
  // so a second is left out at each.
  const double from = 6.0, to = 14.0;  // gyro seconds away from the clip ends
  const std::vector<double> rawSpeed = Speeds(raw, from, to), viewSpeed = Speeds(view, from, to);
  // The integrated path carries the shake; the view turns at the pan's rate.
  EXPECT_GT(Spread(rawSpeed), 0.02);
  // Relative to the raw path's own spread, which the check above has shown to be real; on a path
  // without shake this ratio would say nothing.
  EXPECT_LT(Spread(viewSpeed), 0.05 * Spread(rawSpeed));
  EXPECT_NEAR(Mean(viewSpeed), 0.3, 0.01);
  // Over two seconds the view has turned as far as the pan.
  EXPECT_NEAR(view(8.0).angularDistance(view(10.0)), 0.6, 0.01);
  for (const auto& t : Frames(10)) {
    // Drops the first and last second in video time, the same stretch that from and to leave out
    // in gyro seconds.
    if (t.timelineMs < 1000 || t.timelineMs > 9000) continue;
    EXPECT_FALSE(s.CheckIfOutofBoundry(t, false)) << t.timelineMs;
  }
}

}  // namespace
}  // namespace olmrender
