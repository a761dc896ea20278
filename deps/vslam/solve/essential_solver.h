#pragma once

#include <random>
#include <utility>
#include <vector>

#include <Eigen/Core>
#include <Eigen/StdVector>

#include "vslam/camera/base.h"

namespace vslam {
namespace solve {

// Essential matrix between two views from matched unit bearings, by RANSAC over 8-point sets.
class essential_solver {
public:
    using eigen_alloc_vector_3d = camera::eigen_alloc_vector_3d;
    using rotation_list = std::vector<Eigen::Matrix3d, Eigen::aligned_allocator<Eigen::Matrix3d>>;

    essential_solver(const eigen_alloc_vector_3d& bearings_1, const eigen_alloc_vector_3d& bearings_2,
                     const std::vector<std::pair<int, int>>& matches_12, bool use_fixed_seed);
    virtual ~essential_solver() = default;

    void find_via_ransac(unsigned int max_num_iter, bool refit_with_inliers);

    bool is_valid() const { return valid_; }
    Eigen::Matrix3d best_essential() const { return best_essential_; }
    std::vector<bool> inlier_flags() const { return inlier_flags_; }
    float best_cost() const { return best_cost_; }

    // b2^T E b1 = 0 for matched bearings; at least 8 pairs.
    static Eigen::Matrix3d estimate_essential(const eigen_alloc_vector_3d& bearings_1,
                                        const eigen_alloc_vector_3d& bearings_2);
    // The four motions (R1, t), (R1, -t), (R2, t), (R2, -t) mapping view 1 to view 2.
    static bool decompose_essential(const Eigen::Matrix3d& E_21, rotation_list& init_rots, eigen_alloc_vector_3d& init_transes);
    static Eigen::Matrix3d essential_from_poses(const Eigen::Matrix3d& rot_1w, const Eigen::Vector3d& trans_1w,
                                       const Eigen::Matrix3d& rot_2w, const Eigen::Vector3d& trans_2w);

    unsigned int score_hypothesis(const Eigen::Matrix3d& E_21, std::vector<bool>& is_inlier_match, float& cost) const;

private:
    const eigen_alloc_vector_3d& bearings_1_;
    const eigen_alloc_vector_3d& bearings_2_;
    const std::vector<std::pair<int, int>>& matches_;
    bool valid_ = false;
    float best_cost_ = 0.0f;
    Eigen::Matrix3d best_essential_ = Eigen::Matrix3d::Zero();
    std::vector<bool> inlier_flags_;
    std::mt19937 random_engine_;
};

} // namespace solve
} // namespace vslam
