/*
 * Checks the rotation helpers on small cases with answers that can be worked out by hand:
 * direction interpolation, look-at bases, orientation averages, turns about z, the image
 * correction matrix and the lens offset text. Two conventions run through the expectations. A
 * look-at basis holds the negated direction, the side and the up as its columns, and Eigen's
 * coeffs() lists a quaternion as x, y, z, w. Since q and −q are the same rotation, averages are
 * compared by the absolute value of their dot product.
 */
#include "view_filters/quaternion_functions.h"

#include <gtest/gtest.h>

#include <cmath>

#include "view_filters/offset_text_format.h"
#include "view_filters/unit_vector_slerp.h"

namespace cvn {
namespace {

TEST(UnitVectorSlerpTest, InterpolatesDirections) {
  const Eigen::Vector3d h = UnitVectorSlerp({1, 0, 0}, {0, 1, 0}, 0.5);
  EXPECT_TRUE(h.isApprox(Eigen::Vector3d(std::sqrt(0.5), std::sqrt(0.5), 0), 1e-12));
  // Less than 1.8° apart: the linear form.
  const Eigen::Vector3d b(std::cos(0.01), std::sin(0.01), 0);
  // At 0.01 rad, about 0.57°, the expected midpoint is the plain average without normalising. Its
  // length is cos(0.005), a little under 1, and the tolerance of 1e-15 would expose a renormalised
  // result.
  EXPECT_TRUE(UnitVectorSlerp({1, 0, 0}, b, 0.5).isApprox(0.5 * (Eigen::Vector3d(1, 0, 0) + b), 1e-15));
}

// Opposite vectors have a zero cross product, so they define no plane to turn in. Any
// perpendicular path is accepted: the checks ask only for unit length and an angle of t · π from
// the start, for example 45° at t = 0.25.
TEST(UnitVectorSlerpTest, OppositeDirectionsStayFiniteUnitVectors) {
  for (const Eigen::Vector3d a : {Eigen::Vector3d(1, 0, 0), Eigen::Vector3d(0, 0, -1),
                                  Eigen::Vector3d(0.6, 0.8, 0)}) {
    for (double t : {0.0, 0.25, 0.5, 1.0}) {
      const Eigen::Vector3d v = UnitVectorSlerp(a, -a, t);
      ASSERT_TRUE(v.allFinite()) << t;
      EXPECT_NEAR(v.norm(), 1, 1e-12);
      // The clamp keeps a dot product that rounding pushed just past ±1 from making acos return
      // NaN.
      EXPECT_NEAR(std::acos(std::clamp(v.dot(a), -1.0, 1.0)), t * M_PI, 1e-9);
    }
  }
}

TEST(LookAtTest, BasisIsOrthonormalEvenForParallelUp) {
  // In the first pair the up lies along the direction, where their cross product vanishes and
  // gives no side vector.
  for (const auto& [dir, up] : {std::pair<Eigen::Vector3d, Eigen::Vector3d>{{0, 0, 1}, {0, 0, 1}},
                                {{1, 2, 3}, {0, 0, 1}}, {{-1, 0, 0}, {0, 0, 1}}}) {
    const Eigen::Matrix3d m = LookAtBasis(dir, up);
    EXPECT_TRUE((m.transpose() * m).isIdentity(1e-9));
    EXPECT_NEAR(m.determinant(), 1, 1e-9);
    EXPECT_TRUE(m.col(0).isApprox(-dir.normalized(), 1e-12));
    EXPECT_TRUE(LookAtSide(dir, up).isApprox(m.col(1)));
    EXPECT_TRUE(LookAtUp(dir, up).isApprox(m.col(2)));
  }
  // q ⊗ LookAtOrientation(q, v) turns v's heading onto −x and keeps the tilt.
  const Eigen::Quaterniond q(Eigen::AngleAxisd(0.7, Eigen::Vector3d::UnitZ()));
  // v has no z part and q turns about z, so there is no tilt here and −x must land on the whole of
  // v.
  const Eigen::Vector3d v(0.3, -1, 0);
  const Eigen::Quaterniond r = q * LookAtOrientation(q, v);
  EXPECT_TRUE((r * Eigen::Vector3d(-1, 0, 0)).isApprox(v.normalized(), 1e-9));
}

// Every variant gives a rotation; the projection takes dir across up first,
// the fallback form takes the next up where the first lies along dir, and
// the swapped form exchanges the side and up columns.
TEST(LookAtTest, VariantsOfTheBasis) {
  const Eigen::Vector3d dir(1, 2, 3), up(0, 0, 1);
  const Eigen::Matrix3d across = LookAtBasisAcross(dir, up);
  // Taking the z part out of (1, 2, 3) leaves (1, 2, 0) as the direction; the false flag below
  // skips that step.
  EXPECT_TRUE(across.isApprox(LookAtBasis(Eigen::Vector3d(1, 2, 0), up), 1e-12));
  EXPECT_TRUE(LookAtBasisAcross(dir, up, false).isApprox(LookAtBasis(dir, up), 1e-12));

  const Eigen::Vector3d x(1, 0, 0), y(0, 1, 0);
  const Eigen::Matrix3d plain = LookAtBasisWithFallback(dir, up, x, y, 1e-6);
  EXPECT_TRUE(plain.isApprox(LookAtBasis(dir, up), 1e-12)) << "up1 serves";
  // dir along up1: the up is normalise(f × up2) = ((0, 0, −1) × x) = (0, −1, 0).
  const Eigen::Matrix3d second = LookAtBasisWithFallback(up, up, x, y, 1e-6);
  EXPECT_TRUE(second.isApprox(LookAtBasis(up, Eigen::Vector3d(0, -1, 0)), 1e-12));
  // up2 along dir too: the fallback.
  const Eigen::Matrix3d third = LookAtBasisWithFallback(up, up, up, Eigen::Vector3d(0, 3, 0), 1e-6);
  // The fallback has length 3 yet gives the same basis as the unit y, so its length does not
  // matter.
  EXPECT_TRUE(third.isApprox(LookAtBasis(up, y), 1e-12));
  EXPECT_TRUE(LookAtBasisWithFallback(dir, up, x, y, 1e-6, true).isApprox(across, 1e-12));

  const Eigen::Matrix3d swapped = LookAtBasisSwapped(dir, up);
  const Eigen::Matrix3d basis = LookAtBasis(dir, up);
  EXPECT_TRUE(swapped.col(0).isApprox(basis.col(0), 1e-12));
  EXPECT_TRUE(swapped.col(1).isApprox(basis.col(2), 1e-12));
  // The minus sign keeps the determinant at +1; exchanging two columns alone would turn the
  // rotation into a mirror image.
  EXPECT_TRUE(swapped.col(2).isApprox(-basis.col(1), 1e-12));
  for (const Eigen::Matrix3d& m : {across, plain, second, third, swapped}) {
    EXPECT_TRUE((m.transpose() * m).isIdentity(1e-12));
  }
}

TEST(AverageOrientationTest, WeightedMean) {
  using List = std::vector<Eigen::Quaterniond, Eigen::aligned_allocator<Eigen::Quaterniond>>;
  const Eigen::Quaterniond a(Eigen::AngleAxisd(0.2, Eigen::Vector3d::UnitZ()));
  const Eigen::Quaterniond b(Eigen::AngleAxisd(0.6, Eigen::Vector3d::UnitZ()));
  const auto same = [](const Eigen::Quaterniond& p, const Eigen::Quaterniond& q) {
    return std::abs(p.coeffs().dot(q.coeffs())) > 1 - 1e-12;
  };
  EXPECT_TRUE(same(AverageOrientation(List{a, b}, {1, 0}), a));
  // Only the ratio of the weights counts, so 2 and 2 match the unweighted mean.
  EXPECT_TRUE(same(AverageOrientation(List{a, b}, {2, 2}), AverageOrientation(List{a, b})));
  EXPECT_TRUE(same(AverageOrientation(List{a, b}, {1}), a)) << "a missing weight counts 0";
  // With no weight at all the result is x = 1, w = 0, a half turn about x and not the identity.
  // The empty list below gives the same value, so callers cannot take it for "no rotation".
  EXPECT_EQ(AverageOrientation(List{a, b}, {0, 0}).coeffs(), Eigen::Vector4d(1, 0, 0, 0));
}

TEST(AverageOrientationTest, SignFreeMean) {
  const Eigen::Quaterniond q(Eigen::AngleAxisd(0.4, Eigen::Vector3d(1, 2, 3).normalized()));
  Eigen::Quaterniond minus = q;
  minus.coeffs() *= -1;
  // Adding the coefficients of q and −q would cancel to zero; the mean has to treat both as one
  // rotation.
  const Eigen::Quaterniond m = AverageOrientation(std::vector<Eigen::Quaterniond>{q, minus});
  EXPECT_NEAR(std::abs(m.coeffs().dot(q.coeffs())), 1, 1e-12);
  const Eigen::Quaterniond a(Eigen::AngleAxisd(0.2, Eigen::Vector3d::UnitZ()));
  const Eigen::Quaterniond b(Eigen::AngleAxisd(0.6, Eigen::Vector3d::UnitZ()));
  const Eigen::Quaterniond mid(Eigen::AngleAxisd(0.4, Eigen::Vector3d::UnitZ()));
  EXPECT_NEAR(std::abs(AverageOrientation(std::vector<Eigen::Quaterniond>{a, b}).coeffs().dot(mid.coeffs())), 1,
              1e-12);
  EXPECT_EQ(AverageOrientation(std::vector<Eigen::Quaterniond>{}).coeffs(), Eigen::Vector4d(1, 0, 0, 0));
}

TEST(RotateMatrixAboutZTest, DegreesModuloAFullTurn) {
  Eigen::Matrix3d a = Eigen::Matrix3d::Identity(), b = Eigen::Matrix3d::Identity();
  RotateMatrixAboutZ(390, a);
  RotateMatrixAboutZ(30, b);
  EXPECT_TRUE(a.isApprox(b, 1e-12));
  Eigen::Matrix3d m = Eigen::Matrix3d::Identity();
  RotateMatrixAboutZ(-30, m);
  // From the identity, −30° takes x to (cos 30°, −sin 30°, 0), so positive degrees turn x towards
  // y.
  EXPECT_TRUE(m.col(0).isApprox(Eigen::Vector3d(std::cos(M_PI / 6), -std::sin(M_PI / 6), 0), 1e-12));
}

TEST(DirectionToRotationTest, HeadingAndPitch) {
  // The matrix starts uninitialised, so the function must write every element.
  Eigen::Matrix3d m;
  // The heading turns −x onto the direction's horizontal part.
  DirectionToRotation(m, {0, 2, 0}, false);
  EXPECT_TRUE((m * Eigen::Vector3d(-1, 0, 0)).isApprox(Eigen::Vector3d(0, 1, 0), 1e-12));
  // The direction rises at 45°; with the flag set, that elevation enters the rotation as well as
  // the heading.
  DirectionToRotation(m, {1, 0, 1}, true);
  EXPECT_TRUE((m.transpose() * m).isIdentity(1e-12));
  // With the pitch −x lands on the direction itself.
  EXPECT_TRUE((m * Eigen::Vector3d(-1, 0, 0)).isApprox(Eigen::Vector3d(1, 0, 1).normalized(), 1e-12));
}

TEST(ImageRotationFixMatrixTest, LevelFrameIsUntouched) {
  const Eigen::Matrix<double, 2, 3> m = ImageRotationFixMatrix(Eigen::Quaterniond::Identity(), 1920, 1080);
  Eigen::Matrix<double, 2, 3> id;
  id << 1, 0, 0, 0, 1, 0;
  EXPECT_TRUE(m.isApprox(id, 1e-12));
  // A roll of the camera gives a rotation about the frame centre.
  const Eigen::Matrix<double, 2, 3> r =
      ImageRotationFixMatrix(Eigen::Quaterniond(Eigen::AngleAxisd(0.5, Eigen::Vector3d::UnitX())), 100, 50);
  // The left 2 × 2 block turns and the last column shifts. The centre of a 100 × 50 frame, (50,
  // 25), must map to itself, and a determinant of 1 rules out a change of area or a mirror image.
  const Eigen::Vector2d centre = r.leftCols<2>() * Eigen::Vector2d(50, 25) + r.col(2);
  EXPECT_TRUE(centre.isApprox(Eigen::Vector2d(50, 25), 1e-12));
  EXPECT_NEAR(r.leftCols<2>().determinant(), 1, 1e-12);
}

}  // namespace
}  // namespace cvn

