#pragma once

#include <random>
#include <utility>
#include <vector>

#include <Eigen/Core>
#include <Eigen/StdVector>
#include <opencv2/core/types.hpp>

#include "vslam/camera/base.h"

namespace vslam {
namespace solve {

// Robust fundamental matrix from the reference to the current keypoints, by RANSAC over 8-point
// sets of normalised coordinates with a truncated quadratic cost.
class fundamental_solver {
public:
    using eigen_alloc_vector_3d = camera::eigen_alloc_vector_3d;
    using rotation_list = std::vector<Eigen::Matrix3d, Eigen::aligned_allocator<Eigen::Matrix3d>>;

    fundamental_solver(const std::vector<cv::KeyPoint>& undist_keypts_1, const std::vector<cv::KeyPoint>& undist_keypts_2,
                   const std::vector<std::pair<int, int>>& matches_12, float sigma, bool use_fixed_seed);
    virtual ~fundamental_solver() = default;

    // Invalid without a hypothesis of more than 8 inliers, with fewer than 8 matches, and when
    // either frame's keypoints cannot be normalised (all on one line parallel to an axis).
    void find_via_ransac(unsigned int max_num_iter, bool refit_with_inliers);

    bool is_valid() const { return valid_; }
    float best_cost() const { return best_cost_; }
    Eigen::Matrix3d best_fundamental() const { return best_fundamental_; }
    std::vector<bool> inlier_flags() const { return inlier_flags_; }

    unsigned int score_hypothesis(const Eigen::Matrix3d& F_21, std::vector<bool>& is_inlier_match, float& cost) const;
    static Eigen::Matrix3d estimate_fundamental(const std::vector<cv::Point2f>& keypts_1,
                                            const std::vector<cv::Point2f>& keypts_2);
    // The four motions of the essential matrix the fundamental matrix implies.
    static bool decompose_fundamental(const Eigen::Matrix3d& F_21, const Eigen::Matrix3d& cam_matrix_1,
                                      const Eigen::Matrix3d& cam_matrix_2, rotation_list& init_rots,
                                      eigen_alloc_vector_3d& init_transes);

private:
    const std::vector<cv::KeyPoint> ref_keypoints_;
    const std::vector<cv::KeyPoint> cur_keypoints_;
    const std::vector<std::pair<int, int>>& matches_;
    const float sigma_;
    bool valid_ = false;
    float best_cost_ = 0.0f;
    Eigen::Matrix3d best_fundamental_ = Eigen::Matrix3d::Zero();
    std::vector<bool> inlier_flags_;
    std::mt19937 random_engine_;
};

} // namespace solve
} // namespace vslam
