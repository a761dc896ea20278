/*
 * Sets up a keyframe pair once, as const poses, camera centres and camera pointers, so that one
 * instance can serve many keypoint matches through triangulate(). The static helpers receive their
 * poses and cameras as arguments and can run without an instance, while scale_is_consistent() is a
 * member and can draw on the stored pair.
 */
#pragma once

#include <memory>

#include <Eigen/Core>
#include <opencv2/core/types.hpp>

#include "vslam/camera/base.h"

namespace vslam {
namespace data {
class keyframe;
}
namespace module {

// Triangulates matched keypoints of two keyframes and decides whether the point can be a landmark.
class keyframe_pair_triangulator {
public:
    keyframe_pair_triangulator(const std::shared_ptr<data::keyframe>& keyfrm_1,
                               const std::shared_ptr<data::keyframe>& keyfrm_2, float rays_parallax_deg_thr);

    // True when the point is accepted; pos_w holds the computed point once it was computed.
    bool triangulate(unsigned int idx_1, unsigned int idx_2, Eigen::Vector3d& pos_w) const;

    static Eigen::Vector3d triangulate_by_dlt(const Eigen::Vector3d& bearing_1, const Eigen::Vector3d& bearing_2,
                                              const Eigen::Matrix4d& cam_pose_1, const Eigen::Matrix4d& cam_pose_2);
    static bool depth_is_positive(const Eigen::Vector3d& pos_w, const Eigen::Matrix3d& rot_cw,
                                  const Eigen::Vector3d& trans_cw, const camera::base* camera);
    static bool reprojection_is_consistent(const Eigen::Vector3d& pos_w, const Eigen::Matrix3d& rot_cw,
                                           const Eigen::Vector3d& trans_cw, const camera::base* camera,
                                           const cv::KeyPoint& keypt, float x_right, float sigma_sq,
                                           bool is_stereo);
    bool scale_is_consistent(const Eigen::Vector3d& pos_w, float scale_factor_1, float scale_factor_2) const;

private:
    // Declared first because C++ initialises members in declaration order, so both pointers are
    // set before the members below.
    const std::shared_ptr<data::keyframe> keyfrm_1_, keyfrm_2_;
    // The matrices and vectors are held by value and const: an instance built before a pose change
    // keeps the old values.
    const Eigen::Matrix3d rot_1w_, rot_w1_;
    const Eigen::Vector3d trans_1w_;
    const Eigen::Matrix4d cam_pose_1w_;
    const Eigen::Vector3d cam_center_1_;
    // Non-owning, so the camera has to outlive this object.
    const camera::base* const camera_1_;
    const Eigen::Matrix3d rot_2w_, rot_w2_;
    const Eigen::Vector3d trans_2w_;
    const Eigen::Matrix4d cam_pose_2w_;
    const Eigen::Vector3d cam_center_2_;
    const camera::base* const camera_2_;
    const float ratio_factor_;
    // A cosine falls as its angle grows, so comparisons run opposite to those in degrees: 1 degree
    // gives about 0.99985, 2 degrees about 0.99939.
    const float cos_rays_parallax_threshold_;
};

} // namespace module
} // namespace vslam
