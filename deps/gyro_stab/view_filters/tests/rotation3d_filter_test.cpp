#include "view_filters/footage/footage_rotation3d_filter_fir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "view_filters/tests/fisheye_fixture.h"

namespace cvn {
namespace {

Eigen::Quaterniond Yaw(double a) { return Eigen::Quaterniond(Eigen::AngleAxisd(a, Eigen::Vector3d::UnitZ())); }

// A rotation filter on the fixture's lens with a 1280 × 720 stereographic
// view.
std::shared_ptr<FootageRotation3dFilter_FIR> LensFilter() {
  auto f = std::make_shared<FootageRotation3dFilter_FIR>();
  const LensCalib c = testing_fixture::FisheyeRecord();
  EXPECT_TRUE(f->SetLensRecord(c));
  f->boundary_->Setup({1.0, 1.5, 1280, 720});
  return f;
}

TEST(Rotation3dFilterTest, FeedLimitsAndSetters) {
  FootageRotation3dFilter_FIR f;
  const double deg = M_PI / 180;
  for (double ms : {-1.0, 5.0, 12.0, 20.0, 30.0, 32.0, 50.0}) f.Feed(Yaw(0), 0, ms);
  const std::vector<double> expected = {1.57, 12 * deg, 3 * deg, 0.5 * deg, 0.25 * deg, 0.25 * deg};
  ASSERT_EQ(f.limits_.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(f.limits_[i], expected[i], 1e-15) << i;
  EXPECT_EQ(f.SetFrameInterval(0), 0);
  EXPECT_EQ(f.frameInterval_, 0.033);
  EXPECT_EQ(f.SetFrameInterval(0.04), 25);
  f.Clear();
  EXPECT_TRUE(f.limits_.empty() && f.fed_.empty() && f.times_.empty());
}

TEST(Rotation3dFilterTest, QueriesBeforeAndWithoutSmoothing) {
  FootageRotation3dFilter_FIR f;
  Eigen::Quaterniond q(1, 2, 3, 4);
  EXPECT_EQ(f.GetOrient(0.5, q), 2);
  EXPECT_EQ(q.coeffs(), Eigen::Quaterniond(1, 2, 3, 4).coeffs());
  f.stabType_ = 0;
  ASSERT_EQ(f.GetOrient(0.5, q), 0);
  EXPECT_EQ(q.coeffs(), Eigen::Vector4d(0, 0, 1, 0));

  // Off: the interpolated conjugated fed orientation with the view base
  // and offset.
  f.stabType_ = -1;
  f.viewOffset_ = Yaw(0.1);
  f.Feed(Yaw(0.2), 0, -1);
  f.Feed(Yaw(0.4), 1, -1);
  ASSERT_EQ(f.Filter(), 0);
  ASSERT_EQ(f.GetOrient(0.5, q), 0);
  const Eigen::Quaterniond expected = Yaw(-0.3) * f.boundary_->GetViewBase() * Yaw(0.1);
  EXPECT_NEAR(q.angularDistance(expected), 0, 1e-12);

  f.boundary_.reset();
  EXPECT_EQ(f.Filter(), -1);
  EXPECT_EQ(f.smoothed_.size(), 2u);
  // Without a boundary the query still answers, with no view base.
  ASSERT_EQ(f.GetOrient(0.5, q), 0);
  EXPECT_NEAR(q.angularDistance(Yaw(-0.3) * Yaw(0.1)), 0, 1e-12);
}

// A hand-held pan at 60 samples a second queried at 30 frames a second by
// the free-footage chain: the shake is gone, the pan is kept without lag.
// Unstabilised, the view turns back against the camera's constant yaw rate.
TEST(Rotation3dFilterTest, AngularVelocityOfTheView) {
  FootageRotation3dFilter_FIR f;
  f.stabType_ = -1;
  for (int i = 0; i <= 30; ++i) f.Feed(Yaw(0.6 * i / 30.0), i / 30.0, -1);
  ASSERT_EQ(f.Filter(), 0);
  EXPECT_TRUE(f.GetAngularVelocity(0.5).isApprox(Eigen::Vector3d(0, 0, -0.6), 1e-9));
  // The rate is the smoothed path's, whatever view the type builds from it
  // (a still view does not turn).
  f.stabType_ = 0;
  EXPECT_TRUE(f.GetAngularVelocity(0.5).isApprox(Eigen::Vector3d(0, 0, -0.6), 1e-9));
  EXPECT_TRUE(FootageRotation3dFilter_FIR().GetAngularVelocity(0.5).isZero());
}

TEST(Rotation3dFilterTest, HandHeldPanKeepsThePanAndDropsTheShake) {
  const double rate = 60, pan = 0.3, shake = 0.02;
  for (double hz : {5.0, 9.0, 15.0}) {
    auto f = LensFilter();
    const int n = 600;
    for (int i = 0; i < n; ++i) {
      const double t = i / rate;
      f->Feed(Yaw(pan * t + shake * std::sin(2 * M_PI * hz * t)), t, -1);
    }
    ASSERT_EQ(f->Filter(), 0);
    const Eigen::Quaterniond base = f->boundary_->GetViewBase();
    double energy = 0, lag = 0;
    int count = 0;
    for (int frame = 60; frame < 240; ++frame) {
      const double t = frame / 30.0;
      Eigen::Quaterniond q;
      ASSERT_EQ(f->GetOrient(t, q), 0);
      // The view turned back into the camera's yaw.
      const Eigen::Quaterniond yaw = (q * base.conjugate()).conjugate();
      const double left = std::remainder(2 * std::atan2(yaw.z(), yaw.w()) - pan * t, 2 * M_PI);
      energy += left * left;
      lag += left / pan;
      ++count;
    }
    SCOPED_TRACE(testing::Message() << hz << " Hz");
    EXPECT_LT(std::sqrt(energy / count) / (shake / std::sqrt(2.0)), 1e-3);
    EXPECT_LT(std::abs(lag / count), 1.0 / 300);
  }
}

TEST(Rotation3dFilterTest, DirectionalTypes) {
  for (int type : {1, 2}) {
    auto f = LensFilter();
    f->stabType_ = type;
    const Eigen::Quaterniond pitched(Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitY()));
    for (int i = 0; i < 60; ++i) f->Feed(pitched * Yaw(0.01 * i), i / 30.0, -1);
    ASSERT_EQ(f->Filter(), 0);
    Eigen::Quaterniond q;
    ASSERT_EQ(f->GetOrient(1.0, q), 0);
    const Eigen::Vector3d forward = q * Eigen::Vector3d::UnitX();
    SCOPED_TRACE(testing::Message() << "type " << type);
    EXPECT_NEAR((q.toRotationMatrix().transpose() * q.toRotationMatrix()).determinant(), 1, 1e-9);
    if (type == 1) {
      EXPECT_NEAR(forward.z(), 0, 1e-12);  // flattened to the horizon
      EXPECT_TRUE(f->upVectors_.empty());
    } else {
      EXPECT_GT(std::abs(forward.z()), 0.1);  // keeps its elevation
      EXPECT_EQ(f->upVectors_.size(), 60u);
    }
  }
}

TEST(Rotation3dFilterTest, StoredResultsAndLookUpRate) {
  FootageRotation3dFilter_FIR f;
  std::vector<double> times;
  QuaternionList qs;
  std::vector<double> fovs;
  EXPECT_EQ(f.GetFootageFilterData(times, qs, fovs), 1);
  EXPECT_EQ(f.SetFootageFilterData({}, {}, {}), 1);
  EXPECT_EQ(f.CheckLookUpRate(0.5, {1, 0, 0}), 0.0);
  ASSERT_EQ(f.SetFootageFilterData({0, 1, 2, 3}, {Yaw(0), Yaw(0.1), Yaw(0.2), Yaw(0.3)}, {}), 0);
  for (int i = 0; i < 4; ++i) f.fed_.push_back(Eigen::Quaterniond(Eigen::AngleAxisd(i * 0.5, Eigen::Vector3d::UnitY())));
  f.smoothed_ = f.fed_;
  ASSERT_EQ(f.GetFootageFilterData(times, qs, fovs), 0);
  EXPECT_EQ(times.size(), 4u);
  EXPECT_TRUE(fovs.empty());
  // The x axis pitched by 0, 0.5, 1.0, 1.5 rad: above 0 every turned axis
  // but the first has a z component; above 0.9 rad the last two.
  EXPECT_EQ(f.CheckLookUpRate(0, {1, 0, 0}), 0.75);
  EXPECT_EQ(f.CheckLookUpRate(0.9, {1, 0, 0}), 0.5);
}

TEST(Rotation3dFilterTest, StateRecordRoundTrip) {
  auto f = LensFilter();
  f->stabType_ = 2;
  for (int i = 0; i < 40; ++i) f->Feed(Yaw(0.02 * i), i / 30.0, 20);
  f->Filter();
  f->spinAxis_ = {0.6, 0.8, 0};
  f->spinAxisState_ = 0;
  ByteVector bytes;
  ASSERT_TRUE(f->Serialize(bytes));
  FootageRotation3dFilter_FIR g;
  BinaryReader in(bytes);
  ASSERT_TRUE(g.Deserialize(in));
  EXPECT_EQ(in.pos, bytes.size());
  ASSERT_EQ(g.upVectors_.size(), f->upVectors_.size());
  EXPECT_EQ(g.upVectors_.back(), f->upVectors_.back());
  EXPECT_EQ(g.spinAxis_, f->spinAxis_);
  EXPECT_EQ(g.spinAxisState_, 0);
  EXPECT_EQ(g.stabType_, 2);
  Eigen::Quaterniond a, b;
  f->GetOrient(0.51, a);
  g.GetOrient(0.51, b);
  EXPECT_NEAR(a.angularDistance(b), 0, 1e-12);

  ByteVector other;
  WriteBinaryString(other, "FootageViewportFilter_FIR");
  BinaryReader otherIn(other);
  EXPECT_FALSE(FootageRotation3dFilter_FIR().Deserialize(otherIn));
  ByteVector cut(bytes.begin(), bytes.end() - 5);
  BinaryReader cutIn(cut);
  EXPECT_THROW(FootageRotation3dFilter_FIR().Deserialize(cutIn), std::runtime_error);
}

// The size the state would take, from the list sizes alone; nothing is
// written into the vector handed in.
TEST(Rotation3dFilterTest, SaveStateGivesTheSizeOnly) {
  struct Case {
    size_t fed, times, smoothed;
    int32_t size;
  };
  for (const Case& c : {Case{0, 0, 0, 976}, Case{3, 3, 3, 976 + 96 + 24 + 96}, Case{2, 5, 1, 976 + 64 + 40 + 32}}) {
    FootageRotation3dFilter_FIR f;
    f.fed_.assign(c.fed, Eigen::Quaterniond::Identity());
    f.times_.assign(c.times, 0.0);
    f.smoothed_.assign(c.smoothed, Eigen::Quaterniond::Identity());
    ByteVector bytes = {1, 2, 3};
    EXPECT_EQ(f.SaveState(bytes), c.size) << c.fed << " " << c.times << " " << c.smoothed;
    EXPECT_EQ(bytes, ByteVector({1, 2, 3}));
  }
}

// Samples that all carry one time have no frame interval: the window of
// three seconds covers the whole clip, as it does for samples a tenth of a
// microsecond apart.
TEST(Rotation3dFilterTest, EqualTimesSmoothOverTheWholeClip) {
  auto equal = LensFilter(), close = LensFilter();
  for (int i = 0; i < 200; ++i) {
    const Eigen::Quaterniond q = Yaw(0.002 * i + 0.01 * std::sin(0.7 * i));
    equal->Feed(q, 1.0, -1);
    close->Feed(q, 1.0 + i * 1e-7, -1);
  }
  ASSERT_EQ(equal->Filter(), 0);
  ASSERT_EQ(close->Filter(), 0);
  double worst = 0;
  for (size_t i = 0; i < equal->smoothed_.size(); ++i) {
    worst = std::max(worst, equal->smoothed_[i].angularDistance(close->smoothed_[i]));
  }
  EXPECT_LT(worst, 1e-9);
}

TEST(Rotation3dFilterTest, SpinAxisNeedsSteepFrames) {
  auto f = LensFilter();
  f->stabType_ = 22;
  for (int i = 0; i < 80; ++i) f->Feed(Yaw(0.01 * i), i / 30.0, -1);
  f->spinAxis_ = {1, 0, 0};
  f->Filter();
  // The view axis (0, 0, 1) of level frames is vertical: all are steep.
  EXPECT_EQ(f->spinAxisState_, 0);
  f->viewAxis_ = {1, 0, 0};
  f->spinAxis_ = {0, 1, 0};
  f->Filter();
  EXPECT_EQ(f->spinAxisState_, 1);
  EXPECT_EQ(f->spinAxis_, Eigen::Vector3d(0, 1, 0));
}

}  // namespace
}  // namespace cvn
