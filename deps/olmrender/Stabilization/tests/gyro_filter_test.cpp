#include <gtest/gtest.h>

#include "Stabilization/gyro_filter.h"
#include "view_filters/boundary/orientation_limits.h"

namespace olmrender {
namespace {

const std::string kTwoLens = "2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113";

// A core holding two seconds of a slow pan.
std::shared_ptr<cvn::Stabilizer::GyroStabilizer> PanningCore() {
  auto core = std::make_shared<cvn::Stabilizer::GyroStabilizer>(-1, 10, 1);
  std::vector<cvn::ImuSample> samples;
  for (int i = 0; i <= 400; ++i) {
    cvn::ImuSample s;
    s.acc[2] = -1;
    s.gyro[2] = 0.2;
    s.time = i * 0.005;
    samples.push_back(s);
  }
  core->Process(samples, true, false);
  return core;
}

struct Filter {
  std::shared_ptr<GyroFilter> filter;
  explicit Filter(StabType type, GyroFilterCategory category = GyroFilterCategory::kOfflineFilter) {
    filter = std::make_shared<GyroFilter>(PanningCore(), std::make_shared<GyroTimeConverter>(), nullptr, category);
    GyroFilter::Lock lock(filter->mutex_);
    filter->SetStabType(type, lock);
    filter->InitFilter();
  }
  size_t Fed() const {
    auto fir = std::dynamic_pointer_cast<cvn::FootageFilterBase_FIR>(filter->GetFilter());
    return fir ? fir->times_.size() : 0;
  }
};

bool Near(const Eigen::Quaterniond& a, const Eigen::Quaterniond& b) { return a.angularDistance(b) < 1e-6; }

TEST(GyroFilterTest, OrientationByStabType) {
  Filter still(StabType::kStill);
  EXPECT_TRUE(Near(still.filter->GetOrient(0.5), Eigen::Quaterniond::Identity()));
  Filter off(StabType::kStabOff);
  EXPECT_TRUE(Near(off.filter->GetOrient(0.5), Eigen::Quaterniond::Identity()));
  {
    GyroFilter::Lock lock(off.filter->mutex_);
    off.filter->SetLensOffset(kTwoLens, lock);
  }
  // Stabilisation off shows the first lens's centre view: the boundary's
  // default view orientation of the text with its half turn about -z taken
  // out again. On this rig the lens looks along the view's own axis, so the
  // answer is all but the identity (the fisheye model's lens matrix, a half
  // turn in the render frame, is not it).
  const Eigen::Quaterniond halfTurnZ(0, 0, 0, 1);
  const Eigen::Quaterniond view = cvn::GetOffsetViewOrientation(kTwoLens) * halfTurnZ;
  EXPECT_TRUE(Near(off.filter->GetOrient(0.5), view));
  EXPECT_LT(off.filter->GetOrient(0.5).angularDistance(Eigen::Quaterniond::Identity()), 1e-3);
  {
    GyroFilter::Lock lock(off.filter->mutex_);
    off.filter->SetLensOffset("", lock);
  }
  EXPECT_TRUE(Near(off.filter->GetOrient(0.5), Eigen::Quaterniond::Identity()));
  // Without its analyser a bullet-time type answers the lens rotation.
  Filter bullet(StabType::kBulletTime);
  EXPECT_TRUE(Near(bullet.filter->GetOrient(0.5), Eigen::Quaterniond::Identity()));
  GyroFilter::Lock lock(still.filter->mutex_);
  EXPECT_FALSE(still.filter->CheckIfOutofBoundry(0.5, 0.0, false, lock));
}

TEST(GyroFilterTest, RangeFeedsOnceWithItsStep) {
  Filter f(StabType::kFullDirectional);
  f.filter->Feed(0.0, 1.0);
  EXPECT_EQ(f.Fed(), 20u);  // 0, 0.05, … 0.95: the sum of twenty steps lies above 1
  f.filter->Feed(0.0, 1.0);
  EXPECT_EQ(f.Fed(), 20u);  // an offline filter is fed once
  Filter backwards(StabType::kFullDirectional);
  backwards.filter->Feed(2.0, 1.0);
  EXPECT_EQ(backwards.Fed(), 0u);
  backwards.filter->Feed(0.0, 0.5);
  EXPECT_EQ(backwards.Fed(), 11u);
  Filter bullet(StabType::kBulletTime);
  bullet.filter->Feed(0.0, 1.0);
  EXPECT_EQ(bullet.Fed(), 40u);
}

TEST(GyroFilterTest, TypeChangeRebuildsAndFeedsAgain) {
  Filter f(StabType::kFullDirectional);
  f.filter->Feed(std::make_shared<std::vector<double>>(std::vector<double>{0.1, 0.2, 0.3, 0.4}));
  const auto before = f.filter->GetFilter();
  GyroFilter::Lock lock(f.filter->mutex_);
  f.filter->SetFootageFilterType(cvn::Stabilizer::FootageFilterType::CVN_ORIENT, lock);  // unchanged
  f.filter->SetOnlineFilterType(cvn::Stabilizer::OnlineFilterType::CVN_GIMBAL, lock);
  f.filter->SetFootageFilterType(cvn::Stabilizer::FootageFilterType::CVN_VIEWPORT, lock);
  ASSERT_TRUE(f.filter->ReloadFilter());
  EXPECT_NE(f.filter->GetFilter(), before);
  EXPECT_EQ(f.Fed(), 4u);
  // Unsupported: the reload fails and keeps the filter it has.
  f.filter->SetFootageFilterType(cvn::Stabilizer::FootageFilterType::CVN_ORIENT_ESKF, lock);
  const auto kept = f.filter->GetFilter();
  EXPECT_FALSE(f.filter->ReloadFilter());
  EXPECT_EQ(f.filter->GetFilter(), kept);
}

// A reload that stops at an offset the filter refuses has built its new
// filter all the same: a re-feed hands it the new list, and every reload gives
// it the sweep direction, whatever the filter held.
TEST(GyroFilterTest, ReFeedAfterARefusedOffsetFeedsTheNewFilter) {
  Filter f(StabType::kFullDirectional);
  f.filter->Feed(std::make_shared<std::vector<double>>(std::vector<double>{0.1, 0.2, 0.3, 0.4}));
  ASSERT_EQ(f.Fed(), 4u);
  {
    GyroFilter::Lock lock(f.filter->mutex_);
    f.filter->SetLensOffset("not an offset", lock);
  }
  EXPECT_FALSE(f.filter->ReloadFilter());
  const auto before = f.filter->GetFilter();
  f.filter->ReFeed(std::make_shared<std::vector<double>>(std::vector<double>{0.1, 0.2, 0.3, 0.4, 0.5, 0.6}));
  EXPECT_NE(f.filter->GetFilter(), before);
  EXPECT_EQ(f.Fed(), 6u);

  Filter g(StabType::kFullDirectional);
  g.filter->GetFilter()->readoutVertical_ = false;
  ASSERT_TRUE(g.filter->ReloadFilter());
  EXPECT_TRUE(g.filter->GetFilter()->readoutVertical_);
}

TEST(GyroFilterTest, MultiBatchAndRenderAdjust) {
  Filter f(StabType::kFullDirectional);
  GyroFilter::Lock lock(f.filter->mutex_);
  f.filter->SetGyroFilterRenderFovAdjust(1.0, 0.5, 1.0471975511965976, 0.5625, lock);
  ASSERT_TRUE(f.filter->renderParams_.has_value());
  EXPECT_NEAR(f.filter->renderParams_->xFovRad, 1.5968513788836174, 1e-12);
  f.filter->category_ = GyroFilterCategory::kMultiBatchFilter;
  f.filter->Feed(0.0, 1.0);
  EXPECT_EQ(f.Fed(), 0u);
  EXPECT_TRUE(Near(f.filter->GetOrient(0.5), Eigen::Quaterniond::Identity()));
  EXPECT_FALSE(f.filter->CheckIfOutofBoundry(0.5, 0.0, false, lock));
}

// The road of a render: one lens of zero angles and an 80° view of 16:9. The
// panning camera's smoothed view stays inside the lens image at every time.
TEST(GyroFilterTest, OneLensViewStaysInsideTheLens) {
  Filter f(StabType::kFullDirectional);
  {
    GyroFilter::Lock lock(f.filter->mutex_);
    f.filter->SetLensOffset("1_1480_1520_1520_0_0_0_3040_3040_3113", lock);
    const double xFov = 80 * M_PI / 180;
    f.filter->SetGyroFilterRenderFovAdjust(1.0, 0.0, 2 * std::atan(std::tan(xFov / 2) * 0.5625), 0.5625, lock);
  }
  ASSERT_TRUE(f.filter->ReloadFilter());
  f.filter->Feed(0.0, 2.0);
  ASSERT_GT(f.Fed(), 0u);
  GyroFilter::Lock lock(f.filter->mutex_);
  int out = 0;
  for (int i = 0; i <= 60; ++i) out += f.filter->CheckIfOutofBoundry(0.1 + i * 0.03, 0.0, false, lock);
  EXPECT_EQ(out, 0);
}

// The geometry queries state their preconditions as failed checks with the
// texts of the check that failed; a filter without boundary answers no.
TEST(GyroFilterTest, GeometryQueryPreconditions) {
  Filter orient(StabType::kFullDirectional);
  EXPECT_DEATH(orient.filter->GetHorizontalFovRad(0.5),
               R"(Check failed \(CHECK_EQ\(footageFilterType_ , )"
               R"(cvn::Stabilizer::FootageFilterType::CVN_AUTO_FOV\)\) .*\] \(Orient , Auto Fov\))");
  {
    GyroFilter::Lock lock(orient.filter->mutex_);
    orient.filter->SetFootageFilterType(cvn::Stabilizer::FootageFilterType::CVN_AUTO_FOV, lock);
  }
  orient.filter->ReloadFilter();
  EXPECT_DEATH(orient.filter->GetHorizontalFovRad(0.5), R"(Check failed \(renderParams_.has_value\(\)\))");
  EXPECT_FALSE(orient.filter->Is360GravityCalibAvailable());
  EXPECT_EQ(orient.filter->GetMaxAvailableFovOf360GravityCalib(), 0.0);
  GyroFilter unbuilt(PanningCore(), std::make_shared<GyroTimeConverter>(), nullptr,
                     GyroFilterCategory::kOfflineFilter);
  const char* const noFilter = R"(Check failed \(CHECK_NE\(filter_ , nullptr\)\) .*\] \(null , null\))";
  EXPECT_DEATH(unbuilt.Is360GravityCalibAvailable(), noFilter);
  EXPECT_DEATH(unbuilt.GetMaxAvailableFovOf360GravityCalib(), noFilter);
}

}  // namespace
}  // namespace olmrender
