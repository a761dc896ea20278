// The pure-rotation model of the estimator (c = R p): three-pair hypotheses
// solved linearly and projected onto a rotation, the best by an angular inlier
// count refitted on its inliers and refined by a robust Levenberg-Marquardt
// loop on the rotation vector.
#include <Eigen/Cholesky>
#include <Eigen/Eigenvalues>
#include <Eigen/QR>
#include <Eigen/SVD>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

#include "vision_stab/fmotion_estimator.h"

namespace cvn::visionstab {

namespace {

// RansacRotation drives everything here: SolveRotation proposes a rotation, CountRotationInliers
// scores it, and RefineRotation polishes the refit. Results pass through members: scoring
// overwrites scratchMask_, and the refinement keeps its cost, normal equations and damping in
// cost_, normal_, rhs_, mu_ and nu_. One estimator therefore cannot run two fits at once, and the
// order of the calls matters.
constexpr int kHypotheses = 100;
constexpr double kDegPerRad = 180.0 / M_PI;

// Cross(v) * w equals the cross product of v and w.
Eigen::Matrix3d Cross(const Eigen::Vector3d& v) {
  Eigen::Matrix3d m;
  m << 0, -v.z(), v.y(), v.z(), 0, -v.x(), -v.y(), v.x(), 0;
  return m;
}

}  // namespace

// The mask and the count belong to the best three-pair hypothesis and are not scored again after
// the refit. On a return of 0 the mask may still hold marks, so RotationModelValid decides whether
// the result may be used.
int FMotionEstimator::RansacRotation(Eigen::Matrix3f& rotation, float thresholdDeg, Mask& mask) {
  const int n = static_cast<int>(previousRays_.size());
  rotation = Eigen::Matrix3f::Identity();
  mask.assign(n, 0);
  scratchMask_.assign(n, 0);
  rotationValid_ = false;
  // A hypothesis needs three distinct pairs.
  if (n < 3) return 0;
  cv::RNG rng;
  int best = 0;
  for (int iteration = 0; iteration < kHypotheses; ++iteration) {
    const int a = rng.uniform(0, n);
    int b = rng.uniform(0, n);
    while (b == a) b = rng.uniform(0, n);
    int c = 0;
    // This redraw ends only because n is at least 3; with two pairs it would spin forever.
    do {
      c = rng.uniform(0, n);
    } while (c == a || c == b);
    Eigen::Matrix3d r;
    if (!SolveRotation({a, b, c}, r)) continue;
    const int count = CountRotationInliers(r, thresholdDeg);
    if (count > best) {
      best = count;
      // The next count overwrites scratchMask_, so the winner is copied now. On a tie the earlier
      // hypothesis stays.
      mask = scratchMask_;
    }
  }
  // With the default minMatches of 40 the bar is 16 inliers, so 15 are refused.
  if (0.4 * params_.minMatches > best) return 0;
  std::vector<int> inliers;
  for (int i = 0; i < n; ++i) {
    if (mask[i]) inliers.push_back(i);
  }
  Eigen::Matrix3d r;
  // The inliers together must pass the same spread test as a sample; an empty list fails it too.
  if (!SolveRotation(inliers, r)) return 0;
  RefineRotation(inliers, r);
  rotation = r.cast<float>();
  rotationValid_ = true;
  return static_cast<int>(inliers.size());
}

bool FMotionEstimator::SolveRotation(const std::vector<int>& indices, Eigen::Matrix3d& rotation) const {
  // Normal equations of R p = c in the nine entries of R, row-major: three
  // copies of the scatter matrix of the p on the diagonal.
  Eigen::Matrix<double, 9, 9> m = Eigen::Matrix<double, 9, 9>::Zero();
  Eigen::Matrix<double, 9, 1> v = Eigen::Matrix<double, 9, 1>::Zero();
  for (const int i : indices) {
    const Eigen::Vector3d p = previousRays_[i].cast<double>();
    const Eigen::Vector3d c = currentRays_[i].cast<double>();
    const Eigen::Matrix3d scatter = p * p.transpose();
    for (int k = 0; k < 3; ++k) {
      m.block<3, 3>(3 * k, 3 * k) += scatter;
      v.segment<3>(3 * k) += c[k] * p;
    }
  }
  // Rays spread too little, or along one plane, fix no rotation.
  const Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, 9, 9>> eigen(m, Eigen::EigenvaluesOnly);
  const auto& lambda = eigen.eigenvalues();
  // The eigenvalues come in ascending order and each one of the scatter matrix appears three
  // times, so lambda[0] is its smallest and lambda[3] its middle one. Three perpendicular rays
  // give 1, 1, 1 and pass; 0.1, 0.9, 2.0 fails because 0.9 exceeds 0.8.
  if (lambda[0] < 0.01 || lambda[3] > 8 * lambda[0]) return false;
  const Eigen::Matrix<double, 9, 1> e = m.ldlt().solve(v);
  Eigen::Matrix3d x;
  x << e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8];
  const Eigen::JacobiSVD<Eigen::Matrix3d> svd(x, Eigen::ComputeFullU | Eigen::ComputeFullV);
  // The linear solution is not orthogonal in general; dropping the singular values gives the
  // nearest orthogonal matrix.
  rotation = svd.matrixU() * svd.matrixV().transpose();
  // Negating a 3x3 matrix flips the sign of its determinant, so a result of -1 becomes a proper
  // rotation.
  if (rotation.determinant() <= 0) rotation = -rotation;
  return true;
}

