#include "view_filters/footage/footage_filter_auto_fov.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "view_filters/boundary/stereoscopic_project_boundry.h"
#include "view_filters/fov_conversions.h"
#include "view_filters/footage/fov_plan.h"
#include "view_filters/tests/fisheye_fixture.h"

namespace cvn {
namespace {

constexpr double kDeg = M_PI / 180;

Eigen::Quaterniond Yaw(double a) { return Eigen::Quaterniond(Eigen::AngleAxisd(a, Eigen::Vector3d::UnitZ())); }
Eigen::Quaterniond Pitch(double a) { return Eigen::Quaterniond(Eigen::AngleAxisd(a, Eigen::Vector3d::UnitY())); }

// The fixture's lens with a 1280 × 720 view.
std::shared_ptr<FootageFilterAutoFov> LensFilter() {
  auto f = std::make_shared<FootageFilterAutoFov>();
  const LensCalib c = testing_fixture::FisheyeRecord();
  EXPECT_TRUE(f->SetLensRecord(c));
  f->boundary_->Setup({1.0, 1.5, 1280, 720});
  return f;
}

// 30 samples a second with the fitting value lowered by depth over
// [from, to).
std::vector<double> FitWithDip(size_t n, double maxFov, double depth, size_t from, size_t to) {
  std::vector<double> fit(n, maxFov);
  for (size_t i = from; i < to; ++i) fit[i] = maxFov - depth;
  return fit;
}

double MaxStep(const std::vector<double>& v) {
  double m = 0;
  for (size_t i = 1; i < v.size(); ++i) m = std::max(m, std::abs(v[i] - v[i - 1]));
  return m;
}

double MaxBend(const std::vector<double>& v) {
  double m = 0;
  for (size_t i = 1; i + 1 < v.size(); ++i) m = std::max(m, std::abs(v[i + 1] - 2 * v[i] + v[i - 1]));
  return m;
}

TEST(AutoFovTest, RangeSetters) {
  FootageFilterAutoFov f;
  EXPECT_TRUE(f.SetFovRange(1.5, 30));
  EXPECT_DOUBLE_EQ(f.GetMinFov(), 1.5 - 0.5235987755982988);
  EXPECT_EQ(f.GetMaxFov(), 1.5);
  EXPECT_FALSE(f.SetFovRange(0.3, 30));
  EXPECT_EQ(f.GetMinFov(), 1e-6);
  EXPECT_TRUE(f.rangeSet_);

  // Ratio 0.5 works as 2; the ceiling holds the upper end; before any pass
  // the plannable range is 0, so the call reports the range too wide.
  std::ostringstream captured;
  std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
  const bool ok = f.SetFovRangeByRatio(2.0, 0.5);
  std::cout.rdbuf(old);
  EXPECT_FALSE(ok);
  EXPECT_EQ(captured.str(), "too large fov range; recommaned real/sphere fov range is : 0\n");
  EXPECT_EQ(f.GetMinFov(), 1.0);
  EXPECT_EQ(f.GetMaxFov(), M_PI);

  FootageFilterAutoFov g;
  EXPECT_FALSE(g.SetFovRangeByRatio(0.1, 0));
  EXPECT_EQ(g.requestedFov_, 0.5235987755982988);
  EXPECT_FALSE(g.rangeSet_);
  EXPECT_EQ(g.GetMaxFov(), 0);
  EXPECT_FALSE(g.SetFovRangeByRatioAtDistance(1.0, 0.5, -1));
  EXPECT_FALSE(g.rangeSet_);
  // With a pass planned for 30 samples a second the range of ratio 1 fits.
  g.lookAheadCount_ = 105;
  g.narrowStep_ = 0.5 / 30 * kDeg;
  EXPECT_TRUE(g.SetFovRangeByRatioAtDistance(1.2, 0.5, 1));
  EXPECT_DOUBLE_EQ(g.GetMaxFov(), ViewFovToSphereFov(0.5, 1.2, 1));
  EXPECT_DOUBLE_EQ(g.GetMinFov(), g.GetMaxFov());

  EXPECT_TRUE(g.SetFovRangeByDistance(1.0, 0.5, 10));
  EXPECT_DOUBLE_EQ(g.GetMaxFov(), ViewFovToSphereFov(0.5, 1.0, 1));
  EXPECT_DOUBLE_EQ(g.GetViewMaxFov(0.5), 1.0);
  EXPECT_DOUBLE_EQ(g.GetViewMinFov(0), g.GetMinFov());
}

TEST(AutoFovTest, PlannerNarrowsAheadAndWidensSlowly) {
  const double maxFov = 2.0, depth = 3 * kDeg;
  const std::vector<double> fit = FitWithDip(1200, maxFov, depth, 600, 630);
  const FovPlanParams p = FovPlanParams::ForRate(30);
  EXPECT_EQ(p.lookAheadCount, 105);
  EXPECT_EQ(p.leadCount, 45);
  EXPECT_EQ(p.probeCount, 45);
  EXPECT_DOUBLE_EQ(p.narrowStep, 0.5 / 30 * kDeg);

  const std::vector<double> plan = PlanFov(fit, maxFov - 30 * kDeg, maxFov, p);
  ASSERT_EQ(plan.size(), fit.size());
  for (size_t i = 0; i < plan.size(); ++i) ASSERT_LE(plan[i], fit[i] + 1e-12) << i;
  EXPECT_LE(MaxStep(plan), p.narrowStep + 1e-12);
  EXPECT_EQ(plan[0], maxFov);
  // Narrowed 1.5 s ahead of the dip and held through it, wide again later.
  EXPECT_LE(plan[600 - 45], maxFov - depth + 1e-12);
  EXPECT_GT(plan[600 - 45 - 200], maxFov - 0.01);
  EXPECT_NEAR(plan.back(), maxFov, 0.2 * kDeg);

  // Eased: never above the fitting value, the corners rounded.
  const std::vector<double> eased = SmoothFovPlan(plan, fit, maxFov - 30 * kDeg, maxFov);
  for (size_t i = 0; i < eased.size(); ++i) ASSERT_LE(eased[i], fit[i] + 1e-12) << i;
  EXPECT_LT(MaxBend(eased), 0.5 * MaxBend(plan));
  EXPECT_LE(MaxStep(eased), p.narrowStep + 1e-12);
}

TEST(AutoFovTest, ShortClipsAndTooWidePlansStayInside) {
  // Shorter than the look-ahead window: one value for the clip, the one
  // that fits every frame.
  const FovPlanParams p = FovPlanParams::ForRate(30);
  std::vector<double> fit = FitWithDip(60, 2.0, 0.1, 40, 45);
  const std::vector<double> plan = PlanFov(fit, 1.5, 2.0, p);
  for (double v : plan) EXPECT_EQ(v, 1.9);

  // A plan above a frame's fitting value comes down to it.
  std::vector<double> high(100, 1.8);
  fit.assign(100, 1.8);
  fit[50] = 1.7;
  const std::vector<double> eased = SmoothFovPlan(high, fit, 1.5, 2.0);
  for (size_t i = 0; i < eased.size(); ++i) EXPECT_LE(eased[i], fit[i] + 1e-12) << i;
  EXPECT_EQ(SmoothFovPlan({1, 2, 3}, {0, 0, 0}, 0, 3), std::vector<double>({1, 2, 3}));
}

// Slope limiting over the narrowed samples only: each case gives the plan
// and the expected result with narrowing steps of 0.1 and widening of 0.2.
TEST(AutoFovTest, SlopeLimitingLowersOnlyNarrowedSamples) {
  struct Case {
    const char* name;
    std::vector<double> plan, limited;
  };
  const double m = 2.0;
  const Case cases[] = {
      {"empty", {}, {}},
      {"all wide", {m, m, m}, {m, m, m}},
      {"widening too fast", {1.0, 1.5, 1.9}, {1.0, 1.2, 1.4}},
      {"narrowing too fast", {1.9, 1.5, 1.0}, {1.2, 1.1, 1.0}},
      {"within the steps", {1.0, 1.15, 1.1}, {1.0, 1.15, 1.1}},
      // The gap counts: two samples apart allow twice the step, and the
      // wide samples between them are neither limited nor limiting.
      {"across wide samples", {1.0, m, m, 1.9}, {1.0, m, m, 1.6}},
      {"just below the widest", {m - 1e-10, 1.0}, {m - 1e-10, 1.0}},
  };
  for (const Case& c : cases) {
    const std::vector<double> out = LimitFovSlope(c.plan, m, 0.1, 0.2);
    ASSERT_EQ(out.size(), c.limited.size()) << c.name;
    for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.limited[i], 1e-12) << c.name << " " << i;
  }

