/*
 * Checks the smoothing of directions, quaternions and acceleration readings on short made-up
 * tracks whose result can be worked out by hand. A plain direction pass replaces an inner point by
 * the normalised midpoint of its two neighbours. Free, angle-limited and windowed smoothing are
 * compared with each other or with the unsmoothed input, so tracks are copied first where a call
 * works in place.
 */
#include "lens/sequence_smoothing.h"

#include <gtest/gtest.h>

#include <cmath>

#include "lens/aligned_acceleration_mean.h"
#include "lens/euler_choice.h"

namespace cvn {
namespace {

Eigen::Vector3d OnEquator(double a) { return {std::cos(a), std::sin(a), 0}; }

Eigen::Vector3d Tilted(double degrees) {
  return {std::cos(degrees * M_PI / 180), 0, std::sin(degrees * M_PI / 180)};
}

Eigen::Quaterniond Turn(double angle, const Eigen::Vector3d& axis) {
  return Eigen::Quaterniond(Eigen::AngleAxisd(angle, axis.normalized()));
}

TEST(SequenceSmoothingTest, DirectionPasses) {
  DirectionList even;
  // Evenly spaced points on a great circle do not move: the midpoint of the neighbours at 0.2 and
  // 0.6 rad is the point at 0.4 again.
  for (int i = 0; i < 6; ++i) even.push_back(OnEquator(0.2 * i));
  DirectionList smoothed = even;
  SmoothDirections(smoothed, 1);
  for (size_t i = 0; i < even.size(); ++i) EXPECT_TRUE(smoothed[i].isApprox(even[i], 1e-12)) << i;

  DirectionList zigzag = {{1, 0, 0}, Eigen::Vector3d(1, 0.2, 0.3).normalized(), {0, 1, 0}, {0, 0.6, 0.8}};
  DirectionList mid = zigzag;
  SmoothDirections(mid, 1);
  EXPECT_TRUE(mid[1].isApprox((zigzag[0] + zigzag[2]).normalized(), 1e-12));
  // The expected value uses the old zigzag[1], not the one just computed for mid[1], so a pass
  // that read its own fresh results would fail here.
  EXPECT_TRUE(mid[2].isApprox((zigzag[1] + zigzag[3]).normalized(), 1e-12));

  DirectionList limited = zigzag, free = zigzag;
  SmoothDirectionsWithAngleLimit(limited, 180, 7);
  SmoothDirections(free, 7);
  for (size_t i = 0; i < free.size(); ++i) EXPECT_TRUE(limited[i].isApprox(free[i], 1e-12));

  DirectionList held = zigzag;
  SmoothDirectionsTowardsInitial(held, 1.0f, 5);
  for (size_t i = 0; i < held.size(); ++i) EXPECT_TRUE(held[i].isApprox(zigzag[i], 1e-12));

  DirectionList two = {{1, 0, 0}, {0, 1, 0}};
  DirectionList shortOpen = two;
  SmoothDirections(shortOpen, 3);
  EXPECT_EQ(shortOpen, two);
  // In a closed track the ends wrap round: with two points, both neighbours of each are the other
  // one, so a single pass swaps them. The open form has no inner point and changes nothing.
  SmoothClosedDirectionsWithAngleLimit(two, 180, 1);
  EXPECT_TRUE(two[0].isApprox(Eigen::Vector3d(0, 1, 0), 1e-12));
  EXPECT_TRUE(two[1].isApprox(Eigen::Vector3d(1, 0, 0), 1e-12));
}

TEST(SequenceSmoothingTest, AngleLimitsHoldAgainstManyPasses) {
  // A steady track with one spike: free smoothing takes the spike fully back
  // onto the track, the limited one keeps pulling it towards where it was.
  DirectionList spiked(11, Eigen::Vector3d(1, 0, 0));
  spiked[5] = Tilted(40);
  DirectionList limited = spiked, free = spiked;
  SmoothDirectionsWithAngleLimit(limited, 5, 200);
  SmoothDirections(free, 200);
  const auto angle = [](const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
    return std::acos(std::min(1.0, a.dot(b))) * 180 / M_PI;
  };
  EXPECT_LT(angle(free[5], spiked[0]), 0.01);
  EXPECT_GT(angle(limited[5], spiked[0]), 5.0);
  // The spike started at 40°, so ending below 30° puts it more than 10° from its start: for
  // directions the 5° acts as a pull, not as a hard bound.
  EXPECT_LT(angle(limited[5], spiked[0]), 30.0);
  for (size_t i = 1; i + 1 < spiked.size(); ++i) EXPECT_NEAR(limited[i].norm(), 1, 1e-9);

  QuaternionList rotations;
  // The neighbours' midpoint lies 0.8 rad, about 46°, from the sample between them, so the 10°
  // limit really comes into play.
  for (int i = 0; i < 12; ++i) rotations.push_back(Turn(i % 2 ? 0.4 : -0.4, {0, 0, 1}));
  QuaternionList held = rotations;
  SmoothRotationsWithAngleLimit(held, 10, 300);
  for (size_t i = 1; i + 1 < held.size(); ++i) {
    // The dot product of unit quaternions is the cosine of half the angle, hence the factor 2. The
    // absolute value treats q and −q alike, and min keeps acos in its domain.
    const double angle = 2 * std::acos(std::min(1.0, std::abs(held[i].dot(rotations[i])))) * 180 / M_PI;
    EXPECT_LE(angle, 10 + 1e-6) << i;
  }
  // q and −q are one rotation: the midpoint of a and −a is ±a.
  QuaternionList signs = {Turn(0.3, {1, 0, 0}), Turn(0.3, {1, 0, 0}), Turn(0.3, {1, 0, 0})};
  signs[2].coeffs() = -signs[2].coeffs();
  SmoothRotationsWithAngleLimit(signs, 5, 1);
  EXPECT_NEAR(std::abs(signs[1].dot(Turn(0.3, {1, 0, 0}))), 1, 1e-12);
}

TEST(SequenceSmoothingTest, WindowedQuaternionMean) {
  QuaternionList same(12, Turn(0.7, {1, 2, 3}));
  QuaternionList averaged = same;
  WindowedQuaternionMean(averaged, 5);
  for (const Eigen::Quaterniond& q : averaged) EXPECT_NEAR(std::abs(q.dot(same[0])), 1, 1e-12);

  struct Case {
    int n, length;
    bool smooths;
  };
  // Whether anything changes depends on both numbers: length 6 smooths 10 rotations but not 8,
  // length 4 does smooth 8, and length 3 leaves even 30 alone.
  const Case cases[] = {{10, 20, false}, {10, 6, true}, {8, 6, false}, {8, 4, true}, {30, 3, false}};
  for (const Case& c : cases) {
    QuaternionList wobble;
    for (int i = 0; i < c.n; ++i) wobble.push_back(Turn(i % 2 ? 0.2 : -0.2, {0, 1, 0}));
    QuaternionList out = wobble;
    WindowedQuaternionMean(out, c.length);
    bool changed = false;
    for (int i = 0; i < c.n; ++i) changed |= std::abs(std::abs(out[i].dot(wobble[i])) - 1) > 1e-9;
    EXPECT_EQ(changed, c.smooths) << c.n << " " << c.length;
    // The ends keep their orientation up to sign.
    EXPECT_NEAR(std::abs(out.front().dot(wobble.front())), 1, 1e-12);
    EXPECT_NEAR(std::abs(out.back().dot(wobble.back())), 1, 1e-12);
  }

  // Signs do not matter: a window of q and −q averages to q.
  QuaternionList mixed;
  for (int i = 0; i < 9; ++i) {
    Eigen::Quaterniond q = Turn(0.5, {0, 0, 1});
    if (i % 2) q.coeffs() = -q.coeffs();
    mixed.push_back(q);
  }
  QuaternionList out;
  WindowedQuaternionMeanTo(5, mixed, out);
  ASSERT_EQ(out.size(), mixed.size());
  EXPECT_NEAR(std::abs(out[4].dot(mixed[0])), 1, 1e-12);
}

TEST(SequenceSmoothingTest, CentreAlignedAccelerationMean) {
  // Gravity seen by a camera turning at a constant rate: every sample reads
  // it in its own frame, and the mean brings back the centre's reading.
  const Eigen::Quaterniond step = Turn(0.05, {0.3, 1, 0.2});
  std::deque<ImuSample> samples;
  std::deque<Eigen::Quaterniond> rotations;
  Eigen::Vector3d g(0.5, -1, 9.7);
  for (int k = 0; k < 7; ++k) {
    ImuSample s;
    for (int i = 0; i < 3; ++i) s.acc[i] = g[i];
    samples.push_back(s);
    rotations.push_back(step);
    g = step * g;
  }
  Eigen::Vector3d out;
  ASSERT_TRUE(CentreAlignedAccelerationMean(samples, rotations, out));
  EXPECT_TRUE(out.isApprox(Eigen::Vector3d(samples[3].acc[0], samples[3].acc[1], samples[3].acc[2]), 1e-12));

  std::deque<ImuSample> one(1, samples[0]);
  // A single sample needs no rotations and comes back as it is.
  ASSERT_TRUE(CentreAlignedAccelerationMean(one, {}, out));
  EXPECT_EQ(out, Eigen::Vector3d(samples[0].acc[0], samples[0].acc[1], samples[0].acc[2]));

  std::vector<ImuSample> batch(samples.begin(), samples.end());
  for (ImuSample& s : batch) s.acc[0] += 1;
  std::vector<Eigen::Vector3d> means;
  // This call must come first, since the next one overwrites batch with its means.
  AlignedAccelerationMeans(batch, means, 2);
  AlignAccelerationMeans(batch, 2);
  ASSERT_EQ(means.size(), batch.size());
  for (size_t i = 0; i < batch.size(); ++i) EXPECT_EQ(means[i].x(), batch[i].acc[0]);
  std::vector<ImuSample> empty;
  AlignAccelerationMeans(empty, 2);
  EXPECT_TRUE(empty.empty());
}

TEST(SequenceSmoothingTest, EulerChoiceAndRotatedPoints) {
  std::array<double, 2> out;
  NearestEulerYZ(out, Eigen::Quaterniond::Identity(), {0, 0});
  EXPECT_NEAR(out[0], 0, 1e-12);
  EXPECT_NEAR(out[1], 0, 1e-12);
  // Half turns about x, y and z together make the identity, so (π, π) describes it as well as (0,
  // 0); the pair nearest the given angles is chosen.
  NearestEulerYZ(out, Eigen::Quaterniond::Identity(), {M_PI, M_PI});
  EXPECT_NEAR(out[0], M_PI, 1e-12);
  EXPECT_NEAR(out[1], M_PI, 1e-12);

  const std::vector<Eigen::Vector3d> points = {{0.1, 0.2, 1}, {-0.3, 0.1, 1}};
  EXPECT_TRUE(CheckRotatedPoints(points, Eigen::Quaterniond::Identity(), 0.01, 0.01));
  // A limit of 0 fails even without movement, so the shift must stay strictly below it. With no
  // points there is nothing to fail.
  EXPECT_FALSE(CheckRotatedPoints(points, Eigen::Quaterniond::Identity(), 0, 0.01));
  EXPECT_TRUE(CheckRotatedPoints({}, Eigen::Quaterniond::Identity(), 0, 0));
  // Turning about +y moves the points towards +x.
  EXPECT_FALSE(CheckRotatedPoints(points, Turn(0.1, {0, 1, 0}), 0.05, 1));
  // The x limit is one-sided: this turn shifts the points by about 0.1 towards −x and still passes
  // a limit of 0.05.
  EXPECT_TRUE(CheckRotatedPoints(points, Turn(-0.1, {0, 1, 0}), 0.05, 1));
}

}  // namespace
}  // namespace cvn