int FMotionEstimator::CountRotationInliers(const Eigen::Matrix3d& rotation, double thresholdDeg) {
  const int n = static_cast<int>(previousRays_.size());
  scratchMask_.assign(n, 0);
  int count = 0;
  for (int i = 0; i < n; ++i) {
    Eigen::Vector3d q = rotation * previousRays_[i].cast<double>();
    if (q.squaredNorm() > 0) q.normalize();
    const double d = q.dot(currentRays_[i].cast<double>());
    // A turned ray pointing away from its match is an outlier at any
    // threshold; a dot product rounded above 1 is a perfect match.
    if (d < 0) continue;
    // The comparison is strict: a threshold of 0 accepts not even a perfect match.
    if (thresholdDeg > std::abs(std::acos(std::min(d, 1.0)) * kDegPerRad)) {
      scratchMask_[i] = 1;
      ++count;
    }
  }
  return count;
}

// Moves the rotation only to trials that EvaluateStep accepts, so a failed refinement returns the
// input unchanged.
void FMotionEstimator::RefineRotation(const std::vector<int>& inliers, Eigen::Matrix3d& rotation) {
  std::vector<Eigen::Vector3d> previous, current;
  for (const int i : inliers) {
    previous.push_back(previousRays_[i].cast<double>());
    current.push_back(currentRays_[i].cast<double>());
  }
  ComputeRotationCost(rotation, previous, current);
  BuildNormalEquations(rotation, previous, current);
  const double cost0 = cost_;
  double lastCost = cost_;
  mu_ = 1e-5 * std::max({0.0, std::abs(normal_(0, 0)), std::abs(normal_(1, 1)), std::abs(normal_(2, 2))});
  nu_ = 2;
  int fails = 0;
  double stepNorm = 10000;
  // A starting cost of zero skips the loop. Otherwise it ends after 20 rounds, at a millionth of
  // the first cost, after an accepted step below 1e-6 radian, or after ten rejections in a row.
  for (int iteration = 0; iteration < 20 && cost_ > 1e-6 * cost0 && stepNorm > 1e-6 && fails < 10; ++iteration) {
    Eigen::Matrix3d damped = normal_;
    for (int k = 0; k < 3; ++k) damped(k, k) += mu_ * std::abs(normal_(k, k));
    const Eigen::Vector3d h = damped.colPivHouseholderQr().solve(rhs_);
    // The step multiplies from the right, which has to match the derivative taken in
    // BuildNormalEquations.
    const Eigen::Matrix3d trial = rotation * RotationFromVector(h);
    ComputeRotationCost(trial, previous, current);
    if (EvaluateStep(h, lastCost)) {
      rotation = trial;
      lastCost = cost_;
      BuildNormalEquations(rotation, previous, current);
      fails = 0;
      stepNorm = h.norm();
    } else {
      // ComputeRotationCost left the trial's cost in cost_; the loop condition must see that of
      // the kept rotation.
      cost_ = lastCost;
      ++fails;
    }
  }
}

