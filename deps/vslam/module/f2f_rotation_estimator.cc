/*
 * Estimates the rotation between two frames from matched keypoints and their bearing vectors,
 * ignoring translation. Matches become index pairs; if the pixels have hardly moved, the answer is
 * the identity, otherwise RANSAC over three-pair samples finds a rotation and its inliers, and a
 * damped least-squares loop polishes it. The pair list and the inlier mask are members shared by
 * these steps and run parallel to each other, so pairs must be collected before the stillness test
 * or RANSAC, and RANSAC must fill the mask before refinement.
 */
#include "vslam/module/f2f_rotation_estimator.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <Eigen/Geometry>
#include <Eigen/QR>
#include <Eigen/SVD>
#include <opencv2/core.hpp>

#include "vslam/util/converter.h"

namespace vslam {
namespace module {

namespace {

constexpr std::size_t min_num_pairs = 20;
// Both inlier limits must hold. Up to 50 pairs the absolute one decides; beyond that the ratio
// does, so 100 pairs need 20 inliers.
constexpr unsigned int min_num_ransac_inliers = 10;
constexpr double min_ransac_inlier_ratio = 0.2;
constexpr double still_ratio = 0.8;
constexpr double max_mean_still_motion = 0.05;
// Weights the normal matrix and the gradient alike, so for a given damping factor it cancels out
// of the solved step. The returned error is not weighted.
constexpr double normal_scale = 1000.0;
constexpr unsigned int max_refine_iterations = 20;
constexpr unsigned int max_refine_rejections = 10;

// A null mask selects every pair.
bool selected(const std::vector<std::uint8_t>* mask, std::size_t k) {
    return !mask || (*mask)[k] != 0;
}

// Sum of squared residuals over the masked pairs, and optionally the scaled normal system.
double residual_system(const Eigen::Matrix3d& rot, const camera::eigen_alloc_vector_3d& prev_bearings,
                       const camera::eigen_alloc_vector_3d& cur_bearings,
                       const f2f_rotation_estimator::index_pairs& pairs, const std::vector<std::uint8_t>& mask,
                       Eigen::Matrix3d* hessian, Eigen::Vector3d* gradient) {
    double error = 0.0;
    // The two outputs go together: a non-null hessian requires a non-null gradient.
    if (hessian) {
        hessian->setZero();
        gradient->setZero();
    }
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        if (!mask[k]) {
            continue;
        }
        const Eigen::Vector3d& p = prev_bearings[pairs[k].first];
        const Eigen::Vector3d r = rot * p - cur_bearings[pairs[k].second];
        error += r.squaredNorm();
        if (hessian) {
            // Derivative for a small turn applied on the right of rot: rot * exp(d) * p is about
            // rot * p - rot * [p]x * d. The refinement must therefore multiply its update on the
            // right as well. The gradient is accumulated with a minus sign, so solving against it
            // gives a descent step directly.
            const Eigen::Matrix3d jac = -rot * util::skew_symmetric(p);
            *hessian += normal_scale * jac.transpose() * jac;
            *gradient -= normal_scale * jac.transpose() * r;
        }
    }
    return error;
}

} // namespace

f2f_rotation_estimator::f2f_rotation_estimator(unsigned int num_ransac_iterations, float angle_threshold_deg,
                                               float static_threshold_px)
    : num_ransac_iterations_(num_ransac_iterations),
      angle_threshold_(angle_threshold_deg),
      static_threshold_(static_threshold_px) {}

// On failure the caller's rotation is left untouched, since RANSAC writes to a local matrix. True
// means either a measured rotation or the identity for a still camera.
bool f2f_rotation_estimator::estimate(const std::vector<cv::Point2f>& prev_pts,
                                      const camera::eigen_alloc_vector_3d& prev_bearings,
                                      const std::vector<cv::KeyPoint>& cur_keypts,
                                      const camera::eigen_alloc_vector_3d& cur_bearings,
                                      const std::vector<int>& matched_indices, Eigen::Matrix3d& rotation) {
    pairs_.clear();
    const int num_prev = static_cast<int>(std::min(prev_pts.size(), prev_bearings.size()));
    const int num_cur = static_cast<int>(std::min(cur_keypts.size(), cur_bearings.size()));
    // Position i is the previous keypoint and the value its current one, with negative or
    // out-of-range values meaning no match. For example {4, -1, 7} with ten current keypoints
    // gives the pairs (0, 4) and (2, 7).
    for (int i = 0; i < static_cast<int>(matched_indices.size()) && i < num_prev; ++i) {
        const int j = matched_indices[i];
        if (j >= 0 && j < num_cur) {
            pairs_.emplace_back(i, j);
        }
    }
    if (pairs_.size() < min_num_pairs) {
        return false;
    }
    if (camera_stands_still(prev_pts, cur_keypts)) {
        rotation.setIdentity();
        return true;
    }
    Eigen::Matrix3d ransac_rot;
    if (!run_ransac(prev_bearings, cur_bearings, ransac_rot)) {
        return false;
    }
    rotation = refine(ransac_rot, prev_bearings, cur_bearings, pairs_, best_mask_);
    return true;
}

// Two ways to count as still: 80 % of the pairs moved less than the threshold, or 80 % moved less
// than twice the threshold and their mean displacement is below 0.05 pixels. The second catches
// jitter, whose directions cancel in the signed sums, while a slow pan adds up and fails it.
bool f2f_rotation_estimator::camera_stands_still(const std::vector<cv::Point2f>& prev_pts,
                                                 const std::vector<cv::KeyPoint>& cur_keypts) const {
    unsigned int num_still = 0;
    unsigned int num_near = 0;
    float sum_x = 0.0f;
    float sum_y = 0.0f;
    for (const auto& pair : pairs_) {
        const cv::Point2f d = cur_keypts[pair.second].pt - prev_pts[pair.first];
        const float length = static_cast<float>(std::hypot(static_cast<double>(d.x), static_cast<double>(d.y)));
        if (length < static_threshold_) {
            ++num_still;
        }
        if (length < 2.0f * static_threshold_) {
            ++num_near;
            sum_x += d.x;
            sum_y += d.y;
        }
    }
    const double num_pairs = static_cast<double>(pairs_.size());
    if (num_still >= still_ratio * num_pairs) {
        return true;
    }
    // The extra 0.1 keeps the division defined when no pair is near.
    const float denom = static_cast<float>(num_near) + 0.1f;
    const float mean_motion = std::hypot(sum_x / denom, sum_y / denom);
    return num_near >= still_ratio * num_pairs && mean_motion < max_mean_still_motion;
}

bool f2f_rotation_estimator::run_ransac(const camera::eigen_alloc_vector_3d& prev_bearings,
                                        const camera::eigen_alloc_vector_3d& cur_bearings, Eigen::Matrix3d& rotation) {
    const auto num_pairs = static_cast<unsigned int>(pairs_.size());
    best_mask_.assign(num_pairs, 0);
    hypothesis_mask_.assign(num_pairs, 0);
    // Restarted at every call so that the same input gives the same result.
    cv::RNG rng;
    // Samples are drawn serially, before the parallel part, so the generator's sequence does not
    // depend on how threads are scheduled.
    std::vector<index_pairs> samples(num_ransac_iterations_, index_pairs(3));
    for (index_pairs& sample : samples) {
        const unsigned int a = rng.next() % num_pairs;
        unsigned int b = rng.next() % num_pairs;
        // Redraws until the three positions differ. This ends only with at least three pairs,
        // which the minimum of 20 in estimate guarantees.
        while (b == a) {
            b = rng.next() % num_pairs;
        }
        unsigned int c = rng.next() % num_pairs;
        while (c == a || c == b) {
            c = rng.next() % num_pairs;
        }
        sample[0] = pairs_[a];
        sample[1] = pairs_[b];
        sample[2] = pairs_[c];
    }
    // The hypotheses do not depend on one another: they are solved and counted at once, and the
    // first one with the most inliers, in drawing order, is kept, as a loop over them would keep it.
    std::vector<Eigen::Matrix3d> hypotheses(samples.size());
    std::vector<unsigned int> counts(samples.size(), 0);
    // Each iteration writes only its own slot of the two presized vectors, and the scratch mask is
    // local to a range, so no locking is needed.
    cv::parallel_for_(cv::Range(0, static_cast<int>(samples.size())), [&](const cv::Range& range) {
        std::vector<std::uint8_t> mask;
        for (int i = range.start; i < range.end; ++i) {
            hypotheses[i] = solve_rotation(prev_bearings, cur_bearings, samples[i]);
            counts[i] = count_inliers(hypotheses[i], prev_bearings, cur_bearings, pairs_, angle_threshold_, mask);
        }
    });
    unsigned int best = 0;
    std::size_t kept = samples.size();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The strict comparison keeps the earliest of equally good hypotheses. If none has an
        // inlier, kept stays past the end and best_mask_ remains all zero.
        if (counts[i] > best) {
            best = counts[i];
            kept = i;
        }
    }
    if (kept < samples.size()) {
        // The masks of the parallel pass were scratch, so the winner's is computed again.
        count_inliers(hypotheses[kept], prev_bearings, cur_bearings, pairs_, angle_threshold_, hypothesis_mask_);
        best_mask_ = hypothesis_mask_;
    }
    if (best < min_num_ransac_inliers || best < min_ransac_inlier_ratio * num_pairs) {
        return false;
    }
    // Refits on all inliers of the winning sample; the mask itself still describes the winning
    // hypothesis, not this refit.
    rotation = solve_rotation(prev_bearings, cur_bearings, pairs_, &best_mask_);
    return true;
}

