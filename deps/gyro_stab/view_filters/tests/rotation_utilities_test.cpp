#include "view_filters/rotation_utilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "view_filters/lens_angles.h"

namespace cvn {
namespace {

constexpr double kDeg = M_PI / 180;

Eigen::Quaterniond Turn(double angle, const Eigen::Vector3d& axis) {
  return Eigen::Quaterniond(Eigen::AngleAxisd(angle, axis.normalized()));
}

TEST(RotationUtilitiesTest, RotationVectors) {
  Eigen::Matrix3d m;
  RotationVectorToMatrix({0, 0, M_PI / 2}, m);
  EXPECT_TRUE((m * Eigen::Vector3d::UnitX()).isApprox(Eigen::Vector3d::UnitY(), 1e-15));
  RotationVectorToMatrix(Eigen::Vector3d::Zero(), m);
  EXPECT_EQ(m, Eigen::Matrix3d::Identity());

  Eigen::Quaterniond q;
  RotationVectorToQuaternion(Eigen::Vector3d::Zero(), q);
  EXPECT_EQ(q.coeffs(), Eigen::Quaterniond::Identity().coeffs());
  Eigen::Vector3d r;
  QuaternionToRotationVector(Eigen::Quaterniond::Identity(), r);
  EXPECT_EQ(r, Eigen::Vector3d::Zero());
  QuaternionToRotationVector(Eigen::Quaterniond(std::cos(1.0), 0, 0, std::sin(1.0)), r);
  EXPECT_TRUE(r.isApprox(Eigen::Vector3d(0, 0, 2), 1e-15));

  // Round trips with the matrix form, and the Jacobian against central
  // differences.
  const Eigen::Vector3d v(0.3, -0.2, 0.5);
  RotationVectorToQuaternion(v, q);
  RotationVectorToMatrix(v, m);
  EXPECT_TRUE(q.toRotationMatrix().isApprox(m, 1e-14));
  QuaternionToRotationVector(q, r);
  EXPECT_TRUE(r.isApprox(v, 1e-14));
  Eigen::Matrix<double, 4, 3> jac;
  Eigen::Quaterniond same;
  RotationVectorToQuaternionJacobian(v, same, jac);
  EXPECT_EQ(same.coeffs(), q.coeffs());
  for (int j = 0; j < 3; ++j) {
    Eigen::Vector3d d = Eigen::Vector3d::Zero();
    d[j] = 1e-6;
    Eigen::Quaterniond a, b;
    RotationVectorToQuaternion(v + d, a);
    RotationVectorToQuaternion(v - d, b);
    const Eigen::Vector4d numeric = (a.coeffs() - b.coeffs()) / 2e-6;  // x, y, z, w
    EXPECT_TRUE(jac.col(j).isApprox(numeric, 1e-8)) << j;
  }
  RotationVectorToQuaternionJacobian(Eigen::Vector3d::Zero(), same, jac);
  EXPECT_EQ(jac.topRows<3>(), 0.5 * Eigen::Matrix3d::Identity());
  EXPECT_EQ(jac.row(3), Eigen::RowVector3d::Zero());
}

TEST(RotationUtilitiesTest, SkewBasisAndTwoVectors) {
  const Eigen::Vector3d v(1, -2, 3), u(0.5, 4, -1);
  Eigen::Matrix3d s;
  SkewMatrix(v, s);
  EXPECT_TRUE((s * u).isApprox(v.cross(u), 1e-15));

  Eigen::Matrix3d b;
  OrthonormalBasisFromAxis({0, 0, 2}, {0, 1, 0}, b);
  EXPECT_TRUE((b * b.transpose()).isApprox(Eigen::Matrix3d::Identity(), 1e-15));
  EXPECT_TRUE(b.row(2).transpose().isApprox(Eigen::Vector3d(0, 0, -1)));
  // b along a: nudged, still a basis.
  OrthonormalBasisFromAxis({0, 0, 1}, {0, 0, 1}, b);
  EXPECT_TRUE((b * b.transpose()).isApprox(Eigen::Matrix3d::Identity(), 1e-12));

  Eigen::Matrix3d m;
  RotationMatrixFromTwoVectors(m, {2, 0, 0}, {0, 0, 5});
  EXPECT_TRUE((m * Eigen::Vector3d::UnitX()).isApprox(Eigen::Vector3d::UnitZ(), 1e-15));
  RotationMatrixFromTwoVectors(m, Eigen::Vector3d::Zero(), {0, 0, 5});
  EXPECT_EQ(m, Eigen::Matrix3d::Identity());
}

TEST(RotationUtilitiesTest, LevelOrientationFromSample) {
  const Eigen::Quaterniond q = Turn(0.4, {0, 0, 1});
  ImuSample s;
  s.acc[2] = -1;
  Eigen::Quaterniond out;
  LevelOrientationFromSample(out, s, -1, q, true);
  EXPECT_TRUE(out.isApprox(q, 1e-15));
  // A roll about the camera's x axis: the levelled orientation is that
  // roll, taking (0, 0, −1) onto the measured gravity.
  const Eigen::Vector3d g = Turn(0.3, {1, 0, 0}) * Eigen::Vector3d(0, 0, -1);
  for (int i = 0; i < 3; ++i) s.acc[i] = 9.8 * g[i];
  LevelOrientationFromSample(out, s, -1, Eigen::Quaterniond::Identity(), true);
  EXPECT_TRUE((out * Eigen::Vector3d(0, 0, -1)).isApprox(g, 1e-12));
  EXPECT_NEAR(out.angularDistance(Turn(0.3, {1, 0, 0})), 0, 1e-12);
  // The reading's length does not matter, however faint.
  for (int i = 0; i < 3; ++i) s.acc[i] = 1e-8 * g[i];
  LevelOrientationFromSample(out, s, -1, Eigen::Quaterniond::Identity(), true);
  EXPECT_NEAR(out.angularDistance(Turn(0.3, {1, 0, 0})), 0, 1e-12);
  // No accelerometer reading: nothing to level by.
  ImuSample zero;
  LevelOrientationFromSample(out, zero, -1, q, true);
  EXPECT_TRUE(out.isApprox(q, 1e-15));
  EXPECT_TRUE(out.coeffs().allFinite());
}

TEST(LensAnglesTest, EulerRoundTrip) {
  const Eigen::Quaterniond gs[] = {Eigen::Quaterniond::Identity(), Eigen::Quaterniond(0, 0, 0, 1)};
  const Eigen::Vector3d angles[] = {{10, 20, 30}, {-45, 5, 170}, {0, 0, 0}, {120, -60, -15}};
  for (const Eigen::Quaterniond& g : gs) {
    for (const Eigen::Vector3d& a : angles) {
      Eigen::Quaterniond q;
      EulerToQuaternion(q, a, g);
      Eigen::Vector3d back;
      QuaternionToEuler(back, q, g);
      Eigen::Quaterniond again;
      EulerToQuaternion(again, back, g);
      EXPECT_NEAR(again.angularDistance(q), 0, 1e-12) << a.transpose();
    }
  }
}

std::vector<double> Values(const std::string& text, unsigned& count) {
  std::istringstream in(text);
  in >> count;
  std::vector<double> v;
  char c;
  double x;
  while (in >> c >> x) v.push_back(x);
  return v;
}

Eigen::Quaterniond LensAt(const std::vector<double>& v, size_t at, const Eigen::Quaterniond& g) {
  Eigen::Quaterniond q;
  EulerToQuaternion(q, {v[at], v[at + 1], v[at + 2]}, g);
  return q;
}

TEST(LensAnglesTest, RewriteTakesTheCameraOut) {
  const Eigen::Quaterniond p = Turn(0.5, {1, 2, 3});
  const Eigen::Quaterniond identity = Eigen::Quaterniond::Identity(), z(0, 0, 0, 1), minusZ(0, 0, 0, -1);

  // One lens: its rotation becomes conj(p); the tail is rounded.
  unsigned n = 0;
  const std::string one = RewriteLensAngles("1_959.5_960.25_500_10_20_30_1920.6_1920", 0, p);
  std::vector<double> v = Values(one, n);
  ASSERT_EQ(n, 1u);
  ASSERT_EQ(v.size(), 8u);
  EXPECT_NEAR(LensAt(v, 3, identity).angularDistance(p.conjugate()), 0, 1e-9);
  EXPECT_EQ(v[6], 1921);
  EXPECT_EQ(v[1], 960.25);

  // Two lenses: the first takes conj(p) ⊗ (0, 0, −1, 0), the second keeps
  // its rotation relative to the first; the tail is truncated.
  const std::string twoText = "2_959_960_500_10_20_30_961_962_501_-5_15_170_7.9";
  std::vector<double> before = Values(twoText, n);
  v = Values(RewriteLensAngles(twoText, 0, p), n);
  ASSERT_EQ(v.size(), 13u);
  EXPECT_NEAR(LensAt(v, 3, identity).angularDistance(p.conjugate() * minusZ), 0, 1e-9);
  const Eigen::Quaterniond relative = LensAt(before, 9, z) * LensAt(before, 3, identity).conjugate();
  EXPECT_NEAR((LensAt(v, 9, z) * LensAt(v, 3, identity).conjugate()).angularDistance(relative), 0, 1e-9);
  EXPECT_EQ(v[12], 7);
  v = Values(RewriteLensAngles(twoText, 1, p), n);
  EXPECT_NEAR(LensAt(v, 9, identity).angularDistance(p.conjugate()), 0, 1e-9);

  // Six lenses of nine values: every lens keeps its rotation relative to
  // the chosen one, which takes conj(p) turned by 30° per index.
  std::ostringstream six;
  six << 6;
  for (int j = 0; j < 6; ++j) six << "_960_960_500_" << 10 * j << "_" << 5 * j << "_" << -7 * j << "_1_2_3";
  six << "_42.4";
  before = Values(six.str(), n);
  v = Values(RewriteLensAngles(six.str(), 2, p), n);
  ASSERT_EQ(v.size(), before.size());
  const double theta = 2 * 0.5235987755982988;
  const Eigen::Quaterniond e = p.conjugate() * Eigen::Quaterniond(std::cos(theta), 0, 0, -std::sin(theta));
  EXPECT_NEAR(LensAt(v, 9 * 2 + 3, identity).angularDistance(e), 0, 1e-9);
  for (size_t j = 0; j < 6; ++j) {
    const Eigen::Quaterniond was = LensAt(before, 9 * j + 3, identity) * LensAt(before, 21, identity).conjugate();
    const Eigen::Quaterniond now = LensAt(v, 9 * j + 3, identity) * LensAt(v, 21, identity).conjugate();
    EXPECT_NEAR(now.angularDistance(was), 0, 1e-9) << j;
  }
  EXPECT_EQ(v.back(), 42);

  // Texts the rewrite does not apply to come back unchanged.
  for (const auto& [text, index] : std::vector<std::pair<std::string, int>>{
           {"3_1_2_3_4_5_6", 0}, {twoText, 2}, {"x_1_2", 0}, {"2_1_2_3", 0}, {six.str(), 6}, {"1_1_2", 0}}) {
    EXPECT_EQ(RewriteLensAngles(text, index, p), text) << text;
  }
}

}  // namespace
}  // namespace cvn
