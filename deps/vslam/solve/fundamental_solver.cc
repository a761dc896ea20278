/*
 * Fits a matrix F with p2^T F p1 = 0 to matched pixels and derives candidate motions from it. The
 * search loop lives in ransac_8point, which receives the data, the fitting function, the steps
 * that undo the normalisation and a scorer bound to this object, and fills in the best matrix,
 * cost and flags. Fitting works on normalised points, whereas scoring works on the original
 * pixels, so a matrix has to be denormalised before it is scored.
 */
#include "vslam/solve/fundamental_solver.h"

#include <Eigen/SVD>

#include "vslam/solve/essential_solver.h"
#include "vslam/solve/ransac_8point.h"

namespace vslam {
namespace solve {

// Both keypoint vectors are copied, but matches_ refers to the caller's vector, which must stay
// alive while the solver is used.
fundamental_solver::fundamental_solver(const std::vector<cv::KeyPoint>& undist_keypts_1,
                                       const std::vector<cv::KeyPoint>& undist_keypts_2,
                                       const std::vector<std::pair<int, int>>& matches_12, float sigma,
                                       bool use_fixed_seed)
    : ref_keypoints_(undist_keypts_1),
      cur_keypoints_(undist_keypts_2),
      matches_(matches_12),
      sigma_(sigma),
      random_engine_(util::make_random_engine(use_fixed_seed)) {}

void fundamental_solver::find_via_ransac(unsigned int max_num_iter, bool refit_with_inliers) {
    // F = T2^T F' T1, with T2^T formed once.
    const auto transpose = [](const Eigen::Matrix3d& t2) { return Eigen::Matrix3d(t2.transpose()); };
    // With q1 = T1 p1 and q2 = T2 p2, q2^T F' q1 equals p2^T (T2^T F' T1) p1, so the product
    // applies to raw pixels.
    const auto denormalise = [](const Eigen::Matrix3d& f_normalized, const Eigen::Matrix3d& t1,
                                const Eigen::Matrix3d& t2_t) { return Eigen::Matrix3d(t2_t * f_normalized * t1); };
    const auto score = [this](const Eigen::Matrix3d& f, std::vector<bool>& flags, float& cost) {
        return score_hypothesis(f, flags, cost);
    };
    valid_ = ransac_8point(ref_keypoints_, cur_keypoints_, matches_, max_num_iter,
                                       refit_with_inliers, random_engine_, estimate_fundamental, transpose, denormalise,
                                       score,
                                       best_fundamental_, best_cost_, inlier_flags_);
}

Eigen::Matrix3d fundamental_solver::estimate_fundamental(const std::vector<cv::Point2f>& keypts_1,
                                                         const std::vector<cv::Point2f>& keypts_2) {
    const auto n = static_cast<int>(keypts_1.size());
    Eigen::MatrixXd a(n, 9);
    for (int i = 0; i < n; ++i) {
        const double x1 = keypts_1[i].x, y1 = keypts_1[i].y;
        const double x2 = keypts_2[i].x, y2 = keypts_2[i].y;
        a.row(i) << x2 * x1, x2 * y1, x2, y2 * x1, y2 * y1, y2, x1, y1, 1.0;
    }
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Eigen::Matrix<double, 9, 1> v = svd.matrixV().col(8);
    const Eigen::Matrix3d f_pre = Eigen::Map<const Eigen::Matrix<double, 3, 3, Eigen::RowMajor>>(v.data());
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd_f(f_pre, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Vector3d s = svd_f.singularValues();
    // Rank 2 makes all epipolar lines pass through one epipole. Invertible normalising transforms
    // preserve the rank, so this holds after denormalising too.
    s(2) = 0.0;
    return svd_f.matrixU() * s.asDiagonal() * svd_f.matrixV().transpose();
}

unsigned int fundamental_solver::score_hypothesis(const Eigen::Matrix3d& F_21, std::vector<bool>& is_inlier_match,
                                                  float& cost) const {
    const auto num_matches = static_cast<unsigned int>(matches_.size());
    // The gate is in squared pixels: sigma 1 gives 5.991, a distance of about 2.45 pixels, and
    // sigma 2 gives 23.964.
    const float chi_sq_thr = 5.991f * sigma_ * sigma_;
    is_inlier_match.resize(num_matches);
    unsigned int num_inliers = 0;
    cost = 0.0f;
    for (unsigned int i = 0; i < num_matches; ++i) {
        const auto& k1 = ref_keypoints_.at(matches_[i].first).pt;
        const auto& k2 = cur_keypoints_.at(matches_[i].second).pt;
        const Eigen::Vector3d p1(k1.x, k1.y, 1.0);
        const Eigen::Vector3d p2(k2.x, k2.y, 1.0);
        const Eigen::Vector3d l2 = F_21 * p1;
        const Eigen::Vector3d l1 = F_21.transpose() * p2;
        const double r = p2.dot(F_21 * p1);
        // The Sampson error approximates the squared distance to the epipolar constraint, and the
        // scale of F cancels. For horizontal epipolar lines, F = [0 0 0; 0 0 -1; 0 1 0], rows y1 =
        // 10 and y2 = 12 give r = -2 and 4 / 2 = 2.
        const double sampson = r * r / (l2(0) * l2(0) + l2(1) * l2(1) + l1(0) * l1(0) + l1(1) * l1(1));
        // If numerator and denominator are both zero, the NaN fails this test and the match counts
        // as an outlier at the fixed charge.
        if (chi_sq_thr > sampson) {
            is_inlier_match[i] = true;
            cost += static_cast<float>(sampson);
            ++num_inliers;
        } else {
            is_inlier_match[i] = false;
            cost += chi_sq_thr;
        }
    }
    return num_inliers;
}

bool fundamental_solver::decompose_fundamental(const Eigen::Matrix3d& F_21, const Eigen::Matrix3d& cam_matrix_1,
                                               const Eigen::Matrix3d& cam_matrix_2, rotation_list& init_rots,
                                               eigen_alloc_vector_3d& init_transes) {
    // Pixels are p = K x, so p2^T F p1 = x2^T (K2^T F K1) x1, and the bracket is the essential
    // matrix.
    const Eigen::Matrix3d E_21 = cam_matrix_2.transpose() * F_21 * cam_matrix_1;
    return essential_solver::decompose_essential(E_21, init_rots, init_transes);
}

} // namespace solve
} // namespace vslam