// Solves a linear least-squares problem for a general matrix, then projects it onto a rotation.
// Three pairs give nine equations for eight unknowns, hence the sample size. Fixing the last entry
// to 1 suits small turns between frames: tilting the optical axis by 10 degrees makes the true
// entry about 0.985.
Eigen::Matrix3d f2f_rotation_estimator::solve_rotation(const camera::eigen_alloc_vector_3d& prev_bearings,
                                                       const camera::eigen_alloc_vector_3d& cur_bearings,
                                                       const index_pairs& pairs, const std::vector<std::uint8_t>* mask) {
    // M * p = c with M(2, 2) fixed to 1: eight unknowns m0..m7 in row order.
    Eigen::Matrix<double, 8, 8> normal = Eigen::Matrix<double, 8, 8>::Zero();
    Eigen::Matrix<double, 8, 1> rhs = Eigen::Matrix<double, 8, 1>::Zero();
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        if (!selected(mask, k)) {
            continue;
        }
        const Eigen::Vector3d& p = prev_bearings[pairs[k].first];
        const Eigen::Vector3d& c = cur_bearings[pairs[k].second];
        Eigen::Matrix<double, 3, 8> a = Eigen::Matrix<double, 3, 8>::Zero();
        a.block<1, 3>(0, 0) = p.transpose();
        a.block<1, 3>(1, 3) = p.transpose();
        a(2, 6) = p(0);
        a(2, 7) = p(1);
        // The third row's coefficient for p(2) is the fixed 1, so that term moves to the
        // right-hand side.
        const Eigen::Vector3d b(c(0), c(1), c(2) - p(2));
        normal += a.transpose() * a;
        rhs += a.transpose() * b;
    }
    const Eigen::Matrix<double, 8, 1> m = normal.ldlt().solve(rhs);
    Eigen::Matrix3d mat;
    mat << m(0), m(1), m(2), m(3), m(4), m(5), m(6), m(7), 1.0;
    // Dropping the singular values leaves an orthogonal matrix.
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(mat, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d rot = svd.matrixU() * svd.matrixV().transpose();
    // Negating a 3x3 matrix flips the sign of its determinant, which turns a reflection into a
    // proper rotation.
    if (rot.determinant() <= 0.0) {
        rot = -rot;
    }
    return rot;
}

