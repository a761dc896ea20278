// The general-motion model of the estimator: an essential matrix from
// eight-pair RANSAC on the unit rays, its four poses tested by the depths of
// a midpoint triangulation, and a robust refinement of the chosen pose whose
// translation only absorbs parallax.
#include "vision_stab/fmotion_estimator.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core/eigen.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace cvn::visionstab {

namespace {

// EstimateEssentialPose takes a matrix and an epipolar mask from RansacEssential, splits the
// matrix into four poses and lets CountPointsInFront vote with the masked pairs. These steps read
// the member rays, where index i of previousRays_ and currentRays_ is one match. RefinePose stands
// apart: it works on the pairs it is given, linearises ComputePoseResiduals numerically and leaves
// each step to UpdatePoseStep, which ComputePoseCost judges. Its state travels in a local
// six-vector, so no member changes.
constexpr int kSampleSize = 8;
constexpr int kMaxIterations = 800;
constexpr float kDegPerRad = static_cast<float>(180.0 / M_PI);
// Every real cost undercuts this: a residual between unit rays is at most sqrt(2) long, about 81
// degrees. A NaN cost fails the comparison and is passed over.
constexpr float kNoCost = 1000000.0f;
// The refined translation's length; the scale of a two-view fit is free.
constexpr float kTranslationLength = 0.065f;
// Central-difference step of the pose Jacobian.
constexpr float kJacobianStep = 0.001f;
// The largest translation change of one refinement step.
constexpr float kMaxTranslationStep = 0.01f;

// A pose vector keeps the rotation vector, in radians, in entries 0 to 2 and the translation in
// entries 3 to 5.
cv::Vec3f Rotation(const cv::Vec6f& x) { return {x[0], x[1], x[2]}; }
cv::Vec3f Translation(const cv::Vec6f& x) { return {x[3], x[4], x[5]}; }

void SetTranslation(cv::Vec6f& x, const cv::Vec3f& t) {
  x[3] = t[0];
  x[4] = t[1];
  x[5] = t[2];
}

cv::Matx33f RodriguesMatrix(const cv::Vec3f& v) {
  cv::Matx33f r;
  cv::Rodrigues(v, r);
  return r;
}

cv::Vec3f ToCv(const Eigen::Vector3f& v) { return {v.x(), v.y(), v.z()}; }

}  // namespace

// Rotation and translation are written even when the result is 0. With fewer than eight pairs the
// epipolar mask stays all zero, every candidate counts 0 and the last pose is returned with an
// empty vote, so the count has to be checked before the pose is used.
int FMotionEstimator::EstimateEssentialPose(Eigen::Matrix3f& rotation, Eigen::Vector3f& translation, float thresholdDeg,
                                            Mask& mask) {
  const int n = static_cast<int>(previousRays_.size());
  Eigen::Matrix3f essential = Eigen::Matrix3f::Identity();
  Mask epipolar(n, 0);
  RansacEssential(essential, thresholdDeg, epipolar);

  cv::Matx33d e, r1, r2;
  cv::eigen2cv(Eigen::Matrix3d(essential.cast<double>()), e);
  cv::Vec3d t;
  cv::decomposeEssentialMat(e, r1, r2, t);
  struct Candidate {
    cv::Matx33d rotation;
    cv::Vec3d translation;
    int count = 0;
    Mask mask;
  };
  // An essential matrix fixes neither the sign of t nor which of two rotations is meant, which
  // leaves these four combinations. The depth test tells them apart.
  Candidate candidates[4] = {{r1, t}, {r2, t}, {r1, -t}, {r2, -t}};
  int best = 0;
  for (Candidate& c : candidates) {
    Eigen::Matrix3d r;
    cv::cv2eigen(c.rotation, r);
    c.count = CountPointsInFront(r.cast<float>(),
                                 Eigen::Vector3d(c.translation[0], c.translation[1], c.translation[2]).cast<float>(),
                                 epipolar, c.mask);
    best = std::max(best, c.count);
  }
  // Among tied candidates the last one stands.
  for (const Candidate& c : candidates) {
    if (c.count != best) continue;
    Eigen::Matrix3d r;
    cv::cv2eigen(c.rotation, r);
    rotation = r.cast<float>();
    translation = Eigen::Vector3d(c.translation[0], c.translation[1], c.translation[2]).cast<float>();
    mask = c.mask;
  }
  return best;
}

