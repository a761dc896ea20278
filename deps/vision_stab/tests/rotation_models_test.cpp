// The estimator's two rotation models on ray pairs made from a known motion:
// the rotation-only model against a Kabsch (Horn) fit of the same rays, the
// essential-matrix model against OpenCV's essential matrix and pose recovery
// on the same normalised rays; planted outliers are struck by both.
#include <gtest/gtest.h>

#include <Eigen/SVD>
#include <opencv2/calib3d.hpp>

#include <cmath>
#include <random>

#include "fisheye_scene.h"
#include "vision_stab/fmotion_estimator.h"

namespace cvn::visionstab {
namespace {

using Rays = FMotionEstimator::Rays;
constexpr double kDeg = M_PI / 180.0;

// The axis may have any length but zero, since it is normalised here; the cases can then give it
// in round numbers.
Eigen::Matrix3d Turn(const Eigen::Vector3d& axis, double degrees) {
  return Eigen::AngleAxisd(degrees * kDeg, axis.normalized()).toRotationMatrix();
}

// A direction at most maxDeg off the optical axis.
Eigen::Vector3d RandomDirection(std::mt19937& rng, double maxDeg) {
  std::uniform_real_distribution<double> unit(0, 1);
  // Drawing the cosine evenly, not the angle, spreads directions evenly over the cap instead of
  // crowding them at the axis. For 95 degrees the cosine runs from 1 to -0.087, and a draw of 0.5
  // gives 0.456, about 63 degrees. A limit of 180 covers the whole sphere.
  const double theta = std::acos(1 - unit(rng) * (1 - std::cos(maxDeg * kDeg)));
  const double phi = 2 * M_PI * unit(rng);
  return {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
}

// The unit vector v moved by degrees towards a direction perpendicular to it.
Eigen::Vector3d Displaced(const Eigen::Vector3d& v, const Eigen::Vector3d& towards, double degrees) {
  // The unit vector and a perpendicular leg of length tan(degrees) form a right triangle, so the
  // angle is exact. It would not be if the second vector were not perpendicular, and a zero vector
  // has no direction to give.
  return (v + std::tan(degrees * kDeg) * towards.normalized()).normalized();
}

// Reference solution in closed form: the rotation that best turns the chosen previous rays into
// the current ones in the least-squares sense. With H the sum of p * c^T and H = U S V^T, it is V
// D U^T.
Eigen::Matrix3d Kabsch(const Rays& p, const Rays& c, const FMotionEstimator::Mask& use) {
  Eigen::Matrix3d h = Eigen::Matrix3d::Zero();
  for (size_t i = 0; i < p.size(); ++i) {
    if (use[i]) h += p[i].cast<double>() * c[i].cast<double>().transpose();
  }
  const Eigen::JacobiSVD<Eigen::Matrix3d> svd(h, Eigen::ComputeFullU | Eigen::ComputeFullV);
  Eigen::Matrix3d d = Eigen::Matrix3d::Identity();
  // V U^T can come out as a reflection, with determinant -1. Flipping the third axis, the one with
  // the smallest singular value, restores a proper rotation at the least cost in fit.
  d(2, 2) = (svd.matrixV() * svd.matrixU().transpose()).determinant() > 0 ? 1 : -1;
  return svd.matrixV() * d * svd.matrixU().transpose();
}

double AngleRad(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b) {
  return Eigen::AngleAxisd(a.transpose() * b).angle();
}

// The three lists run in parallel: index i names one pair and its label, so they must be reordered
// together.
struct RotationPairs {
  Rays previous, current;
  FMotionEstimator::Mask truth;  // 1 for a pair that follows the rotation
};

// Rays over the lens's field turned by r; outliers sit 1 to 4 degrees off.
RotationPairs MakeRotationPairs(const Eigen::Matrix3d& r, int inliers, int outliers, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> off(1, 4);
  RotationPairs out;
  for (int i = 0; i < inliers + outliers; ++i) {
    const Eigen::Vector3d p = RandomDirection(rng, 95);
    Eigen::Vector3d c = r * p;
    // The index stays below the total, so the modulo changes nothing: the first pairs are the
    // inliers and the rest are displaced.
    const bool inlier = i % (inliers + outliers) < inliers;
    // The cross product with a random direction is perpendicular to c, as Displaced requires, and
    // points a random way round it.
    if (!inlier) c = Displaced(c, c.cross(RandomDirection(rng, 180)), off(rng));
    out.previous.push_back(p.cast<float>());
    out.current.push_back(c.cast<float>());
    out.truth.push_back(inlier ? 1 : 0);
  }
  // Outliers among the inliers, not in a block.
  std::mt19937 shuffle(seed + 1);
  // One shuffled index list reorders all three vectors alike, which keeps pairs and labels
  // matched.
  std::vector<size_t> order(out.previous.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), shuffle);
  RotationPairs mixed;
  for (const size_t i : order) {
    mixed.previous.push_back(out.previous[i]);
    mixed.current.push_back(out.current[i]);
    mixed.truth.push_back(out.truth[i]);
  }
  return mixed;
}

TEST(RotationOnlyModel, MatchesAKabschFitAndStrikesPlantedOutliers) {
  struct Case {
    const char* name;
    Eigen::Vector3d axis;
    double degrees;
    int inliers, outliers;
  };
  // The last case has 60 inliers among 140 pairs, about 43 %.
  const Case cases[] = {
      {"a small turn", {0.3, 1, 0.1}, 0.4, 300, 0},
      {"a turn of several degrees", {1, -0.2, 0.5}, 6, 300, 0},
      {"a third of the pairs planted off", {0.1, 0.2, 1}, 3, 200, 100},
      {"just over 40 % inliers", {0, 1, 0}, 1.5, 60, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RotationPairs pairs = MakeRotationPairs(Turn(c.axis, c.degrees), c.inliers, c.outliers, 3);
    FMotionEstimator estimator(MotionEstimatorParams{});
    estimator.SetRays(pairs.previous, pairs.current);
    Eigen::Matrix3f rotation;
    FMotionEstimator::Mask mask;
    // The count must match exactly. Outliers start at 1 degree, well apart from the undisturbed
    // inliers, whose remaining error is float rounding. A wrong count ends the test here, before
    // the fit is compared.
    ASSERT_EQ(estimator.RansacRotation(rotation, 0.2f, mask), c.inliers);
    EXPECT_TRUE(estimator.RotationModelValid());
    EXPECT_EQ(mask, pairs.truth);
    const Eigen::Matrix3d kabsch = Kabsch(pairs.previous, pairs.current, pairs.truth);
    std::printf("%s: rotation-only model %.2e rad from the Kabsch fit\n", c.name,
                AngleRad(rotation.cast<double>(), kabsch));
    // The rays are floats, so the two fits agree closely but not bit for bit.
    EXPECT_LT(AngleRad(rotation.cast<double>(), kabsch), 1e-6);
    // The same rays give the same result.
    Eigen::Matrix3f again;
    FMotionEstimator::Mask againMask;
    estimator.RansacRotation(again, 0.2f, againMask);
    // Exact equality on the same estimator: neither the sampling nor anything kept from the first
    // call may change the result.
    EXPECT_EQ(again, rotation);
    EXPECT_EQ(againMask, mask);
  }
}

TEST(RotationOnlyModel, IsInvalidWithoutEnoughSpreadOrInliers) {
  struct Case {
    const char* name;
    int inliers, outliers;
    bool planar;
    int expected;  // 0: not valid
  };
  // With minMatches 40, 16 inliers are the least the model accepts.
  const Case cases[] = {
      {"16 inliers", 16, 2, false, 16},
      {"15 inliers", 15, 2, false, 0},
      {"all rays in one plane through the centre", 100, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RotationPairs pairs = MakeRotationPairs(Turn({0.2, 1, 0}, 2), c.inliers, c.outliers, 5);
    // Dropping y puts the previous rays in the x-z plane, and the current rays are recomputed from
    // them. The pairs still follow the rotation, so the refusal must come from the lack of spread
    // and not from a bad fit.
    if (c.planar) {
      const Eigen::Matrix3d r = Turn({0.2, 1, 0}, 2);
      for (size_t i = 0; i < pairs.previous.size(); ++i) {
        Eigen::Vector3d p = pairs.previous[i].cast<double>();
        p.y() = 0;
        p.normalize();
        pairs.previous[i] = p.cast<float>();
        pairs.current[i] = (r * p).cast<float>();
      }
    }
    FMotionEstimator estimator(MotionEstimatorParams{});
    estimator.SetRays(pairs.previous, pairs.current);
    Eigen::Matrix3f rotation;
    FMotionEstimator::Mask mask;
    EXPECT_EQ(estimator.RansacRotation(rotation, 0.2f, mask), c.expected);
    EXPECT_EQ(estimator.RotationModelValid(), c.expected > 0);
    // The matrix is declared without a value, so a refused fit has to write the identity itself.
    if (c.expected == 0) EXPECT_TRUE(rotation.isIdentity());
  }
}

// The rays are stored as float for the estimator and the points as double for OpenCV; both come
// from the same jittered directions, so the two solvers see the same noise.
struct MotionPairs {
  Rays previous, current;
  FMotionEstimator::Mask truth;
  std::vector<cv::Point2d> previousPoints, currentPoints;  // the rays as normalised image points
};

// Points 2 to 10 m away within 50 degrees of the axis, seen before and after
// the camera moved (current = r previous + t); with noise in degrees; the
// outliers moved 1 to 4 degrees off their epipolar planes.
MotionPairs MakeMotionPairs(const Eigen::Matrix3d& r, const Eigen::Vector3d& t, int inliers, int outliers,
                            double noiseDeg, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> depth(2, 10), off(1, 4);
  std::normal_distribution<double> noise(0, noiseDeg * kDeg);
  // On a unit vector a small offset equals an angle in radians, so the deviation is converted from
  // degrees: 0.02 degrees is about 0.00035 per coordinate.
  const auto jitter = [&](const Eigen::Vector3d& v) {
    return (v + Eigen::Vector3d(noise(rng), noise(rng), noise(rng))).normalized();
  };
  MotionPairs out;
  for (int i = 0; i < inliers + outliers; ++i) {
    // Staying within 50 degrees of the axis keeps z clearly positive for the small motions used
    // here, which the division by z below depends on.
    const Eigen::Vector3d x = RandomDirection(rng, 50) * depth(rng);
    Eigen::Vector3d p = x.normalized();
    Eigen::Vector3d c = (r * x + t).normalized();
    // Every fifth pair is an outlier until the quota is used up: with 200 and 50, indices 0, 5,
    // ... 245 are displaced. The quota is met only if outliers make up at most about a fifth of
    // the pairs.
    const bool inlier = i % 5 != 0 || i / 5 >= outliers;
    // The true ray lies in the plane of t and r * p, and their cross product is that plane's
    // normal. A shift inside the plane would still satisfy the epipolar constraint and could not
    // be struck.
    if (!inlier) c = Displaced(c, t.cross(r * p), off(rng));
    p = jitter(p);
    c = jitter(c);
    out.previous.push_back(p.cast<float>());
    out.current.push_back(c.cast<float>());
    out.truth.push_back(inlier ? 1 : 0);
    out.previousPoints.emplace_back(p.x() / p.z(), p.y() / p.z());
    out.currentPoints.emplace_back(c.x() / c.z(), c.y() / c.z());
  }
  return out;
}

TEST(EssentialModel, AgreesWithOpenCvPoseRecoveryAndStrikesPlantedOutliers) {
  struct Case {
    const char* name;
    Eigen::Matrix3d rotation;
    Eigen::Vector3d translation;
    int inliers, outliers;
  };
  const Case cases[] = {
      {"a sideways step with a turn", Turn({0.1, 1, 0.2}, 3), {0.3, 0.02, 0.05}, 250, 0},
      {"a step forward, a fifth planted off", Turn({1, 0, 0.3}, 2), {0.05, -0.1, 0.4}, 200, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MotionPairs pairs = MakeMotionPairs(c.rotation, c.translation, c.inliers, c.outliers, 0.02, 9);
    FMotionEstimator estimator(MotionEstimatorParams{});
    estimator.SetRays(pairs.previous, pairs.current);
    Eigen::Matrix3f rotation;
    Eigen::Vector3f translation;
    FMotionEstimator::Mask mask;
    const int count = estimator.EstimateEssentialPose(rotation, translation, 0.1f, mask);
    // Noise may push some true pairs over the threshold, so a tenth may be lost: at least 225 of
    // 250, or 180 of 200. Planted outliers get no such allowance.
    EXPECT_GE(count, 0.9 * c.inliers);
    for (size_t i = 0; i < mask.size(); ++i) {
      if (!pairs.truth[i]) EXPECT_EQ(mask[i], 0) << "planted outlier " << i;
    }
    // Two views fix the direction of the translation but not its length, so it is compared with
    // the normalised truth. For a unit vector 0.99 means within about 8 degrees, and a flipped
    // sign fails.
    EXPECT_GT(translation.cast<double>().dot(c.translation.normalized()), 0.99);

    Rays inPrevious, inCurrent;
    for (size_t i = 0; i < mask.size(); ++i) {
      if (!mask[i]) continue;
      inPrevious.push_back(pairs.previous[i]);
      inCurrent.push_back(pairs.current[i]);
    }
    Eigen::Matrix3f refined;
    Eigen::Vector3f refinedTranslation;
    // Refinement gets just the surviving pairs, as arguments, and starts from the pose found
    // above.
    estimator.RefinePose(inPrevious, inCurrent, rotation, translation, refined, refinedTranslation);

    cv::Mat inliersCv;
    // The points are already normalised, hence focal length 1 and centre (0, 0). One unit near the
    // axis is about one radian, so the threshold is 0.1 degrees in radians, 0.0017.
    const cv::Mat e = cv::findEssentialMat(pairs.previousPoints, pairs.currentPoints, 1.0, cv::Point2d(0, 0),
                                           cv::USAC_ACCURATE, 0.999, 0.1 * kDeg, inliersCv);
    cv::Mat rCv, tCv;
    // The mask from the previous call is passed in, so outliers struck there take no part in
    // choosing among the possible poses.
    cv::recoverPose(e, pairs.previousPoints, pairs.currentPoints, rCv, tCv, 1.0, cv::Point2d(0, 0), inliersCv);
    Eigen::Matrix3d opencv;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) opencv(i, j) = rCv.at<double>(i, j);
    }
    const double apart = AngleRad(refined.cast<double>(), opencv) / kDeg;
    std::printf("%s: essential model %.4f deg from OpenCV, %.4f deg from the truth\n", c.name, apart,
                AngleRad(refined.cast<double>(), c.rotation) / kDeg);
    EXPECT_LT(apart, 0.1);
    EXPECT_LT(AngleRad(refined.cast<double>(), c.rotation) / kDeg, 0.1);
  }
}

TEST(EssentialModel, NeedsEightPairs) {
  const MotionPairs pairs = MakeMotionPairs(Turn({0, 1, 0}, 2), {0.3, 0, 0}, 7, 0, 0.0, 2);
  FMotionEstimator estimator(MotionEstimatorParams{});
  estimator.SetRays(pairs.previous, pairs.current);
  // The fill values 2 and 9 are markers: with 7 pairs RansacEssential must return 0 and leave both
  // outputs alone, whereas EstimateEssentialPose must reset the mask to seven zeros.
  Eigen::Matrix3f essential = Eigen::Matrix3f::Constant(2.0f);
  FMotionEstimator::Mask mask(7, 9);
  EXPECT_EQ(estimator.RansacEssential(essential, 0.1f, mask), 0);
  EXPECT_EQ(essential, Eigen::Matrix3f::Constant(2.0f));
  EXPECT_EQ(mask, FMotionEstimator::Mask(7, 9));
  Eigen::Matrix3f rotation;
  Eigen::Vector3f translation;
  EXPECT_EQ(estimator.EstimateEssentialPose(rotation, translation, 0.1f, mask), 0);
  EXPECT_EQ(mask, FMotionEstimator::Mask(7, 0));
}

}  // namespace
}  // namespace cvn::visionstab