unsigned int f2f_rotation_estimator::count_inliers(const Eigen::Matrix3d& rot,
                                                   const camera::eigen_alloc_vector_3d& prev_bearings,
                                                   const camera::eigen_alloc_vector_3d& cur_bearings,
                                                   const index_pairs& pairs, float angle_threshold_deg,
                                                   std::vector<std::uint8_t>& mask) {
    mask.assign(pairs.size(), 0);
    unsigned int num_inliers = 0;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        Eigen::Vector3d q = rot * prev_bearings[pairs[k].first];
        if (q.norm() > 0.0) {
            q.normalize();
        }
        const double dot = cur_bearings[pairs[k].second].dot(q);
        // A negative dot product means more than 90 degrees apart, so the pair is skipped without
        // computing the angle.
        if (dot < 0.0) {
            continue;
        }
        // Rounding can push the dot product of unit vectors slightly above 1, where acos would
        // return NaN.
        const double angle_deg = std::acos(std::min(dot, 1.0)) * 180.0 / M_PI;
        if (angle_deg < angle_threshold_deg) {
            mask[k] = 1;
            ++num_inliers;
        }
    }
    return num_inliers;
}

// Levenberg-Marquardt over the masked pairs: mu blends between a Gauss-Newton step when small and
// a short, cautious step when large. A candidate replaces the current rotation only if it lowers
// the error, so the result is never worse than rot_init on these pairs.
Eigen::Matrix3d f2f_rotation_estimator::refine(const Eigen::Matrix3d& rot_init,
                                               const camera::eigen_alloc_vector_3d& prev_bearings,
                                               const camera::eigen_alloc_vector_3d& cur_bearings,
                                               const index_pairs& pairs, const std::vector<std::uint8_t>& mask) {
    Eigen::Matrix3d rot = rot_init;
    Eigen::Matrix3d hessian;
    Eigen::Vector3d gradient;
    double error = residual_system(rot, prev_bearings, cur_bearings, pairs, mask, &hessian, &gradient);
    const double error_0 = error;
    double mu = 1e-5 * hessian.diagonal().cwiseAbs().maxCoeff();
    double nu = 2.0;
    unsigned int num_rejections = 0;
    // Starts large so that the step-size condition cannot end the loop before a step has been
    // accepted.
    double last_step = 1e4;
    for (unsigned int iter = 0;
         iter < max_refine_iterations && error > 1e-6 * error_0 && last_step > 1e-6 && num_rejections < max_refine_rejections;
         ++iter) {
        Eigen::Matrix3d damped = hessian;
        damped.diagonal() += mu * hessian.diagonal().cwiseAbs();
        const Eigen::Vector3d delta = damped.colPivHouseholderQr().solve(gradient);
        // The floor keeps delta / theta defined when the step is zero.
        const double theta = std::max(delta.norm(), 1e-6);
        const Eigen::Matrix3d candidate = rot * Eigen::AngleAxisd(theta, delta / theta).toRotationMatrix();
        const double candidate_error = residual_system(candidate, prev_bearings, cur_bearings, pairs, mask, nullptr, nullptr);
        const Eigen::Vector3d scaled_step = mu * hessian.diagonal().cwiseProduct(delta) + gradient;
        // Ratio of the achieved error reduction to a prediction from the damped model; its sign
        // decides acceptance. The small constant keeps the denominator away from zero.
        const double rho = (error - candidate_error) / (delta.dot(scaled_step) + 1e-5);
        if (rho > 0.0 && std::isfinite(candidate_error)) {
            // The factor stays between 1/3 and 2/3, so each accepted step loosens the damping: rho
            // = 1 gives 1/3, rho = 0.5 gives 2/3.
            mu *= std::max(1.0 / 3.0, std::min(2.0 / 3.0, 1.0 - std::pow(2.0 * rho - 1.0, 3)));
            nu = 2.0;
            rot = candidate;
            // The normal system belongs to the current rotation, so it is rebuilt only after a
            // move; a rejected step reuses it with stronger damping.
            error = residual_system(rot, prev_bearings, cur_bearings, pairs, mask, &hessian, &gradient);
            num_rejections = 0;
            last_step = delta.norm();
        }
        else {
            // Consecutive rejections raise mu by 2, 4, 8 and so on, 64-fold after three.
            // Acceptance resets both nu and the counter, so the limit of ten applies to rejections
            // in a row.
            mu *= nu;
            nu *= 2.0;
            ++num_rejections;
        }
    }
    return rot;
}

} // namespace module
} // namespace vslam
