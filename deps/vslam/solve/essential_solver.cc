/*
 * Finds the matrix E that satisfies b2^T E b1 = 0 for matched bearings, and converts between such
 * a matrix and camera motions. The search draws sets of eight matches, fits a matrix to them,
 * scores it against all matches and keeps the cheapest hypothesis with enough support; an optional
 * last step refits to the inliers. Bearings and matches are held by reference, so the caller's
 * vectors must outlive the solver. The fitting, decomposition and pose functions are static and
 * use none of that state.
 */
#include "vslam/solve/essential_solver.h"

#include <cmath>
#include <limits>

#include <Eigen/Geometry>
#include <Eigen/LU>
#include <Eigen/SVD>

#include "vslam/feature/trigonometric.h"
#include "vslam/util/converter.h"
#include "vslam/util/random_array.h"

namespace vslam {
namespace solve {

essential_solver::essential_solver(const eigen_alloc_vector_3d& bearings_1, const eigen_alloc_vector_3d& bearings_2,
                                   const std::vector<std::pair<int, int>>& matches_12, bool use_fixed_seed)
    : bearings_1_(bearings_1),
      bearings_2_(bearings_2),
      matches_(matches_12),
      random_engine_(util::make_random_engine(use_fixed_seed)) {}

void essential_solver::find_via_ransac(unsigned int max_num_iter, bool refit_with_inliers) {
    const auto num_matches = static_cast<unsigned int>(matches_.size());
    constexpr unsigned int min_set_size = 8;
    // Cost, matrix and flags keep their former values on this path, so valid_ alone reports that
    // nothing was found.
    if (num_matches < min_set_size) {
        valid_ = false;
        return;
    }
    constexpr float max_cost = std::numeric_limits<float>::max();
    best_cost_ = max_cost;
    inlier_flags_.assign(num_matches, false);

    eigen_alloc_vector_3d min_set_1(min_set_size);
    eigen_alloc_vector_3d min_set_2(min_set_size);
    std::vector<bool> is_inlier_in_sac;
    float cost_in_sac = 0.0f;
    for (unsigned int iter = 0; iter < max_num_iter; ++iter) {
        const auto indices = util::draw_random_indices(min_set_size, 0, static_cast<int>(num_matches) - 1, random_engine_);
        for (unsigned int i = 0; i < min_set_size; ++i) {
            const auto& match = matches_.at(indices[i]);
            min_set_1[i] = bearings_1_.at(match.first);
            min_set_2[i] = bearings_2_.at(match.second);
        }
        const Eigen::Matrix3d E_21 = estimate_essential(min_set_1, min_set_2);
        const unsigned int num_inliers = score_hypothesis(E_21, is_inlier_in_sac, cost_in_sac);
        // At least nine inliers are needed, one more than the sample itself could supply. Among
        // those hypotheses the truncated cost decides, not the inlier count.
        if (min_set_size < num_inliers && cost_in_sac < best_cost_) {
            best_cost_ = cost_in_sac;
            best_essential_ = E_21;
            inlier_flags_ = is_inlier_in_sac;
        }
    }
    valid_ = best_cost_ < max_cost;
    if (!refit_with_inliers || !valid_) {
        return;
    }
    eigen_alloc_vector_3d inlier_1;
    eigen_alloc_vector_3d inlier_2;
    inlier_1.reserve(num_matches);
    inlier_2.reserve(num_matches);
    for (unsigned int i = 0; i < num_matches; ++i) {
        if (inlier_flags_[i]) {
            inlier_1.push_back(bearings_1_.at(matches_[i].first));
            inlier_2.push_back(bearings_2_.at(matches_[i].second));
        }
    }
    best_essential_ = estimate_essential(inlier_1, inlier_2);
    // Flags and cost must describe the refitted matrix, so all matches are scored again; valid_
    // keeps the outcome of the sampling.
    score_hypothesis(best_essential_, inlier_flags_, best_cost_);
}

Eigen::Matrix3d essential_solver::estimate_essential(const eigen_alloc_vector_3d& bearings_1,
                                               const eigen_alloc_vector_3d& bearings_2) {
    const auto n = static_cast<int>(bearings_1.size());
    Eigen::MatrixXd a(n, 9);
    for (int i = 0; i < n; ++i) {
        const auto& b1 = bearings_1[i];
        const auto& b2 = bearings_2[i];
        // This is b2^T E b1 written out with the entries of E in row order, which is why the
        // solution is mapped as RowMajor below.
        a.row(i) << b2(0) * b1(0), b2(0) * b1(1), b2(0) * b1(2), b2(1) * b1(0), b2(1) * b1(1), b2(1) * b1(2),
            b2(2) * b1(0), b2(2) * b1(1), b2(2) * b1(2);
    }
    // The full V is required: eight pairs give eight rows, and a thin V would then lack column 8.
    // Singular values come in descending order, so that last column is the unit vector with the
    // smallest residual.
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Eigen::Matrix<double, 9, 1> v = svd.matrixV().col(8);
    const Eigen::Matrix3d e_pre = Eigen::Map<const Eigen::Matrix<double, 3, 3, Eigen::RowMajor>>(v.data());
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd_e(e_pre, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Vector3d s = svd_e.singularValues();
    // Noise leaves the fitted matrix with rank 3. Dropping the smallest singular value gives it a
    // null vector on both sides, as an essential matrix must have.
    s(2) = 0.0;
    return svd_e.matrixU() * s.asDiagonal() * svd_e.matrixV().transpose();
}

bool essential_solver::decompose_essential(const Eigen::Matrix3d& E_21, rotation_list& init_rots,
                                 eigen_alloc_vector_3d& init_transes) {
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(E_21, Eigen::ComputeFullU | Eigen::ComputeFullV);
    // With E = [t]x R, t^T E is zero, so t is the left singular vector of the zero singular value.
    // Its length is lost; the result is a unit direction.
    Eigen::Vector3d trans = svd.matrixU().col(2);
    if (trans.norm() > 0.0) {
        trans.normalize();
    }
    Eigen::Matrix3d w;
    w << 0, -1, 0, 1, 0, 0, 0, 0, 1;
    Eigen::Matrix3d rot_1 = svd.matrixU() * w * svd.matrixV().transpose();
    // U or V may be a reflection. E is known only up to sign, so negating the product is allowed
    // and yields a proper rotation.
    if (rot_1.determinant() < 0) {
        rot_1 *= -1;
    }
    Eigen::Matrix3d rot_2 = svd.matrixU() * w.transpose() * svd.matrixV().transpose();
    if (rot_2.determinant() < 0) {
        rot_2 *= -1;
    }
    // Entries with the same index form one motion. E alone cannot tell the four apart; that takes
    // a test such as the depth of triangulated points.
    init_rots = {rot_1, rot_1, rot_2, rot_2};
    init_transes = {trans, -trans, trans, -trans};
    return true;
}

Eigen::Matrix3d essential_solver::essential_from_poses(const Eigen::Matrix3d& rot_1w, const Eigen::Vector3d& trans_1w,
                                              const Eigen::Matrix3d& rot_2w, const Eigen::Vector3d& trans_2w) {
    const Eigen::Matrix3d rot_21 = rot_2w * rot_1w.transpose();
    // From x1 = R1 X + t1 and x2 = R2 X + t2 follows x2 = R21 x1 + (t2 - R21 t1). Two cameras at
    // the same centre give t = 0.
    const Eigen::Vector3d t = trans_2w - rot_21 * trans_1w;
    return util::skew_symmetric(t) * rot_21;
}

unsigned int essential_solver::score_hypothesis(const Eigen::Matrix3d& E_21, std::vector<bool>& is_inlier_match,
                                             float& cost) const {
    const auto num_matches = static_cast<unsigned int>(matches_.size());
    is_inlier_match.resize(num_matches);
    const Eigen::Matrix3d E_12 = E_21.transpose();
    // The polynomial cosine at one degree, not the exact one: it reads 0.99925208, a gate of about
    // 2.22 degrees between a bearing and its epipolar plane.
    const float residual_cos_thr = feature::fast_cos(static_cast<float>(M_PI / 180.0));
    unsigned int num_inliers = 0;
    cost = 0.0f;
    for (unsigned int i = 0; i < num_matches; ++i) {
        const auto& b1 = bearings_1_.at(matches_[i].first);
        const auto& b2 = bearings_2_.at(matches_[i].second);
        const Eigen::Vector3d l2 = E_21 * b1;
        // l2 is the normal of the epipolar plane. For a unit bearing this ratio is the sine of its
        // angle to the normal, hence the cosine of its angle to the plane: 1 means a perfect
        // match. The smaller of both views' values is tested.
        const auto c2 = static_cast<float>(l2.cross(b2).norm() / l2.norm());
        const Eigen::Vector3d l1 = E_12 * b2;
        const auto c1 = static_cast<float>(l1.cross(b1).norm() / l1.norm());
        const float c = std::min(c1, c2);
        if (c > residual_cos_thr) {
            is_inlier_match[i] = true;
            ++num_inliers;
            cost = static_cast<float>(static_cast<double>(cost) + (1.0 - c));
        } else {
            is_inlier_match[i] = false;
            // An outlier is charged what an inlier at the gate would cost, about 0.00075, so one
            // gross mismatch cannot dominate the sum.
            cost = static_cast<float>(static_cast<double>(cost) + (1.0 - residual_cos_thr));
        }
    }
    return num_inliers;
}

} // namespace solve
} // namespace vslam
