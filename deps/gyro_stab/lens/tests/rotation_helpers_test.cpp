/*
 * Checks small rotation helpers against quaternions built from a known angle and axis. Several
 * cases turn on two properties: q and −q are the same rotation, and rounding can push a unit value
 * just past 1, where acos yields NaN. Comparisons use the absolute dot product where the sign is
 * free, and exact coefficients where an input must come back as it was.
 */
#include "lens/rotation_helpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cvn {
namespace {

Eigen::Quaterniond Turn(double angle, const Eigen::Vector3d& axis) {
  return Eigen::Quaterniond(Eigen::AngleAxisd(angle, axis.normalized()));
}

TEST(RotationHelpersTest, Convergence) {
  const Eigen::Quaterniond q = Turn(0.4, {1, 2, 3});
  const QuaternionList a = {q, Turn(1.0, {0, 1, 0})};
  QuaternionList flipped = a;
  flipped[1].coeffs() = -flipped[1].coeffs();
  EXPECT_TRUE(RotationsConverged(a, a));
  EXPECT_TRUE(RotationsConverged(a, flipped));
  // An empty list against two rotations counts as converged, while a difference of 0.2° in a
  // single rotation does not.
  EXPECT_TRUE(RotationsConverged({}, a));
  EXPECT_FALSE(RotationsConverged({q}, {Turn(0.2 * M_PI / 180, {0, 0, 1}) * q}));
  // A product one ulp past unit length must not turn the answer into NaN.
  Eigen::Quaterniond over = q;
  over.coeffs() *= 1 + 1e-15;
  EXPECT_TRUE(RotationsConverged({q}, {over}));
}

TEST(RotationHelpersTest, ClampAndNearestVector) {
  const Eigen::Quaterniond ref = Turn(0.3, {0, 1, 0});
  EXPECT_TRUE(ClampRotationAngle(ref, ref, 0.1).isApprox(ref));
  const Eigen::Quaterniond far = Turn(M_PI / 2, {1, 0, 0}) * ref;
  // far is 90° from ref, so it is drawn back about the same axis to the 45° limit.
  EXPECT_TRUE(ClampRotationAngle(far, ref, M_PI / 4).isApprox(Turn(M_PI / 4, {1, 0, 0}) * ref, 1e-12));
  Eigen::Quaterniond negated = ref;
  negated.coeffs() = -negated.coeffs();
  EXPECT_EQ(ClampRotationAngle(negated, ref, 0.1).coeffs(), negated.coeffs());

  // The angle is shifted by whole turns to come nearest the given vector: 0.1 + 2π = 6.383 is only
  // 0.383 from 6.0, and 7.0 − 2π = 0.717 is nearer to 0 than 7.0.
  EXPECT_TRUE(NearestRotationVector({0, 0, 6.0}, 0.1, {0, 0, 1}).isApprox(Eigen::Vector3d(0, 0, 0.1 + 2 * M_PI)));
  EXPECT_TRUE(NearestRotationVector({0, 0, 0}, 7.0, {1, 0, 0}).isApprox(Eigen::Vector3d(7.0 - 2 * M_PI, 0, 0)));
}

TEST(RotationHelpersTest, RotationVectorsStayContinuous) {
  QuaternionList turning;
  // The track runs to 40 · 0.15 = 6 rad. Vectors computed one by one and kept within π would jump
  // at step 21 (3.15 rad).
  for (int i = 0; i <= 40; ++i) turning.push_back(Turn(i * 0.15, {0, 0, 1}));
  std::vector<Eigen::Vector3d> vectors;
  QuaternionsToRotationVectors(turning, vectors);
  ASSERT_EQ(vectors.size(), turning.size());
  for (size_t i = 0; i < vectors.size(); ++i) EXPECT_NEAR(vectors[i].z(), i * 0.15, 1e-9) << i;

  Eigen::Quaterniond over(1 + 1e-15, 0, 0, 0);  // w just past 1
  EXPECT_TRUE(RotationVectorFromQuaternion(over).isZero());
  QuaternionsToRotationVectors({Turn(0.5, {1, 0, 0}), over}, vectors);
  EXPECT_TRUE(vectors[1].allFinite());
}

TEST(RotationHelpersTest, EulerZxz) {
  // With a middle angle of 0 both outer turns share the z axis and only their sum is determined;
  // the expected answer is zero for all three.
  EXPECT_TRUE(EulerAnglesZXZ(Eigen::Matrix3d::Identity(), false, false, false).isZero());
  const Eigen::Matrix3d r = (Turn(0.4, {0, 0, 1}) * Turn(0.7, {1, 0, 0}) * Turn(-0.2, {0, 0, 1})).toRotationMatrix();
  const Eigen::Vector3d a = EulerAnglesZXZ(r, false, false, false);
  const Eigen::Vector3d e = r.eulerAngles(2, 0, 2);
  EXPECT_TRUE(a.isApprox(e, 1e-12));
  const Eigen::Vector3d wrapped = EulerAnglesZXZ(r, true, true, true);
  for (int k = 0; k < 3; ++k) EXPECT_GE(wrapped[k], 0);
}

TEST(RotationHelpersTest, LevelRollKeepsUnrolledRotations) {
  const Eigen::Quaterniond level = Turn(0.5, {0, 0, 1});
  EXPECT_TRUE(LevelRoll(level, 0.5, 0.9).isApprox(level, 1e-12));
  const Eigen::Quaterniond rolled = level * Turn(0.2, {1, 0, 0});
  const Eigen::Quaterniond fixed = LevelRoll(rolled, 0.5, 0.9);
  // Levelled means that the turned y axis has no vertical part left.
  EXPECT_NEAR((fixed * Eigen::Vector3d::UnitY()).z(), 0, 1e-12);
  // Axis near vertical, or the levelled up axis too low: unchanged.
  const Eigen::Quaterniond steep = Turn(1.5, {0, 1, 0});
  EXPECT_TRUE(LevelRoll(steep, 0.5, 0.9).isApprox(steep));
  // The z part of a unit vector is at most 1, so a threshold of 1.1 cannot be met.
  EXPECT_TRUE(LevelRoll(rolled, 1.1, 0.9).isApprox(rolled));
}

TEST(RotationHelpersTest, MeansAndSmoothing) {
  const Eigen::Quaterniond q = Turn(0.6, {1, -1, 2});
  // (−q)(−q)ᵀ equals qqᵀ, so the matrix carries no sign and the mean may come out as q or −q.
  Eigen::Matrix4d m = q.coeffs() * q.coeffs().transpose();
  const Eigen::Quaterniond mean = DominantQuaternion(m);
  EXPECT_NEAR(std::abs(mean.dot(q)), 1, 1e-12);

  QuaternionList s = {Turn(0.1, {0, 0, 1}), Turn(0.2, {0, 0, 1}), Turn(0.3, {0, 0, 1})};
  s[2].coeffs() = -s[2].coeffs();  // mixed signs stay on the short arc
  EXPECT_NEAR(std::abs(SlerpSmooth3(s, 1).normalized().dot(Turn(0.2, {0, 0, 1}))), 1, 1e-9);
}

TEST(RotationHelpersTest, CompensatedAccelerationMean) {
  std::vector<ImuSample> samples(7);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i].acc[0] = static_cast<double>(i);
    samples[i].acc[2] = -9.8;
    samples[i].time = 0.01 * static_cast<double>(i);
  }
  Eigen::Vector3d out;
  // Two samples on each side of index 3 average 1 to 5, giving 3. Index 0 has no left neighbours
  // and returns its own reading, not the mean of 0 to 2, which would be 1.
  ASSERT_TRUE(CompensatedAccelMean(samples, 2, 3, out));
  EXPECT_TRUE(out.isApprox(Eigen::Vector3d(3, 0, -9.8)));
  ASSERT_TRUE(CompensatedAccelMean(samples, 2, 0, out));
  EXPECT_EQ(out, Eigen::Vector3d(0, 0, -9.8));
  EXPECT_FALSE(CompensatedAccelMean(samples, 2, 7, out));

  // Turning at 1 rad/s about z: the neighbours' vectors are turned back.
  for (ImuSample& s : samples) {
    s.gyro[2] = 1.0;
    s.acc[0] = 1;
  }
  ASSERT_TRUE(CompensatedAccelMean(samples, 1, 3, out));
  // 1 rad/s over 0.01 s is 0.01 rad, with opposite signs for the samples before and after the
  // centre.
  const Eigen::Vector3d prev = Turn(-0.01, {0, 0, 1}) * Eigen::Vector3d(1, 0, -9.8);
  const Eigen::Vector3d next = Turn(-0.01, {0, 0, 1}).conjugate() * Eigen::Vector3d(1, 0, -9.8);
  EXPECT_TRUE(out.isApprox((prev + next + Eigen::Vector3d(1, 0, -9.8)) / 3, 1e-12));
}

}  // namespace
}  // namespace cvn