// Solves c^T E p = 0 linearly for eight random pairs at a time and keeps the matrix with the most
// inliers. The result is not forced to have the singular values of an essential matrix.
int FMotionEstimator::RansacEssential(Eigen::Matrix3f& essential, float thresholdDeg, Mask& mask) {
  const int n = static_cast<int>(previousRays_.size());
  if (n < kSampleSize) return 0;
  essential = Eigen::Matrix3f::Identity();
  // The generator in its default state, afresh at every call: the same rays
  // give the same samples.
  cv::RNG rng;
  int best = 0;
  int solved = 0;
  std::vector<int> pool(n);
  for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
    std::iota(pool.begin(), pool.end(), 0);
    cv::Matx<float, kSampleSize, kSampleSize> a;
    cv::Vec<float, kSampleSize> b;
    for (int k = 0; k < kSampleSize; ++k) {
      // Draws without replacement: the last live entry fills the hole and the range shrinks by
      // one. With n = 10 the first draw picks from slots 0 to 9 and the second from 0 to 8, so no
      // pair enters a sample twice.
      const int j = rng.uniform(0, n - k);
      const int pair = pool[j];
      pool[j] = pool[n - 1 - k];
      const Eigen::Vector3f& p = previousRays_[pair];
      const Eigen::Vector3f& c = currentRays_[pair];
      const float row[9] = {c.x() * p.x(), c.x() * p.y(), c.x() * p.z(), c.y() * p.x(), c.y() * p.y(),
                            c.y() * p.z(), c.z() * p.x(), c.z() * p.y(), c.z() * p.z()};
      for (int col = 0; col < kSampleSize; ++col) a(k, col) = row[col];
      // The ninth entry of E is fixed at -1, which moves c.z * p.z to the right-hand side and
      // leaves eight unknowns for eight equations.
      b[k] = row[8];
    }
    cv::Vec<float, kSampleSize> x;
    // A singular sample is skipped and does not count towards the adaptive stop.
    if (!cv::solve(a, b, x, cv::DECOMP_LU)) continue;
    Eigen::Matrix3f e;
    e << x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], -1.0f;
    e /= e.norm();
    const int score = ScoreEssential(e, thresholdDeg, best, mask);
    if (score > best) {
      best = score;
      essential = e;
    }
    ++solved;
    // The adaptive stop: enough hypotheses for the inlier ratio seen so far.
    const float w = static_cast<float>(best) / static_cast<float>(n);
    // The chance that eight random pairs are all inliers. At w = 0.9 it is 0.43, so the limit is
    // 50 + 10 / 0.244, about 90 solved samples; at w = 0.5 it is above 5900 and kMaxIterations
    // ends the loop first. The cap of 0.999999 keeps the logarithm away from zero while best is 0.
    const float q = std::pow(w, static_cast<float>(kSampleSize));
    const float limit = 50.0f - 10.0f / std::log10(std::min(0.999999f, 1.0f - q));
    if (solved > static_cast<int>(limit)) break;
  }
  // Scoring against best may have stopped early, and later samples overwrote the mask. A best of
  // -1 can never trigger the early stop, so this pass fills the whole mask for the kept matrix.
  ScoreEssential(essential, thresholdDeg, -1, mask);
  return best;
}

int FMotionEstimator::ScoreEssential(const Eigen::Matrix3f& essential, float thresholdDeg, int best, Mask& mask) const {
  const int n = static_cast<int>(previousRays_.size());
  mask.resize(n, 0);
  int sum = 0;
  for (int i = 0; i < n; ++i) {
    const Eigen::Vector3f& p = previousRays_[i];
    const Eigen::Vector3f& c = currentRays_[i];
    // E^T c and E p are the normals of the two epipolar planes, so a perfect match stands at 90
    // degrees to both. A cosine of 0.01 gives 89.43 degrees, 0.57 off the plane.
    const Eigen::Vector3f a = essential.transpose() * c;
    const Eigen::Vector3f b = essential * p;
    const float cosPrevious = std::abs(a.dot(p)) / a.norm();
    const float cosCurrent = std::abs(b.dot(c)) / b.norm();
    // The larger of the two rays' angular distances to their epipolar planes.
    const float angle = std::acos(cosPrevious < cosCurrent ? cosCurrent : cosPrevious) * kDegPerRad;
    const bool inlier = std::abs(angle - 90.0f) <= thresholdDeg;
    mask[i] = inlier ? 1 : 0;
    sum += inlier ? 1 : 0;
    // Gives up once even a full run of inliers could not reach best. With n = 100, best = 60 and 8
    // inliers after i = 49, 51 + 8 is below 60. The mask is then only partly rewritten.
    if ((n - i) + sum < best) break;
  }
  return sum;
}

