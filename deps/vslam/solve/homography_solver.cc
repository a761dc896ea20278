/*
 * Fits a homography H that takes pixels of the first view to the second, and splits one into
 * candidate motions with plane normals. The search is delegated to ransac_8point, which calls back
 * into the fitting function, the denormalising lambdas and the scorer. Scoring measures transfer
 * errors in both directions on original pixels, so hypotheses reach it after denormalising. The
 * decomposition is separate from the search: it needs just a matrix and the two camera matrices.
 */
#include "vslam/solve/homography_solver.h"

#include <cmath>

#include <Eigen/LU>
#include <Eigen/SVD>

#include "vslam/solve/ransac_8point.h"

namespace vslam {
namespace solve {

// The keypoints are copied, while the matches are kept by reference and must outlive the solver.
homography_solver::homography_solver(const std::vector<cv::KeyPoint>& undist_keypts_1,
                                     const std::vector<cv::KeyPoint>& undist_keypts_2,
                                     const std::vector<std::pair<int, int>>& matches_12, float sigma,
                                     bool use_fixed_seed)
    : ref_keypoints_(undist_keypts_1),
      cur_keypoints_(undist_keypts_2),
      matches_(matches_12),
      sigma_(sigma),
      random_engine_(util::make_random_engine(use_fixed_seed)) {}

void homography_solver::find_via_ransac(unsigned int max_num_iter, bool refit_with_inliers) {
    // H = T2^-1 H' T1, with T2^-1 formed once.
    const auto inverse = [](const Eigen::Matrix3d& t2) { return Eigen::Matrix3d(t2.inverse()); };
    // From T2 p2 ~ H' T1 p1 follows p2 ~ T2^-1 H' T1 p1. Unlike an epipolar constraint, a point
    // mapping needs the inverse of T2 here, not its transpose.
    const auto denormalise = [](const Eigen::Matrix3d& h_normalized, const Eigen::Matrix3d& t1,
                                const Eigen::Matrix3d& t2_inv) { return Eigen::Matrix3d(t2_inv * h_normalized * t1); };
    const auto score = [this](const Eigen::Matrix3d& h, std::vector<bool>& flags, float& cost) {
        return score_hypothesis(h, flags, cost);
    };
    valid_ = ransac_8point(ref_keypoints_, cur_keypoints_, matches_, max_num_iter,
                                       refit_with_inliers, random_engine_, estimate_homography, inverse, denormalise,
                                       score,
                                       best_homography_, best_cost_, inlier_flags_);
}

Eigen::Matrix3d homography_solver::estimate_homography(const std::vector<cv::Point2f>& keypts_1,
                                                       const std::vector<cv::Point2f>& keypts_2) {
    const auto n = static_cast<int>(keypts_1.size());
    Eigen::MatrixXd a(2 * n, 9);
    for (int i = 0; i < n; ++i) {
        const double x1 = keypts_1[i].x, y1 = keypts_1[i].y;
        const double x2 = keypts_2[i].x, y2 = keypts_2[i].y;
        // The two rows come from p2 x (H p1) = 0; its third component depends on these. Eight
        // pairs thus give 16 equations for nine entries that are fixed up to scale.
        a.row(2 * i) << 0.0, 0.0, 0.0, -x1, -y1, -1.0, y2 * x1, y2 * y1, y2;
        a.row(2 * i + 1) << x1, y1, 1.0, 0.0, 0.0, 0.0, -x2 * x1, -x2 * y1, -x2;
    }
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeFullU | Eigen::ComputeFullV);
    // The right singular vector of the smallest singular value minimises the algebraic error at
    // unit length. No rank is imposed, since a homography has to stay invertible for scoring.
    const Eigen::Matrix<double, 9, 1> v = svd.matrixV().col(8);
    return Eigen::Map<const Eigen::Matrix<double, 3, 3, Eigen::RowMajor>>(v.data());
}

unsigned int homography_solver::score_hypothesis(const Eigen::Matrix3d& H_21, std::vector<bool>& is_inlier_match,
                                                 float& cost) const {
    const auto num_matches = static_cast<unsigned int>(matches_.size());
    const float chi_sq_thr = 5.991f * sigma_ * sigma_;
    const Eigen::Matrix3d H_12 = H_21.inverse();
    is_inlier_match.resize(num_matches);
    unsigned int num_inliers = 0;
    cost = 0.0f;
    for (unsigned int i = 0; i < num_matches; ++i) {
        const auto& k1 = ref_keypoints_.at(matches_[i].first).pt;
        const auto& k2 = cur_keypoints_.at(matches_[i].second).pt;
        const Eigen::Vector3d p1(k1.x, k1.y, 1.0);
        const Eigen::Vector3d p2(k2.x, k2.y, 1.0);
        const Eigen::Vector3d h12_p2 = H_12 * p2;
        const Eigen::Vector3d h21_p1 = H_21 * p1;
        const auto e12 = static_cast<float>((p1 - h12_p2 / h12_p2(2)).squaredNorm());
        const auto e21 = static_cast<float>((p2 - h21_p1 / h21_p1(2)).squaredNorm());
        // The worse direction decides. At sigma 1, errors of 4 and 7 squared pixels make an
        // outlier, because 7 exceeds the gate of 5.991, and the match is charged 5.991.
        const float e = std::max(e12, e21);
        if (chi_sq_thr > e) {
            is_inlier_match[i] = true;
            cost += e;
            ++num_inliers;
        } else {
            is_inlier_match[i] = false;
            cost += chi_sq_thr;
        }
    }
    return num_inliers;
}

// Yields eight candidates from the singular values d1 >= d2 >= d3, four for each sign of the
// middle one. Results are appended, so the lists must start empty for index k to mean candidate k.
// A false return adds no entries.
bool homography_solver::decompose_homography(const Eigen::Matrix3d& H_21, const Eigen::Matrix3d& cam_matrix_1,
                                             const Eigen::Matrix3d& cam_matrix_2, rotation_list& init_rots,
                                             eigen_alloc_vector_3d& init_transes,
                                             eigen_alloc_vector_3d& init_normals) {
    init_rots.reserve(8);
    init_transes.reserve(8);
    init_normals.reserve(8);
    // Removing the camera matrices leaves a multiple of R + t n^T / d, which acts on normalised
    // image coordinates.
    const Eigen::Matrix3d a = cam_matrix_2.inverse() * H_21 * cam_matrix_1;
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(a, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Eigen::Matrix3d& u = svd.matrixU();
    const Eigen::Matrix3d& v = svd.matrixV();
    const auto d1 = static_cast<float>(svd.singularValues()(0));
    const auto d2 = static_cast<float>(svd.singularValues()(1));
    const auto d3 = static_cast<float>(svd.singularValues()(2));
    // Nearly equal singular values leave the motion ambiguous: all three are equal for a pure
    // rotation. Equal outer values would also divide by zero below, and an equal neighbouring pair
    // makes aux1 or aux3 zero.
    if (d1 / d2 < 1.0001f || d2 / d3 < 1.0001f) {
        return false;
    }
    // This is 1 or -1 and cancels reflections in U and V, so that each product s U R' V^T has
    // determinant 1.
    const auto s = static_cast<float>(u.determinant() * v.determinant());
    // The squares of aux1 and aux3 add up to 1, which makes the normals unit vectors. For d = (3,
    // 2, 1) they are 5 / 8 and 3 / 8.
    const float aux1 = std::sqrt((d1 * d1 - d2 * d2) / (d1 * d1 - d3 * d3));
    const float aux3 = std::sqrt((d2 * d2 - d3 * d3) / (d1 * d1 - d3 * d3));
    const float x1[] = {aux1, aux1, -aux1, -aux1};
    const float x3[] = {aux3, -aux3, aux3, -aux3};

    const float aux_sin = std::sqrt((d1 * d1 - d2 * d2) * (d2 * d2 - d3 * d3));
    // For d = (3, 2, 1), sin = sqrt(15) / 8 = 0.484 and cos = 7 / 8. The sign in st[k] is the
    // product of the signs of x1[k] and x3[k].
    const float sin_theta = aux_sin / ((d1 + d3) * d2);
    const float cos_theta = (d2 * d2 + d1 * d3) / ((d1 + d3) * d2);
    const float st[] = {sin_theta, -sin_theta, -sin_theta, sin_theta};
    for (int k = 0; k < 4; ++k) {
        Eigen::Matrix3d rot_prime;
        rot_prime << cos_theta, 0, -st[k], 0, 1, 0, st[k], 0, cos_theta;
        init_rots.emplace_back(s * u * rot_prime * v.transpose());
        const Eigen::Vector3d t_prime = Eigen::Vector3d(x1[k], 0, -x3[k]) * (d1 - d3);
        init_transes.emplace_back((u * t_prime).normalized());
        Eigen::Vector3d n = v * Eigen::Vector3d(x1[k], 0, x3[k]);
        // Normals are turned towards positive z. Candidates 0 and 3 share a rotation and have
        // opposite translations, so both directions of travel remain after the flip.
        if (n(2) < 0) {
            n = -n;
        }
        init_normals.push_back(n);
    }

    // The second four belong to the negative middle value, where d1 - d3 replaces d1 + d3. For d =
    // (3, 2, 1), sin = sqrt(15) / 4 = 0.968 and cos = -0.25.
    const float sin_phi = aux_sin / ((d1 - d3) * d2);
    const float cos_phi = (d1 * d3 - d2 * d2) / ((d1 - d3) * d2);
    const float sp[] = {sin_phi, -sin_phi, -sin_phi, sin_phi};
    for (int k = 0; k < 4; ++k) {
        Eigen::Matrix3d rot_prime;
        rot_prime << cos_phi, 0, sp[k], 0, -1, 0, sp[k], 0, -cos_phi;
        init_rots.emplace_back(s * u * rot_prime * v.transpose());
        const Eigen::Vector3d t_prime = Eigen::Vector3d(x1[k], 0, x3[k]) * (d1 + d3);
        init_transes.emplace_back((u * t_prime).normalized());
        Eigen::Vector3d n = v * Eigen::Vector3d(x1[k], 0, x3[k]);
        if (n(2) < 0) {
            n = -n;
        }
        init_normals.push_back(n);
    }
    return true;
}

} // namespace solve
} // namespace vslam
