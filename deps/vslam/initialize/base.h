/*
 * Declares the common state and steps of two-frame initialisation. A derived class implements
 * initialize: it calls take_current_frame first, estimates candidate motions from the matches, and
 * passes them to select_motion. The getters are meaningful after initialize has returned true.
 */
#pragma once

#include <utility>
#include <vector>

#include <Eigen/Core>
#include <Eigen/StdVector>
#include <opencv2/core/types.hpp>

#include "vslam/camera/base.h"

namespace vslam {
namespace data {
class frame;
}
namespace initialize {

// Shared logic of the monocular map initialisers: triangulates the matches under each candidate
// motion and keeps the one plausible motion.
class base {
public:
    using rotation_list = std::vector<Eigen::Matrix3d, Eigen::aligned_allocator<Eigen::Matrix3d>>;
    using eigen_alloc_vector_3d = camera::eigen_alloc_vector_3d;

    base(const data::frame& ref_frm, unsigned int num_ransac_iters, unsigned int min_num_triangulated,
         unsigned int min_num_valid_pts, float parallax_deg_thr, float reproj_err_thr);
    virtual ~base() = default;

    // matched_index_in_cur: per reference keypoint the matched current keypoint, or negative.
    virtual bool initialize(const data::frame& cur_frm, const std::vector<int>& matched_index_in_cur) = 0;

    Eigen::Matrix3d get_rotation_ref_to_cur() const { return rotation_ref_to_cur_; }
    Eigen::Vector3d get_translation_ref_to_cur() const { return translation_ref_to_cur_; }
    eigen_alloc_vector_3d get_triangulated_points() const { return triangulated_points_; }
    std::vector<bool> get_triangulated_flags() const { return triangulated_flags_; }

    // Throws std::runtime_error for a model that has no such matrix.
    static Eigen::Matrix3d camera_matrix_of(const camera::base* camera);
    static Eigen::Vector3d triangulate_midpoint(const Eigen::Vector3d& bearing_1, const Eigen::Vector3d& bearing_2,
                                                const Eigen::Matrix3d& rot_21, const Eigen::Vector3d& trans_21);

protected:
    void take_current_frame(const data::frame& cur_frm, const std::vector<int>& matched_index_in_cur);
    // Needs one flag per entry of matches_, in the same order, and returns false without a motion
    // if no candidate stands out.
    bool select_motion(const rotation_list& init_rots, const eigen_alloc_vector_3d& init_transes,
                       const std::vector<bool>& is_inlier_match, bool require_positive_depth);
    // Const, with results going to the caller's arguments, so that scoring a candidate cannot
    // disturb the stored motion.
    unsigned int evaluate_motion(const Eigen::Matrix3d& rot_ref_to_cur, const Eigen::Vector3d& trans_ref_to_cur,
                                 const std::vector<bool>& is_inlier_match, bool require_positive_depth,
                                 eigen_alloc_vector_3d& triangulated_pts, std::vector<bool>& is_triangulated,
                                 unsigned int& num_triangulated, float& parallax_cos) const;

    // Not owned; the same holds for cur_camera_.
    const camera::base* ref_camera_;
    const std::vector<cv::KeyPoint> ref_keypoints_;
    const eigen_alloc_vector_3d ref_bearings_;
    // Null until take_current_frame runs.
    const camera::base* cur_camera_ = nullptr;
    std::vector<cv::KeyPoint> cur_keypoints_;
    eigen_alloc_vector_3d cur_bearings_;
    // Pairs of reference index and current index, holding only keypoints that have a match.
    std::vector<std::pair<int, int>> matches_;
    const unsigned int num_ransac_iterations_;
    const unsigned int min_num_triangulated_pts_;
    const unsigned int min_num_valid_pts_;
    // In degrees; select_motion converts it to a cosine.
    const float parallax_deg_threshold_;
    // In pixels; it is squared before use, as the errors compared with it are squared distances.
    const float reprojection_error_threshold_;
    Eigen::Matrix3d rotation_ref_to_cur_ = Eigen::Matrix3d::Identity();
    Eigen::Vector3d translation_ref_to_cur_ = Eigen::Vector3d::Zero();
    // One entry per reference keypoint; an entry counts only where triangulated_flags_ is true.
    eigen_alloc_vector_3d triangulated_points_;
    std::vector<bool> triangulated_flags_;
};

} // namespace initialize
} // namespace vslam
