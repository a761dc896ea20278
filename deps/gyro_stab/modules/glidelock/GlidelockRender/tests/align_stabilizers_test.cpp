#include "GlidelockRender/align_stabilizers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "lens_rig.h"

namespace glidelock {
namespace {

using StabilizerPtr = std::shared_ptr<cvn::Stabilizer::GyroStabilizer>;

cvn::QuaternionList Stored(const cvn::Stabilizer::GyroStabilizer& s) {
  cvn::QuaternionList out;
  for (size_t i = 0; i < s.GetOrientationRing().size(); ++i) out.push_back(s.GetOrientationRing().at(i));
  return out;
}

// Precise near zero, unlike an arccosine.
double AngleBetween(const Eigen::Quaterniond& a, const Eigen::Quaterniond& b) {
  const Eigen::Quaterniond d = a * b.conjugate();
  return 2 * std::atan2(d.vec().norm(), std::abs(d.w()));
}

double WorstAngle(const cvn::QuaternionList& a, const cvn::QuaternionList& b) {
  double worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, AngleBetween(a[i], b[i]));
  return worst;
}

// A second stabiliser of the same motion, its orientations turned by a known
// rotation: on the world side (its own heading), constant relative to the
// first, or on the sensor side (its own mounting), whose relative rotation
// moves with the camera and is followed at the sampling's 15 Hz. Aligned, it
// follows the first.
TEST(AlignStabilizersTest, FollowsTheReferenceThroughAKnownRotation) {
  struct Case {
    const char* name;
    bool sensorSide;
    double turnDegrees, toleranceDegrees;
  };
  const Case cases[] = {
      {"world side", false, 20, 1e-9},
      {"sensor side", true, 2, 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Eigen::Quaterniond turn(
        Eigen::AngleAxisd(c.turnDegrees * M_PI / 180, Eigen::Vector3d(0.2, -1, 0.4).normalized()));
    const StabilizerPtr reference = testing::HandHeldStabilizer(5), other = testing::HandHeldStabilizer(5);
    for (size_t i = 0; i < other->GetOrientationRing().size(); ++i) {
      Eigen::Quaterniond& p = other->GetOrientationRing().at(i);
      p = c.sensorSide ? turn * p : p * turn;
    }
    const cvn::QuaternionList turned = Stored(*other);
    ASSERT_EQ(AlignStabilizers({reference, other}, {Eigen::Quaterniond::Identity(), Eigen::Quaterniond::Identity()}),
              0);
    const double worst = WorstAngle(Stored(*other), Stored(*reference)) * 180 / M_PI;
    RecordProperty(std::string(c.name) + " worst_degrees", std::to_string(worst));
    EXPECT_LT(worst, c.toleranceDegrees);
    EXPECT_GT(WorstAngle(turned, Stored(*reference)) * 180 / M_PI, 0.9 * c.turnDegrees);
  }
}

TEST(AlignStabilizersTest, LeavesAlignedOrUnalignableSetsAlone) {
  const StabilizerPtr a = testing::HandHeldStabilizer(5), same = testing::HandHeldStabilizer(5),
                      empty = testing::HandHeldStabilizer(0), other = testing::HandHeldStabilizer(9);
  const cvn::QuaternionList identities(3, Eigen::Quaterniond::Identity());
  const cvn::QuaternionList before = Stored(*a), otherBefore = Stored(*other);

  EXPECT_EQ(AlignStabilizers({other}, identities), 0);
  EXPECT_EQ(WorstAngle(Stored(*other), otherBefore), 0);

  EXPECT_EQ(AlignStabilizers({a, same}, identities), 0);
  EXPECT_LT(WorstAngle(Stored(*same), before), 1e-12);

  // No common time range, a missing offset or stabiliser: nothing changes.
  EXPECT_EQ(AlignStabilizers({a, empty}, identities), -1);
  EXPECT_EQ(AlignStabilizers({a, other}, {Eigen::Quaterniond::Identity()}), -1);
  EXPECT_EQ(AlignStabilizers({a, nullptr, other}, identities), -1);
  EXPECT_EQ(WorstAngle(Stored(*other), otherBefore), 0);
  EXPECT_EQ(WorstAngle(Stored(*a), before), 0);
}

// A relative rotation that jumps by 3° is spread over its neighbours, yet no
// sample moves more than 1° (to the bisection's 1/128 of the arc).
TEST(AlignStabilizersTest, SmoothingKeepsSamplesNearTheirRawValues) {
  cvn::QuaternionList raw;
  for (int j = 0; j < 20; ++j) {
    raw.emplace_back(Eigen::AngleAxisd((j < 10 ? 0.0 : 3.0) * M_PI / 180 + 0.001 * j, Eigen::Vector3d::UnitY()));
  }
  cvn::QuaternionList v = raw;
  SmoothRelativeRotations(v, std::cos(0.008726646259971648));
  EXPECT_TRUE(v.front().isApprox(raw.front(), 0) && v.back().isApprox(raw.back(), 0));
  double worst = 0;
  for (size_t j = 0; j < v.size(); ++j) worst = std::max(worst, AngleBetween(v[j], raw[j]));
  EXPECT_LT(worst * 180 / M_PI, 1 + 3.0 / 128);
  EXPECT_GT(AngleBetween(v[9], raw[9]) * 180 / M_PI, 0.5);

  cvn::QuaternionList two(raw.begin(), raw.begin() + 2);
  SmoothRelativeRotations(two, std::cos(0.008726646259971648));
  EXPECT_TRUE(two[0].isApprox(raw[0], 0) && two[1].isApprox(raw[1], 0));
}

}  // namespace
}  // namespace glidelock
