/*
 * Turns candidate motions between two frames into one accepted motion with triangulated points.
 * The constructor stores the reference frame's data, and take_current_frame adds the current frame
 * and the match list. A derived class then estimates candidates and hands them to select_motion,
 * which scores each through evaluate_motion and stores the winner only if it is clearly best.
 * Points are expressed in the reference camera's coordinates.
 */
#include "vslam/initialize/base.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "vslam/camera/fisheye.h"
#include "vslam/camera/rectilinear.h"
#include "vslam/camera/radial_division.h"
#include "vslam/data/frame.h"

namespace vslam {
namespace initialize {

// Keypoints and bearings are copied, but the camera is kept as a pointer and must outlive this
// object.
base::base(const data::frame& ref_frm, unsigned int num_ransac_iters, unsigned int min_num_triangulated,
           unsigned int min_num_valid_pts, float parallax_deg_thr, float reproj_err_thr)
    : ref_camera_(ref_frm.camera_),
      ref_keypoints_(ref_frm.keypts_.undist_keypts),
      ref_bearings_(ref_frm.keypts_.bearings),
      num_ransac_iterations_(num_ransac_iters),
      min_num_triangulated_pts_(min_num_triangulated),
      min_num_valid_pts_(min_num_valid_pts),
      parallax_deg_threshold_(parallax_deg_thr),
      reprojection_error_threshold_(reproj_err_thr) {}

// The casts rely on model_type_ matching the object's real class. Other models, such as
// equirectangular, end in the exception.
Eigen::Matrix3d base::camera_matrix_of(const camera::base* camera) {
    switch (camera->model_type_) {
        case camera::model_type_t::Perspective:
            return static_cast<const camera::perspective*>(camera)->eigen_cam_matrix_;
        case camera::model_type_t::Fisheye:
            return static_cast<const camera::fisheye*>(camera)->eigen_cam_matrix_;
        case camera::model_type_t::RadialDivision:
            return static_cast<const camera::radial_division*>(camera)->eigen_cam_matrix_;
        default:
            throw std::runtime_error("Cannot get a camera matrix from the camera model");
    }
}

// Finds the closest points on the two viewing rays and returns their midpoint in camera 1's
// coordinates. Example: with no rotation, trans_21 = (-1, 0, 0), bearing_1 = (0, 0, 1) and
// bearing_2 = (-1, 0, 1)/sqrt(2), trans_12 is (1, 0, 0), lambda comes out as (1, sqrt(2)), and
// both rays meet at (0, 0, 1).
Eigen::Vector3d base::triangulate_midpoint(const Eigen::Vector3d& bearing_1, const Eigen::Vector3d& bearing_2,
                                           const Eigen::Matrix3d& rot_21, const Eigen::Vector3d& trans_21) {
    const Eigen::Vector3d trans_12 = -rot_21.transpose() * trans_21;
    const Eigen::Vector3d bearing_2_in_1 = rot_21.transpose() * bearing_2;
    Eigen::Matrix2d a;
    a << bearing_1.dot(bearing_1), -bearing_1.dot(bearing_2_in_1), bearing_1.dot(bearing_2_in_1),
        -bearing_2_in_1.dot(bearing_2_in_1);
    const Eigen::Vector2d b(trans_12.dot(bearing_1), trans_12.dot(bearing_2_in_1));
    // Exactly parallel rays give a zero determinant and a non-finite result, which evaluate_motion
    // discards.
    const Eigen::Vector2d lambda = a.inverse() * b;
    return ((lambda(0) * bearing_1) + (lambda(1) * bearing_2_in_1 + trans_12)) / 2.0;
}

void base::take_current_frame(const data::frame& cur_frm, const std::vector<int>& matched_index_in_cur) {
    cur_camera_ = cur_frm.camera_;
    cur_keypoints_ = cur_frm.keypts_.undist_keypts;
    cur_bearings_ = cur_frm.keypts_.bearings;
    // The position of a pair in this list is also its index in the inlier flags, so the order must
    // not change between the solver run and select_motion.
    matches_.clear();
    matches_.reserve(cur_keypoints_.size());
    for (unsigned int i = 0; i < matched_index_in_cur.size(); ++i) {
        if (matched_index_in_cur[i] >= 0) {
            matches_.emplace_back(static_cast<int>(i), matched_index_in_cur[i]);
        }
    }
}

bool base::select_motion(const rotation_list& init_rots, const eigen_alloc_vector_3d& init_transes,
                         const std::vector<bool>& is_inlier_match, bool require_positive_depth) {
    const std::size_t num_hypotheses = init_rots.size();
    std::vector<unsigned int> num_valid(num_hypotheses), num_triangulated(num_hypotheses);
    std::vector<float> parallax(num_hypotheses);
    std::vector<eigen_alloc_vector_3d> points(num_hypotheses);
    std::vector<std::vector<bool>> flags(num_hypotheses);
    for (std::size_t k = 0; k < num_hypotheses; ++k) {
        num_valid[k] = evaluate_motion(init_rots[k], init_transes[k], is_inlier_match, require_positive_depth, points[k],
                                       flags[k], num_triangulated[k], parallax[k]);
    }
    // Clears the motion of an earlier attempt, so that a refusal below leaves zeros. The points
    // and flags are replaced only on success.
    rotation_ref_to_cur_.setZero();
    translation_ref_to_cur_.setZero();
    if (num_hypotheses == 0) {
        return false;
    }
    const auto best = static_cast<std::size_t>(std::distance(
        num_valid.begin(), std::max_element(num_valid.begin(), num_valid.end())));
    if (num_valid[best] < min_num_valid_pts_) {
        return false;
    }
    // The count includes the best candidate itself, so anything above 1 means a rival. With a best
    // of 100, a second candidate with 81 valid matches makes the choice ambiguous, while one with
    // 80 does not.
    const auto num_similar = std::count_if(num_valid.begin(), num_valid.end(), [&](unsigned int n) {
        return static_cast<double>(n) > 0.8 * static_cast<double>(num_valid[best]);
    });
    if (num_similar > 1) {
        return false;
    }
    // Cosine falls as the angle grows, so a larger cosine means too little parallax. A threshold
    // of 1 degree refuses cosines above about 0.99985.
    if (parallax[best] > std::cos(parallax_deg_threshold_ * M_PI / 180.0)) {
        return false;
    }
    // A separate check from the valid count, because matches with tiny parallax are valid but
    // yield no point.
    if (num_triangulated[best] < min_num_triangulated_pts_) {
        return false;
    }
    rotation_ref_to_cur_ = init_rots[best];
    translation_ref_to_cur_ = init_transes[best];
    triangulated_points_ = points[best];
    triangulated_flags_ = flags[best];
    return true;
}

unsigned int base::evaluate_motion(const Eigen::Matrix3d& rot_ref_to_cur, const Eigen::Vector3d& trans_ref_to_cur,
                                   const std::vector<bool>& is_inlier_match, bool require_positive_depth,
                                   eigen_alloc_vector_3d& triangulated_pts, std::vector<bool>& is_triangulated,
                                   unsigned int& num_triangulated, float& parallax_cos) const {
    const float reproj_err_sq = reprojection_error_threshold_ * reprojection_error_threshold_;
    // Both outputs are indexed by reference keypoint, not by match; unmatched or rejected
    // keypoints keep a zero point and a false flag.
    is_triangulated.assign(ref_keypoints_.size(), false);
    triangulated_pts.assign(ref_keypoints_.size(), Eigen::Vector3d::Zero());
    std::vector<float> cos_parallaxes;
    cos_parallaxes.reserve(ref_keypoints_.size());
    // The current camera's centre in reference coordinates, needed for the ray angle below.
    const Eigen::Vector3d cur_centre = -rot_ref_to_cur.transpose() * trans_ref_to_cur;
    unsigned int num_valid = 0;
    num_triangulated = 0;
    for (std::size_t k = 0; k < matches_.size(); ++k) {
        if (!is_inlier_match.at(k)) {
            continue;
        }
        const auto idx_ref = static_cast<std::size_t>(matches_[k].first);
        const auto idx_cur = static_cast<std::size_t>(matches_[k].second);
        const Eigen::Vector3d pos =
            triangulate_midpoint(ref_bearings_.at(idx_ref), cur_bearings_.at(idx_cur), rot_ref_to_cur, trans_ref_to_cur);
        if (!pos.allFinite()) {
            continue;
        }
        const Eigen::Vector3d to_cur = pos - cur_centre;
        const auto cos_parallax = static_cast<float>(pos.dot(to_cur) / (pos.norm() * to_cur.norm()));
        // Equivalent to an angle below about half a degree, where depth is too uncertain to judge
        // by its sign or to keep as a point.
        const bool small_parallax = cos_parallax > 0.9999619f;
        if (require_positive_depth && !small_parallax) {
            if (pos(2) <= 0 || (rot_ref_to_cur * pos + trans_ref_to_cur)(2) <= 0) {
                continue;
            }
        }
        // A projection that fails leaves no pixel: the error is then not a number and the pair is
        // refused rather than judged by a stale value.
        const auto reprojects_near = [&](const camera::base* camera, const Eigen::Matrix3d& rot,
                                         const Eigen::Vector3d& trans, const cv::KeyPoint& keypt) {
            Eigen::Vector2d reproj = Eigen::Vector2d::Constant(std::numeric_limits<double>::quiet_NaN());
            float x_right;
            const bool visible = camera->reproject_to_image(rot, trans, pos, reproj, x_right);
            if (!visible && !small_parallax) {
                return false;
            }
            // The comparison must stay in this form: with a NaN error it is false, whereas a
            // negated greater-than would accept the pair.
            const auto err = static_cast<float>((reproj - Eigen::Vector2d(keypt.pt.x, keypt.pt.y)).squaredNorm());
            return err <= reproj_err_sq;
        };
        if (!reprojects_near(ref_camera_, Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero(),
                             ref_keypoints_.at(idx_ref)) ||
            !reprojects_near(cur_camera_, rot_ref_to_cur, trans_ref_to_cur, cur_keypoints_.at(idx_cur))) {
            continue;
        }
        // Matches with tiny parallax still support the motion and enter the parallax statistic,
        // but stop before a point is stored.
        ++num_valid;
        cos_parallaxes.push_back(cos_parallax);
        if (small_parallax) {
            continue;
        }
        triangulated_pts[idx_ref] = pos;
        is_triangulated[idx_ref] = true;
        ++num_triangulated;
    }
    if (num_valid > 0) {
        std::sort(cos_parallaxes.begin(), cos_parallaxes.end());
        // Ascending cosines put the widest angles first. With 200 valid matches this takes the
        // 51st widest angle; with 30 it takes index 29, the narrowest.
        parallax_cos = cos_parallaxes.at(std::min<std::size_t>(cos_parallaxes.size() - 1, 50));
    } else {
        // A cosine of 1 stands for zero parallax, so a candidate with no valid match fails a
        // positive threshold.
        parallax_cos = 1.0f;
    }
    return num_valid;
}

} // namespace initialize
} // namespace vslam