  // The filter's own form reads its plan, widest value and steps, and
  // leaves the plan that the queries answer from untouched.
  FootageFilterAutoFov f;
  ASSERT_TRUE(f.SetFovRange(m, 60));
  f.narrowStep_ = f.widenStep_ = 0.5 / 30 * kDeg;
  f.fovPerSample_ = {1.0, 1.5};
  const std::vector<double> limited = f.LimitFovSlope();
  ASSERT_EQ(limited.size(), 2u);
  EXPECT_NEAR(limited[1], 1.0 + f.widenStep_, 1e-12);
  EXPECT_EQ(f.fovPerSample_[1], 1.5);
}

TEST(AutoFovTest, FilterNeedsARangeAndABoundary) {
  FootageFilterAutoFov f;
  f.Feed(Yaw(0.1), 0, -1);
  f.Feed(Yaw(0.2), 1, -1);
  EXPECT_EQ(f.Filter(), -1);
  ASSERT_EQ(f.smoothed_.size(), 2u);
  EXPECT_EQ(f.smoothed_[1].coeffs(), f.fed_[1].coeffs());
  EXPECT_EQ(f.GetFovAt(0.5), 0);  // maxFov_ before a result
  f.SetFovRange(1.5, 10);
  f.boundary_.reset();
  EXPECT_EQ(f.Filter(), -1);
}

// The search against a stand-in test: a view fits while its field of view
// stays below a limit that follows the time.
TEST(AutoFovTest, SearchFindsTheWidestFittingFov) {
  auto f = LensFilter();
  const double maxFov = 1.6;
  ASSERT_TRUE(f->SetFovRange(maxFov, 20));
  const auto limit = [maxFov](double t) {
    if (t < 10) return maxFov + 0.01;
    if (t < 12) return maxFov - 4 * kDeg;  // level 1
    if (t < 14) return maxFov - 27 * kDeg;  // level 2
    return maxFov - 50 * kDeg;              // fits nowhere
  };
  f->fovBoundaryTest_ = [&limit](const ProjectBoundryPtr& b, const Eigen::Quaterniond&, const Eigen::Quaterniond&,
                                 double t) { return b->GetFovDegrees().y() * kDeg > limit(t); };
  f->stabType_ = 1;  // no rotation smoothing
  for (int i = 0; i < 480; ++i) f->Feed(Yaw(0.001 * i), i / 30.0, -1);
  ASSERT_EQ(f->Filter(), 0);
  ASSERT_EQ(f->fitFov_.size(), 480u);
  const double r = 20 * kDeg;
  for (size_t i = 0; i < 480; ++i) {
    const double t = f->times_[i], fit = f->fitFov_[i];
    if (t < 10) {
      EXPECT_EQ(fit, maxFov) << i;
    } else if (t < 14) {
      // Inside the limit, within the search's resolution of it.
      EXPECT_LE(fit, limit(t) + 1e-9) << i;
      EXPECT_GT(fit, limit(t) - 0.25 * kDeg) << i;
    } else {
      EXPECT_DOUBLE_EQ(fit, maxFov - 2 * r) << i;
    }
  }
  EXPECT_DOUBLE_EQ(f->GetMinFov(), maxFov - 2 * r);
  for (size_t i = 0; i < 480; ++i) EXPECT_LE(f->fovPerSample_[i], f->fitFov_[i] + 1e-12) << i;
  EXPECT_EQ(f->fovPerSample_.size(), 480u);
}

TEST(AutoFovTest, NarrowRangesAndPortraitViews) {
  // A 2° range is searched over 5°: a frame that fits only 4° below the
  // widest finds it, and the floor follows.
  auto f = LensFilter();
  const double maxFov = 1.6;
  ASSERT_TRUE(f->SetFovRange(maxFov, 2));
  f->fovBoundaryTest_ = [maxFov](const ProjectBoundryPtr& b, const Eigen::Quaterniond&, const Eigen::Quaterniond&,
                                 double t) { return b->GetFovDegrees().y() * kDeg > (t > 5 ? maxFov - 4 * kDeg : 9); };
  f->stabType_ = 1;
  for (int i = 0; i < 300; ++i) f->Feed(Yaw(0), i / 30.0, -1);
  ASSERT_EQ(f->Filter(), 0);
  EXPECT_NEAR(f->fitFov_.back(), maxFov - 4 * kDeg, 0.25 * kDeg);
  EXPECT_LE(f->fitFov_.back(), maxFov - 4 * kDeg + 1e-9);
  EXPECT_DOUBLE_EQ(f->GetMinFov(), f->fitFov_.back());

  // A portrait view takes the range along its other axis, once.
  auto g = LensFilter();
  g->boundary_->Setup({1.0, 1.0, 720, 1280});
  ASSERT_TRUE(g->SetFovRange(1.2, 10));
  const double p = g->boundary_->GetProjectionParam(), w = 720, h = 1280;
  const double expected = SphereFovForAspect(SphereFovForAspect(1.2, h / w, p) - 10 * kDeg, w / h, p);
  EXPECT_EQ(g->Filter(), 0);
  EXPECT_TRUE(g->portraitAdjusted_);
  EXPECT_DOUBLE_EQ(g->GetMinFov(), expected);
  g->Filter();
  EXPECT_DOUBLE_EQ(g->GetMinFov(), expected);
}

// The whole pass on the fisheye: a calm clip with a sharp tilt in the
// middle that the smoothed view cannot follow at the widest field of view;
// every frame's planned view is inside the lens.
TEST(AutoFovTest, PlannedViewsStayInsideTheLens) {
  auto f = LensFilter();
  const double maxFov = 2.8;
  ASSERT_TRUE(f->SetFovRange(maxFov, 40));
  f->orientationAt_ = [](double) { return Eigen::Quaterniond::Identity(); };
  f->readoutTime_ = 0;
  f->stabType_ = 4;
  const int n = 600;
  for (int i = 0; i < n; ++i) {
    const double t = i / 30.0;
    const double tilt = t > 9 && t < 11 ? 0.6 * std::sin((t - 9) * M_PI / 2) : 0.0;
    f->Feed(Pitch(tilt) * Yaw(0.02 * t), t, -1);
  }
  ASSERT_EQ(f->Filter(), 0);
  ASSERT_EQ(f->fovPerSample_.size(), static_cast<size_t>(n));
  const auto stereo = std::dynamic_pointer_cast<StereoscopicProjectBoundry>(f->boundary_);
  ASSERT_TRUE(stereo);
  bool narrowed = false;
  for (int i = 0; i < n; ++i) {
    const double fov = f->fovPerSample_[static_cast<size_t>(i)];
    auto view = std::make_shared<StereoscopicProjectBoundry>(stereo);
    view->ApplyFov(fov);
    view->SetTiltAngle(stereo->GetTiltAngle());
    const Eigen::Quaterniond camera = f->fed_[static_cast<size_t>(i)].conjugate();
    EXPECT_FALSE(f->fovBoundaryTest_(view, camera, f->smoothed_[static_cast<size_t>(i)], f->times_[static_cast<size_t>(i)]))
        << i;
    narrowed = narrowed || f->fitFov_[static_cast<size_t>(i)] < maxFov - 1 * kDeg;
  }
  EXPECT_TRUE(narrowed);
  // Still frames fit at the widest; the plan is already narrowing there,
  // at half a degree a second, for the tilt ahead.
  EXPECT_EQ(f->fitFov_[0], maxFov);
  EXPECT_LT(f->GetFovAt(0), maxFov);
  EXPECT_LT(f->GetFovAt(10), f->GetFovAt(0));
  EXPECT_LE(MaxStep(f->fovPerSample_), f->narrowStep_ + 1e-12);
  EXPECT_DOUBLE_EQ(f->GetViewFovAt(10, 0), f->GetFovAt(10));
  EXPECT_DOUBLE_EQ(f->GetViewFovAt(10, 0.5), SphereFovToViewFov(0.5, f->GetFovAt(10), 1));
}

TEST(AutoFovTest, NearestFrameQueriesAndStoredResults) {
  FootageFilterAutoFov f;
  std::vector<double> times, fovs;
  QuaternionList qs;
  EXPECT_EQ(f.GetFootageFilterData(times, qs, fovs), 1);
  EXPECT_EQ(f.SetFootageFilterData({}, {}, {}), 1);
  ASSERT_EQ(f.SetFootageFilterData({0, 1, 2}, {Yaw(0), Yaw(0.1), Yaw(0.2)}, {1.0, 1.1, 1.2}), 0);
  EXPECT_EQ(f.GetFovAt(-5), 1.0);
  EXPECT_EQ(f.GetFovAt(0.4), 1.0);
  EXPECT_EQ(f.GetFovAt(0.5), 1.1);  // the later one on a tie
  EXPECT_EQ(f.GetFovAt(9), 1.2);
  ASSERT_EQ(f.GetFootageFilterData(times, qs, fovs), 0);
  EXPECT_EQ(fovs, std::vector<double>({1.0, 1.1, 1.2}));
  EXPECT_EQ(times.size(), 3u);
  // The state record is the rotation filter's.
  ByteVector bytes;
  ASSERT_TRUE(f.Serialize(bytes));
  FootageRotation3dFilter_FIR g;
  BinaryReader in(bytes);
  EXPECT_TRUE(g.Deserialize(in));
  f.Clear();
  EXPECT_TRUE(f.fovPerSample_.empty() && f.times_.empty());
}

}  // namespace
}  // namespace cvn