int FMotionEstimator::CountPointsInFront(const Eigen::Matrix3f& rotation, const Eigen::Vector3f& translation,
                                         const Mask& epipolar, Mask& mask) const {
  const int n = static_cast<int>(previousRays_.size());
  mask.assign(n, 0);
  const Eigen::Vector3d t = translation.cast<double>();
  const Eigen::Matrix3d r = rotation.cast<double>();
  int count = 0;
  for (int i = 0; i < n; ++i) {
    if (i >= static_cast<int>(epipolar.size()) || !epipolar[i]) continue;
    const Eigen::Vector3d c = currentRays_[i].cast<double>();
    const Eigen::Vector3d q = r * previousRays_[i].cast<double>();
    const double cc = c.squaredNorm(), qq = q.squaredNorm(), cq = c.dot(q), ct = c.dot(t), qt = q.dot(t);
    // For unit rays this is the squared sine of the angle between them, near zero for a distant
    // point. The clamp keeps the depths finite.
    double det = cc * qq - cq * cq;
    if (std::abs(det) < 1e-12) det = det > 0 ? 1e-12 : -1e-12;
    // Depths along c and along q of the two rays' midpoint triangulation.
    const double depthCurrent = (ct * qq - cq * qt) / det;
    const double depthPrevious = (cq * ct - cc * qt) / det;
    if (depthCurrent > 0 && depthPrevious > 0) {
      mask[i] = 1;
      ++count;
    }
  }
  return count;
}

void FMotionEstimator::RefinePose(const Rays& previous, const Rays& current, const Eigen::Matrix3f& r0,
                                  const Eigen::Vector3f& t0, Eigen::Matrix3f& rotation,
                                  Eigen::Vector3f& translation) const {
  // Without an iterate below the starting cost the unrefined pose stands.
  rotation = r0;
  translation = t0;
  cv::Matx33f start;
  cv::eigen2cv(r0, start);
  cv::Vec3f v;
  cv::Rodrigues(start, v);
  // The last read of r0 and t0, so a caller may pass the same objects as input and output.
  cv::Vec6f x(v[0], v[1], v[2], t0.x(), t0.y(), t0.z());
  const int m = static_cast<int>(previous.size());
  float bestCost = kNoCost;
  for (int iteration = 0; iteration < 15; ++iteration) {
    std::vector<float> r = ComputePoseResiduals(x, previous, current);
    cv::Mat j(3 * m, 6, CV_32F);
    for (int k = 0; k < 6; ++k) {
      cv::Vec6f up = x, down = x;
      up[k] += kJacobianStep;
      down[k] -= kJacobianStep;
      const std::vector<float> rUp = ComputePoseResiduals(up, previous, current);
      const std::vector<float> rDown = ComputePoseResiduals(down, previous, current);
      for (int row = 0; row < 3 * m; ++row) j.at<float>(row, k) = (rUp[row] - rDown[row]) / (2 * kJacobianStep);
    }
    for (int pair = 0; pair < m; ++pair) {
      float* e = &r[3 * pair];
      const float error = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]) * kDegPerRad;
      // The weight scales both the residual and its Jacobian rows, so it enters the normal
      // equations squared: at 0.4 degree it is 0.25 and the pair counts for a sixteenth.
      const float w = std::min(1.0f, 0.1f / error);
      for (int k = 0; k < 3; ++k) {
        e[k] *= w;
        j.row(3 * pair + k) *= w;
      }
    }
    // This header shares the buffer of r, which must neither be resized nor go away before g is
    // computed.
    const cv::Mat residuals(3 * m, 1, CV_32F, r.data());
    const cv::Matx66f h(cv::Mat(j.t() * j));
    const cv::Vec6f g(cv::Mat(j.t() * residuals));
    UpdatePoseStep(h, g, x, previous, current);
    const float cost = ComputePoseCost(x, previous, current);
    // The next iteration continues from x even when its cost rose; only the outputs hold on to the
    // best iterate.
    if (cost < bestCost) {
      Eigen::Matrix3f best;
      cv::cv2eigen(RodriguesMatrix(Rotation(x)), best);
      rotation = best;
      translation = {x[3], x[4], x[5]};
      bestCost = cost;
    }
  }
}