namespace cvn {
namespace {

TEST(RotationFunctionsTest, HeadingAzimuthAndRotationVectors) {
  // The z part of 5 is ignored: (1, 1) gives a heading of 45°. A vertical direction has no
  // heading, and the identity comes back exactly.
  const Eigen::Quaterniond h = HeadingOrientation(Eigen::Quaterniond::Identity(), {1, 1, 5});
  EXPECT_NEAR(h.angularDistance(Eigen::Quaterniond(Eigen::AngleAxisd(M_PI / 4, Eigen::Vector3d::UnitZ()))), 0, 1e-12);
  EXPECT_TRUE(HeadingOrientation(Eigen::Quaterniond::Identity(), {0, 0, 2}).coeffs() ==
              Eigen::Quaterniond::Identity().coeffs());
  // A turn of −90° about z takes the given direction y onto +x.
  EXPECT_TRUE(RotateToAzimuth(Eigen::Matrix3d::Identity(), {0, 1, 0})
                  .isApprox(Eigen::AngleAxisd(-M_PI / 2, Eigen::Vector3d::UnitZ()).toRotationMatrix(), 1e-12));
  // A rotation vector's length is its angle, so π along z becomes (0, 0, 1, 0). The zero vector
  // has no axis to normalise and must give the exact identity. The input list is emptied by the
  // call.
  std::vector<Eigen::Vector3d> vectors = {{0, 0, M_PI}, {0, 0, 0}};
  std::vector<Eigen::Quaterniond, Eigen::aligned_allocator<Eigen::Quaterniond>> qs;
  RotationVectorsToQuaternions(vectors, qs);
  EXPECT_TRUE(vectors.empty());
  ASSERT_EQ(qs.size(), 2u);
  EXPECT_TRUE(qs[0].coeffs().isApprox(Eigen::Vector4d(0, 0, 1, 0), 1e-12));
  EXPECT_EQ(qs[1].coeffs(), Eigen::Vector4d(0, 0, 0, 1));
}

TEST(OffsetTextFormatTest, PrecisionsAndTrailingIntegers) {
  // These values are cut towards zero, not rounded: 1.9 becomes 1 and −2.7 becomes −2.
  EXPECT_EQ(FormatLensOffsetText(0, {1.9, -2.7, 3}, 6), "0_1_-2_3");
  const std::vector<double> values = {0.5, 1.0 / 3, 2, 1.0 / 3, 4, 5, 99, 7.8};
  // The two thirds differ only by position: the one at index 1 prints with 6 digits, the one at
  // index 3 with 12. The 99 at index 6 does not appear, and the last value, 7.8, is cut to 7.
  EXPECT_EQ(FormatLensOffsetText(1, values, 7), "1_0.5_0.333333_2_0.333333333333_4_5_7");
}

}  // namespace
}  // namespace cvn
