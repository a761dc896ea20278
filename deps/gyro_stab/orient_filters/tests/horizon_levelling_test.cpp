#include <gtest/gtest.h>

#include <cmath>

#include "orient_filters/orient_non_linear_filter.h"

namespace cvn {
namespace {

constexpr double kDeg = M_PI / 180;

struct Levelling : OrientNonLinearFilter {
  using SlidingWindowFilterBase::LevelHorizon;
  using SlidingWindowFilterBase::SnapHorizonToAxis;
};

Eigen::Quaterniond Turn(double a, const Eigen::Vector3d& axis) {
  return Eigen::Quaterniond(Eigen::AngleAxisd(a, axis.normalized()));
}

TEST(HorizonLevellingTest, LevelTakesTheRollOut) {
  Levelling f;
  const Eigen::Quaterniond b = f.boundary_->GetViewBase();
  // A view pitched 10° and rolled 15° about its own axis.
  const Eigen::Quaterniond view = Turn(10 * kDeg, Eigen::Vector3d::UnitY()) * Turn(15 * kDeg, Eigen::Vector3d::UnitX());
  Eigen::Quaterniond c = view * b.conjugate();
  f.LevelHorizon(c);
  const Eigen::Quaterniond p = c * b;
  EXPECT_NEAR((p * Eigen::Vector3d::UnitY()).z(), 0, 1e-12);  // level
  EXPECT_NEAR((p * Eigen::Vector3d::UnitX()).dot(view * Eigen::Vector3d::UnitX()), 1, 1e-12);  // same axis
  EXPECT_EQ(f.horizon_, Eigen::Vector3d::UnitZ());

  // Looking straight up keeps the previous up vector.
  Levelling g;
  g.horizon_ = Eigen::Vector3d::UnitX();
  Eigen::Quaterniond up = Turn(-M_PI / 2, Eigen::Vector3d::UnitY()) * b.conjugate();
  g.LevelHorizon(up);
  EXPECT_NEAR(g.horizon_.x(), 1, 1e-9);
}

TEST(HorizonLevellingTest, SnapWeightsByHalfAngle) {
  struct Case {
    double rollDeg, share;  // roll of the view, and the share of it taken out
  };
  // The turn onto the nearest axis: up to a half-angle of 18° in full, of
  // 20° by (36 − 20)/18; a roll of 80° is 10° from the next axis.
  const Case cases[] = {{20, 1.0}, {36, 1.0}, {40, 16.0 / 18}, {-30, 1.0}};
  for (const Case& k : cases) {
    Levelling f;
    const Eigen::Quaterniond b = f.boundary_->GetViewBase();
    const Eigen::Quaterniond view = Turn(k.rollDeg * kDeg, Eigen::Vector3d::UnitX());
    Eigen::Quaterniond c = view * b.conjugate();
    f.SnapHorizonToAxis(c);
    const Eigen::Quaterniond p = c * b;
    EXPECT_NEAR(p.angularDistance(view), k.share * std::abs(k.rollDeg) * kDeg, 1e-9) << k.rollDeg;
  }
  Levelling f;
  const Eigen::Quaterniond b = f.boundary_->GetViewBase();
  Eigen::Quaterniond c = Turn(80 * kDeg, Eigen::Vector3d::UnitX()) * b.conjugate();
  f.SnapHorizonToAxis(c);
  EXPECT_NEAR((c * b).angularDistance(Turn(90 * kDeg, Eigen::Vector3d::UnitX())), 0, 1e-9);
}

}  // namespace
}  // namespace cvn