std::vector<float> FMotionEstimator::ComputePoseResiduals(const PoseVector& x, const Rays& previous,
                                                          const Rays& current) const {
  const cv::Matx33f r = RodriguesMatrix(Rotation(x));
  const cv::Vec3f t = Translation(x);
  std::vector<float> out;
  out.reserve(3 * previous.size());
  for (size_t i = 0; i < previous.size(); ++i) {
    const cv::Vec3f c = ToCv(current[i]);
    const cv::Vec3f q = r * ToCv(previous[i]);
    const float a = t.dot(q), b = c.dot(q), d = c.dot(t);
    float den = a * b - d;
    if (std::abs(den) < 1e-10f) den = den < 0 ? -1e-10f : 1e-10f;
    // The distance along q at which lambda q + t points along c.
    const float lambda = (a * d - t.dot(t) * b) / den;
    const cv::Vec3f point = lambda * q + t;
    const cv::Vec3f unit = point / static_cast<float>(cv::norm(point));
    const cv::Vec3f plus = unit - c;
    const cv::Vec3f minus = -unit - c;
    // Lambda may be negative, so the point's direction and its opposite count as the same line and
    // the shorter residual is taken.
    const cv::Vec3f& residual = minus.dot(minus) > plus.dot(plus) ? plus : minus;
    out.insert(out.end(), {residual[0], residual[1], residual[2]});
  }
  return out;
}

float FMotionEstimator::ComputePoseCost(const PoseVector& x, const Rays& previous, const Rays& current) const {
  const std::vector<float> r = ComputePoseResiduals(x, previous, current);
  float sum = 0, weights = 0;
  for (size_t i = 0; i + 2 < r.size(); i += 3) {
    const float e = std::sqrt(r[i] * r[i] + r[i + 1] * r[i + 1] + r[i + 2] * r[i + 2]) * 57.295776f;
    // Errors of 0.1 and 0.8 degree weigh 1 and 0.25 and give 0.37 instead of the plain 0.57, so
    // outliers pull less.
    const float w = std::min(1.0f, 0.2f / e);
    sum += w * e * e;
    weights += w;
  }
  // A robust root-mean-square angular error, degrees.
  return std::sqrt(sum / (weights + 1e-20f));
}

void FMotionEstimator::UpdatePoseStep(const cv::Matx66f& h, const PoseVector& g, PoseVector& x, const Rays& previous,
                                      const Rays& current) const {
  const float lambda0 = static_cast<float>(cv::trace(h) / 6 + 1e-6);
  cv::Vec6f bestStep = cv::Vec6f::all(0);
  float bestCost = kNoCost;
  // Tries six dampings from strong to weak and keeps the cheapest step. The steps compete only
  // with each other, not with the present cost. Damping is needed because the cost does not change
  // along t, which leaves h close to singular.
  for (const float f : {1.0f, 1e-2f, 1e-4f, 1e-6f, 1e-8f, 1e-10f}) {
    cv::Vec6f s;
    if (!cv::solve(h + cv::Matx66f::eye() * (lambda0 * f), g, s, cv::DECOMP_CHOLESKY)) continue;
    const cv::Vec3f step = Translation(s);
    const float length = static_cast<float>(cv::norm(step));
    if (length > kMaxTranslationStep) SetTranslation(s, step * (kMaxTranslationStep / length));
    const float cost = ComputePoseCost(x - s, previous, current);
    if (cost < bestCost) {
      bestCost = cost;
      bestStep = s;
    }
  }
  x -= bestStep;
  const cv::Vec3f t = Translation(x);
  const float length = static_cast<float>(cv::norm(t));
  // A translation of no length has no direction to keep.
  if (length > 0) SetTranslation(x, t * (kTranslationLength / length));
}

}  // namespace cvn::visionstab
