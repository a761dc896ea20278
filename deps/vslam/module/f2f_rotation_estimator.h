#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <Eigen/Core>
#include <opencv2/core/types.hpp>

#include "vslam/camera/base.h"

namespace vslam {
namespace module {

// Pure rotation between two frames from matched bearings: three-pair RANSAC with a repeatable
// sampler, then Levenberg-Marquardt on the rotation over the inliers.
// The rotation maps previous bearings onto current ones (current ~ R * previous).
class f2f_rotation_estimator {
public:
    using index_pairs = std::vector<std::pair<int, int>>;

    f2f_rotation_estimator(unsigned int num_ransac_iterations, float angle_threshold_deg, float static_threshold_px);

    // matched_indices holds one entry per previous keypoint: the current keypoint index or -1.
    // On success the rotation holds the estimate (exactly the identity for a still camera);
    // on failure it is left as it was.
    bool estimate(const std::vector<cv::Point2f>& prev_pts, const camera::eigen_alloc_vector_3d& prev_bearings,
                  const std::vector<cv::KeyPoint>& cur_keypts, const camera::eigen_alloc_vector_3d& cur_bearings,
                  const std::vector<int>& matched_indices, Eigen::Matrix3d& rotation);

    // Least-squares rotation from the pairs whose mask entry is set (all pairs without a mask).
    static Eigen::Matrix3d solve_rotation(const camera::eigen_alloc_vector_3d& prev_bearings,
                                          const camera::eigen_alloc_vector_3d& cur_bearings, const index_pairs& pairs,
                                          const std::vector<std::uint8_t>* mask = nullptr);

    // Pairs whose rotated previous bearing lies within the angle of the current one.
    static unsigned int count_inliers(const Eigen::Matrix3d& rot, const camera::eigen_alloc_vector_3d& prev_bearings,
                                      const camera::eigen_alloc_vector_3d& cur_bearings, const index_pairs& pairs,
                                      float angle_threshold_deg, std::vector<std::uint8_t>& mask);

    // Levenberg-Marquardt on the rotation from rot over the masked pairs.
    static Eigen::Matrix3d refine(const Eigen::Matrix3d& rot, const camera::eigen_alloc_vector_3d& prev_bearings,
                                  const camera::eigen_alloc_vector_3d& cur_bearings, const index_pairs& pairs,
                                  const std::vector<std::uint8_t>& mask);

    const index_pairs& matched_pairs() const { return pairs_; }
    const std::vector<std::uint8_t>& inlier_mask() const { return best_mask_; }

private:
    bool camera_stands_still(const std::vector<cv::Point2f>& prev_pts, const std::vector<cv::KeyPoint>& cur_keypts) const;
    bool run_ransac(const camera::eigen_alloc_vector_3d& prev_bearings, const camera::eigen_alloc_vector_3d& cur_bearings,
                    Eigen::Matrix3d& rotation);

    const unsigned int num_ransac_iterations_;
    const float angle_threshold_;
    const float static_threshold_;
    index_pairs pairs_;
    std::vector<std::uint8_t> hypothesis_mask_;
    std::vector<std::uint8_t> best_mask_;
};

} // namespace module
} // namespace vslam