void FMotionEstimator::ComputeRotationCost(const Eigen::Matrix3d& rotation,
                                           const std::vector<Eigen::Vector3d>& previous,
                                           const std::vector<Eigen::Vector3d>& current) {
  cost_ = 0;
  for (size_t i = 0; i < previous.size(); ++i) cost_ += (rotation * previous[i] - current[i]).squaredNorm();
}

void FMotionEstimator::BuildNormalEquations(const Eigen::Matrix3d& rotation,
                                            const std::vector<Eigen::Vector3d>& previous,
                                            const std::vector<Eigen::Vector3d>& current) {
  normal_.setZero();
  rhs_.setZero();
  for (size_t i = 0; i < previous.size(); ++i) {
    const Eigen::Vector3d r = rotation * previous[i] - current[i];
    // Pairs further than 0.2 degree off weigh less (Huber-like).
    const float error = static_cast<float>(r.norm() * kDegPerRad);
    float w = std::min(1.0f, 0.2f / error);
    // At 0.4 degree w is 0.5 and the pair counts for a quarter. ComputeRotationCost applies no
    // weights, so they shape the step but not its acceptance.
    w = w * w;
    // The derivative of R exp([h]x) p - c at h = 0.
    const Eigen::Matrix3d j = -rotation * Cross(previous[i]);
    normal_ += w * j.transpose() * j;
    rhs_ -= w * j.transpose() * r;
  }
  // Both sides grow alike, so an undamped step would not change, but the starting mu_ and the
  // predicted gain scale with them.
  normal_ *= 10000;
  rhs_ *= 10000;
}

bool FMotionEstimator::EvaluateStep(const Eigen::Vector3d& step, double previousCost) {
  double predicted = 0;
  for (int k = 0; k < 3; ++k) predicted += (mu_ * normal_(k, k) * step[k] + rhs_[k]) * step[k];
  // The ratio of actual to predicted gain. A NaN cost makes it NaN, which fails the test and
  // rejects the step.
  const double rho = (previousCost - cost_) / (predicted + 1e-5);
  if (rho > 0 && std::isfinite(cost_)) {
    // Every accepted step lowers the damping: rho = 1 multiplies it by 1/3, rho = 0.5 by 2/3.
    mu_ *= std::max(1.0 / 3.0, std::min(2.0 / 3.0, 1 - std::pow(2 * rho - 1, 3)));
    nu_ = 2;
    return true;
  }
  // Rejections in a row raise the damping ever faster, by 2, 4 and 8, so three of them make it 64
  // times larger.
  mu_ *= nu_;
  nu_ *= 2;
  return false;
}

Eigen::Matrix3d FMotionEstimator::RotationFromVector(const Eigen::Vector3d& h) {
  // The floor avoids 0 / 0: a zero step gives a zero axis and the identity.
  const double theta = std::max(h.norm(), 1e-8);
  const Eigen::Vector3d a = h / theta;
  return std::cos(theta) * Eigen::Matrix3d::Identity() + (1 - std::cos(theta)) * a * a.transpose() +
         std::sin(theta) * Cross(a);
}

}  // namespace cvn::visionstab
