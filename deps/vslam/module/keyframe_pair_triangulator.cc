/*
 * Computes the world position of a point seen by one keypoint in each of two keyframes, and
 * accepts it only if it fits both views. The constructor gathers what depends on the pair alone,
 * so one object serves many keypoint pairs. triangulate() picks the source with the widest
 * parallax, either the two viewing rays or one keyframe's stereo depth. The result must then pass
 * the depth, reprojection and scale checks, in that order.
 */
#include "vslam/module/keyframe_pair_triangulator.h"

#include <algorithm>
#include <cmath>

#include <Eigen/SVD>

#include "vslam/data/keyframe.h"
#include "vslam/feature/orb_params.h"

namespace vslam {
namespace module {

// Angles are compared by cosine throughout, so the threshold is converted once: 1 degree becomes
// about 0.99985. A smaller cosine means a wider angle.
keyframe_pair_triangulator::keyframe_pair_triangulator(const std::shared_ptr<data::keyframe>& keyfrm_1,
                                                       const std::shared_ptr<data::keyframe>& keyfrm_2,
                                                       float rays_parallax_deg_thr)
    : keyfrm_1_(keyfrm_1),
      keyfrm_2_(keyfrm_2),
      rot_1w_(keyfrm_1->get_rotation()),
      rot_w1_(rot_1w_.transpose()),
      trans_1w_(keyfrm_1->get_translation()),
      cam_pose_1w_(keyfrm_1->get_pose_cw()),
      cam_center_1_(keyfrm_1->get_trans_wc()),
      camera_1_(keyfrm_1->camera_),
      rot_2w_(keyfrm_2->get_rotation()),
      rot_w2_(rot_2w_.transpose()),
      trans_2w_(keyfrm_2->get_translation()),
      cam_pose_2w_(keyfrm_2->get_pose_cw()),
      cam_center_2_(keyfrm_2->get_trans_wc()),
      camera_2_(keyfrm_2->camera_),
      ratio_factor_(2.0f * std::max(keyfrm_1->orb_params_->scale_factor_, keyfrm_2->orb_params_->scale_factor_)),
      cos_rays_parallax_threshold_(static_cast<float>(std::cos(rays_parallax_deg_thr * M_PI / 180.0))) {}

// pos_w may be overwritten even when the result is false, so use it only after true.
bool keyframe_pair_triangulator::triangulate(unsigned int idx_1, unsigned int idx_2, Eigen::Vector3d& pos_w) const {
    const auto& k1 = keyfrm_1_->frm_keypts_;
    const auto& k2 = keyfrm_2_->frm_keypts_;
    const cv::KeyPoint& keypt_1 = k1.undist_keypts.at(idx_1);
    const cv::KeyPoint& keypt_2 = k2.undist_keypts.at(idx_2);
    // A negative right coordinate marks a keypoint without a stereo match; an empty list makes the
    // whole keyframe monocular.
    const float x_right_1 = k1.x_rights.empty() ? -1.0f : k1.x_rights.at(idx_1);
    const float x_right_2 = k2.x_rights.empty() ? -1.0f : k2.x_rights.at(idx_2);
    const bool is_stereo_1 = 0 <= x_right_1;
    const bool is_stereo_2 = 0 <= x_right_2;

    const Eigen::Vector3d& bearing_1 = k1.bearings.at(idx_1);
    const Eigen::Vector3d& bearing_2 = k2.bearings.at(idx_2);
    // Bearings are in camera coordinates and must be rotated into the world before their angle
    // means anything.
    const double cos_rays_parallax = (rot_w1_ * bearing_1).dot(rot_w2_ * bearing_2);

    const float depth_1 = k1.depths.empty() ? -1.0f : k1.depths.at(idx_1);
    const float depth_2 = k2.depths.empty() ? -1.0f : k2.depths.at(idx_2);
    // Cosine of the angle at which the two stereo lenses see the point. A baseline of 0.2 gives
    // about 0.980 at depth 1 and 0.9998 at depth 10. The value 2.0 lies above every cosine, so a
    // keypoint without stereo never wins the comparisons below.
    const double cos_stereo_1 =
        is_stereo_1 ? std::cos(2.0 * std::atan2(camera_1_->true_baseline_ / 2.0, depth_1)) : 2.0;
    const double cos_stereo_2 =
        is_stereo_2 ? std::cos(2.0 * std::atan2(camera_2_->true_baseline_ / 2.0, depth_2)) : 2.0;
    const double min_cos_stereo = std::min(cos_stereo_1, cos_stereo_2);

    if (!is_stereo_1 && !is_stereo_2) {
        // Without any stereo depth the rays must differ by more than the threshold and by less
        // than 90 degrees.
        if (!(0.0 < cos_rays_parallax && cos_rays_parallax < cos_rays_parallax_threshold_)) {
            return false;
        }
        pos_w = triangulate_by_dlt(bearing_1, bearing_2, cam_pose_1w_, cam_pose_2w_);
    } else if (0.0 < cos_rays_parallax && cos_rays_parallax < min_cos_stereo) {
        // The rays meet at a wider angle than either stereo pair offers, so the two-view solution
        // is preferred to a measured depth.
        pos_w = triangulate_by_dlt(bearing_1, bearing_2, cam_pose_1w_, cam_pose_2w_);
    } else if (is_stereo_1 && cos_stereo_1 < cos_stereo_2) {
        // Here stereo has the wider parallax, and the keyframe with the smaller cosine supplies
        // the point.
        pos_w = keyfrm_1_->unproject_keypoint(idx_1);
    } else if (is_stereo_2 && cos_stereo_2 < cos_stereo_1) {
        pos_w = keyfrm_2_->unproject_keypoint(idx_2);
    } else {
        return false;
    }

    // A point behind either camera can still satisfy the linear equations, so this is checked
    // before reprojection.
    if (!depth_is_positive(pos_w, rot_1w_, trans_1w_, camera_1_) ||
        !depth_is_positive(pos_w, rot_2w_, trans_2w_, camera_2_)) {
        return false;
    }
    const auto* orb_1 = keyfrm_1_->orb_params_;
    const auto* orb_2 = keyfrm_2_->orb_params_;
    const auto level_1 = static_cast<unsigned int>(keypt_1.octave);
    const auto level_2 = static_cast<unsigned int>(keypt_2.octave);
    if (!reprojection_is_consistent(pos_w, rot_1w_, trans_1w_, camera_1_, keypt_1, x_right_1,
                                    orb_1->level_sigma2_.at(level_1), is_stereo_1) ||
        !reprojection_is_consistent(pos_w, rot_2w_, trans_2w_, camera_2_, keypt_2, x_right_2,
                                    orb_2->level_sigma2_.at(level_2), is_stereo_2)) {
        return false;
    }
    return scale_is_consistent(pos_w, orb_1->level_scales_.at(level_1), orb_2->level_scales_.at(level_2));
}

// Linear triangulation: the bearing must be parallel to the point in camera coordinates, so their
// cross product is zero. Each view contributes two rows of that condition.
Eigen::Vector3d keyframe_pair_triangulator::triangulate_by_dlt(const Eigen::Vector3d& bearing_1,
                                                               const Eigen::Vector3d& bearing_2,
                                                               const Eigen::Matrix4d& cam_pose_1,
                                                               const Eigen::Matrix4d& cam_pose_2) {
    Eigen::Matrix4d a;
    a.row(0) = bearing_1(0) * cam_pose_1.row(2) - bearing_1(2) * cam_pose_1.row(0);
    a.row(1) = bearing_1(1) * cam_pose_1.row(2) - bearing_1(2) * cam_pose_1.row(1);
    a.row(2) = bearing_2(0) * cam_pose_2.row(2) - bearing_2(2) * cam_pose_2.row(0);
    a.row(3) = bearing_2(1) * cam_pose_2.row(2) - bearing_2(2) * cam_pose_2.row(1);
    const Eigen::JacobiSVD<Eigen::Matrix4d> svd(a, Eigen::ComputeFullU | Eigen::ComputeFullV);
    // Eigen sorts singular values in decreasing order, so the last column is the homogeneous point
    // that satisfies the four rows best.
    const Eigen::Vector4d v = svd.matrixV().col(3);
    // Nearly parallel rays drive the fourth component towards zero; the cosine limits in
    // triangulate() are there to turn them away.
    return v.head<3>() / v(3);
}

bool keyframe_pair_triangulator::depth_is_positive(const Eigen::Vector3d& pos_w, const Eigen::Matrix3d& rot_cw,
                                                   const Eigen::Vector3d& trans_cw, const camera::base* camera) {
    // A panoramic camera sees in all directions, so the sign of z does not tell whether a point is
    // visible.
    if (camera->model_type_ == camera::model_type_t::Equirectangular) {
        return true;
    }
    return 0.0 < rot_cw.row(2).dot(pos_w) + trans_cw(2);
}

// Compares the squared pixel error with a bound that grows with the variance of the keypoint's
// octave. With sigma_sq 1.44 a monocular keypoint may be off by about 2.9 pixels, as 5.99146 *
// 1.44 is 8.63.
bool keyframe_pair_triangulator::reprojection_is_consistent(const Eigen::Vector3d& pos_w, const Eigen::Matrix3d& rot_cw,
                                                            const Eigen::Vector3d& trans_cw,
                                                            const camera::base* camera, const cv::KeyPoint& keypt,
                                                            float x_right, float sigma_sq, bool is_stereo) {
    Eigen::Vector2d reproj = Eigen::Vector2d::Zero();
    float reproj_x_right = 0.0f;
    camera->reproject_to_image(rot_cw, trans_cw, pos_w, reproj, reproj_x_right);
    double err = (reproj(0) - keypt.pt.x) * (reproj(0) - keypt.pt.x) + (reproj(1) - keypt.pt.y) * (reproj(1) - keypt.pt.y);
    // Stereo adds a third squared residual, for the right image, and therefore has a larger bound.
    if (is_stereo) {
        err += (reproj_x_right - x_right) * (reproj_x_right - x_right);
        return err <= 7.81473f * sigma_sq;
    }
    return err <= 5.99146f * sigma_sq;
}

// A point twice as far from the second camera should appear there at about half the size, so the
// octave scales must roughly follow the distances.
bool keyframe_pair_triangulator::scale_is_consistent(const Eigen::Vector3d& pos_w, float scale_factor_1,
                                                     float scale_factor_2) const {
    const double dist_1 = (pos_w - cam_center_1_).norm();
    const double dist_2 = (pos_w - cam_center_2_).norm();
    // A point at a camera centre would lead to a division by zero below.
    if (dist_1 == 0.0 || dist_2 == 0.0) {
        return false;
    }
    const double ratio_dists = dist_2 / dist_1;
    const float ratio_octave = scale_factor_1 / scale_factor_2;
    // Both directions are tested, so neither ratio may exceed the other by ratio_factor_ or more.
    // With scale factors of 1.2 the limit is 2.4: octave scales 1.44 and 1.0 with distances 2 and
    // 4 give 0.72 and 1.39 and pass, while distances 2 and 8 give 2.78 and fail.
    return ratio_factor_ > ratio_octave / ratio_dists && ratio_factor_ > ratio_dists / ratio_octave;
}

} // namespace module
} // namespace vslam
