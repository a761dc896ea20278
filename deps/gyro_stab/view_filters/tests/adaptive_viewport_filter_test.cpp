#include "view_filters/footage/adaptive_viewport_filter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cvn {
namespace {

Eigen::Quaterniond Turn(const Eigen::Vector3d& axis, double a) {
  return Eigen::Quaterniond(Eigen::AngleAxisd(a, axis.normalized()));
}

TEST(AdaptiveViewPortFilterTest, StatusesAtTheEnds) {
  AdaptiveViewPortFilter f;
  Eigen::Quaterniond q;
  EXPECT_EQ(f.Filter(), -1);
  EXPECT_EQ(f.GetOrient(0, q), 2);
  f.Feed(Turn({0, 0, 1}, 0.3), 0, -1);
  ASSERT_EQ(f.Filter(), 0);
  EXPECT_EQ(f.GetOrient(5, q), 6);

  f.Clear();
  for (int i = 0; i < 50; ++i) f.Feed(Turn({0, 0, 1}, 0.01 * i), i / 30.0, 20);
  ASSERT_EQ(f.Filter(), 0);
  ASSERT_EQ(f.trackAngles_.size(), 50u);
  EXPECT_EQ(f.GetOrient(0, q), 0);
  EXPECT_NEAR(q.angularDistance(AdaptiveViewPortFilter::AnglesToQuaternion(f.trackAngles_[0])), 0, 1e-12);
  EXPECT_EQ(f.GetOrient(49 / 30.0, q), 3);
  EXPECT_EQ(f.GetOrient(-1, q), 5);
}

// An edit at one time keeps every other view pointing the same way relative
// to the smoothed camera motion (a pair carries no roll).
TEST(AdaptiveViewPortFilterTest, EditedTrackFollowsTheCamera) {
  AdaptiveViewPortFilter f;
  for (int i = 0; i < 60; ++i) f.Feed(Turn({0.2, 0.3, 1}, 0.02 * i), i / 30.0, -1);
  ASSERT_EQ(f.Filter(), 0);
  const double t = 20.5 / 30.0;  // between samples 20 and 21: edits 20
  f.UpdateCameraTrackOrientation(t, 0.4, -1.0);
  EXPECT_EQ(f.trackAngles_[20], (AdaptiveViewPortFilter::TrackAngles{0.4, -1.0}));
  const Eigen::Quaterniond r = AdaptiveViewPortFilter::AnglesToQuaternion({0.4, -1.0});
  for (size_t i = 0; i < 60; ++i) {
    const Eigen::Quaterniond expected = f.smoothed_[i] * f.smoothed_[20].conjugate() * r;
    const Eigen::Vector3d x = AdaptiveViewPortFilter::AnglesToQuaternion(f.trackAngles_[i]) * Eigen::Vector3d::UnitX();
    EXPECT_TRUE(x.isApprox(expected * Eigen::Vector3d::UnitX(), 1e-9)) << i;
  }
  f.UpdateCameraTrackOrientation(0, 0.1, 0.2);
  Eigen::Quaterniond q;
  ASSERT_EQ(f.GetOrient(0, q), 0);
  EXPECT_TRUE(q.coeffs() == AdaptiveViewPortFilter::AnglesToQuaternion({0.1, 0.2}).coeffs());
}

TEST(AdaptiveViewPortFilterTest, TrackStaysContinuousThroughTheVertical) {
  AdaptiveViewPortFilter f;
  // A camera tipping its view through straight up.
  for (int i = 0; i < 90; ++i) f.Feed(Turn({0, 1, 0}, 0.03 * i), i / 30.0, -1);
  ASSERT_EQ(f.Filter(), 0);
  f.UpdateCameraTrackOrientation(0, 1.2, 0.3);
  for (size_t i = 1; i < f.trackAngles_.size(); ++i) {
    const double jump = std::abs(std::remainder(f.trackAngles_[i][1] - f.trackAngles_[i - 1][1], 2 * M_PI));
    EXPECT_LT(jump, 0.5) << i;
  }
}

// A filter whose boundary was taken away takes its recommended maximum as 0,
// as a boundary recommending 0 does: every sample is held at its camera's
// orientation and the track is laid on that path.
TEST(AdaptiveViewPortFilterTest, FilterWithoutBoundaryHoldsTheFedPath) {
  AdaptiveViewPortFilter bare, zero;
  bare.boundary_.reset();
  zero.boundary_->SetMaxFov(0);
  for (AdaptiveViewPortFilter* f : {&bare, &zero}) {
    for (int i = 0; i < 60; ++i) f->Feed(Turn({0, 0, 1}, i == 30 ? 0.6 : 0.01 * i), i / 30.0, -1);
    ASSERT_EQ(f->Filter(), 0);
  }
  ASSERT_EQ(bare.trackAngles_.size(), 60u);
  for (size_t i = 0; i < 60; ++i) {
    EXPECT_LT(bare.smoothed_[i].angularDistance(bare.fed_[i]), 1e-9) << i;
    EXPECT_LT(bare.smoothed_[i].angularDistance(zero.smoothed_[i]), 1e-9) << i;
    EXPECT_NEAR(bare.trackAngles_[i][0], zero.trackAngles_[i][0], 1e-9) << i;
    EXPECT_NEAR(bare.trackAngles_[i][1], zero.trackAngles_[i][1], 1e-9) << i;
  }
}

}  // namespace
}  // namespace cvn
