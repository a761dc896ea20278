#pragma once

#include <random>
#include <vector>

#include <Eigen/Core>
#include <opencv2/core/types.hpp>

#include "vslam/camera/base.h"

namespace vslam {
namespace solve {

// Camera pose from bearings matched to map points: EPnP on 4-point sets inside RANSAC, scored
// by the angle between each bearing and the direction to its transformed point.
class pnp_solver {
public:
    using eigen_alloc_vector_3d = camera::eigen_alloc_vector_3d;

    pnp_solver(const eigen_alloc_vector_3d& valid_bearings, const std::vector<cv::KeyPoint>& valid_keypts,
               const eigen_alloc_vector_3d& valid_points, const std::vector<float>& scale_factors,
               unsigned int min_num_inliers, bool use_fixed_seed, unsigned int num_refinement_iterations);
    virtual ~pnp_solver();

    void find_via_ransac(unsigned int max_num_iter, bool refit_with_inliers);

    bool is_valid() const { return valid_; }
    Eigen::Matrix3d best_rotation_cw() const { return best_rotation_cw_; }
    Eigen::Vector3d best_translation_cw() const { return best_translation_cw_; }
    std::vector<bool> inlier_flags() const { return inlier_flags_; }

    unsigned int score_hypothesis(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
                                  std::vector<bool>& is_inlier, double& cost) const;
    // EPnP over at least 4 correspondences; returns the mean angular error of the pose written,
    // or infinity (outputs untouched) when no finite solution exists.
    static double compute_pose(const eigen_alloc_vector_3d& bearings, const eigen_alloc_vector_3d& pos_ws,
                               Eigen::Matrix3d& rot_cw, Eigen::Vector3d& trans_cw,
                               unsigned int num_refinement_iterations);

private:
    const unsigned int num_matches_;
    const eigen_alloc_vector_3d bearings_;
    const eigen_alloc_vector_3d positions_;
    std::vector<float> max_cos_errors_;
    const unsigned int min_num_inliers_;
    bool valid_ = false;
    Eigen::Matrix3d best_rotation_cw_ = Eigen::Matrix3d::Identity();
    Eigen::Vector3d best_translation_cw_ = Eigen::Vector3d::Zero();
    std::vector<bool> inlier_flags_;
    std::mt19937 random_engine_;
    const unsigned int num_refinement_iterations_;
};

} // namespace solve
} // namespace vslam
