/*
 * Declares the per-image record that tracking fills in: keypoints and markers come with the
 * constructor, while landmarks, BoW vectors and the pose are added later. The pose goes through
 * set_pose_cw, which keeps its derived parts consistent, and landmark links go through methods
 * that keep the slot list and its reverse map in step.
 */
#pragma once

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

#include <Eigen/Core>

#include "graph_optimizer/se3_quat.h"
#include "vslam/data/frame_keypoints.h"
#include "vslam/data/marker_detection_2d.h"
#include "vslam/wordtree/bow_vector.h"

namespace wordtree {
class Vocabulary;
}

namespace vslam {
namespace feature {
struct orb_params;
}
namespace data {

class keyframe;
class landmark;

// One input image: its keypoints, landmark associations and estimated pose.
class frame {
public:
    // The fixed-size Eigen members can need stricter alignment than plain new gives, so the class
    // brings its own operator new.
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW

    frame() = default;
    frame(double timestamp, const camera::base* camera, const feature::orb_params* orb_params,
          frame_keypoints frm_keypts, const std::unordered_map<unsigned int, marker_detection_2d>& markers_2d);

    void add_landmark(const std::shared_ptr<landmark>& lm, unsigned int idx);
    void erase_landmark_with_index(unsigned int idx);
    void erase_landmark(const std::shared_ptr<landmark>& lm);
    void erase_landmarks();
    bool has_landmark(const std::shared_ptr<landmark>& lm) const;
    std::shared_ptr<landmark> get_landmark(unsigned int idx) const;
    // Returns a copy, so changing the result does not alter the frame.
    std::vector<std::shared_ptr<landmark>> get_landmarks() const { return landmarks_; }
    void set_landmarks(const std::vector<std::shared_ptr<landmark>>& landmarks);

    bool has_bow() const { return !bow_vector_.empty() && !bow_feature_vector_.empty(); }
    // Recomputes both BoW vectors from the descriptors.
    void compute_bow(const wordtree::Vocabulary* bow_vocab);

    void set_pose_cw(const Eigen::Matrix4d& pose_cw);
    void set_pose_cw(const graphopt::SE3Quat& pose_cw);
    Eigen::Matrix4d get_pose_cw() const { return pose_cw_; }
    Eigen::Matrix4d get_pose_wc() const;
    Eigen::Matrix3d get_rot_wc() const { return rot_wc_; }
    Eigen::Vector3d get_trans_wc() const { return trans_wc_; }

    // Whether the landmark projects into the image within its valid distance and viewing angle.
    bool is_observable(const std::shared_ptr<landmark>& lm, float ray_cos_thr, Eigen::Vector2d& reproj,
                       float& x_right, unsigned int& pred_scale_level) const;
    std::vector<unsigned int> get_keypoints_in_area(float ref_x, float ref_y, float margin, int min_level = -1,
                                                    int max_level = -1) const;
    Eigen::Vector3d triangulate_keypoint(unsigned int idx) const;

    // Atomic, so frames built on several threads get distinct ids. A default-constructed frame
    // does not draw from it and has id 0.
    static std::atomic<unsigned int> next_id_;

    unsigned int id_ = 0;
    double timestamp_ = 0.0;
    // Plain pointers that the frame does not delete; the camera and the ORB parameters must
    // outlive it.
    const camera::base* camera_ = nullptr;
    const feature::orb_params* orb_params_ = nullptr;
    frame_keypoints keypts_;
    std::unordered_map<unsigned int, marker_detection_2d> markers_;
    wordtree::BowVector bow_vector_;
    wordtree::FeatureVector bow_feature_vector_;
    // Must be set before a frame with a valid pose is passed to frame_statistics::update, which
    // dereferences it.
    std::shared_ptr<keyframe> ref_keyfrm_ = nullptr;

private:
    std::vector<std::shared_ptr<landmark>> landmarks_;
    // Reverse of landmarks_, so that has_landmark and erase_landmark need no search through the
    // slots.
    std::unordered_map<std::shared_ptr<landmark>, unsigned int> landmark_index_;

public:
    // Becomes true with the first set_pose_cw; until then the pose below is just the identity.
    bool pose_is_valid_ = false;

private:
    Eigen::Matrix4d pose_cw_ = Eigen::Matrix4d::Identity();
    Eigen::Matrix3d rot_cw_ = Eigen::Matrix3d::Identity();
    Eigen::Vector3d trans_cw_ = Eigen::Vector3d::Zero();
    // Derived from pose_cw_ in set_pose_cw and not to be changed on its own; trans_wc_ is the
    // camera centre in the world.
    Eigen::Matrix3d rot_wc_ = Eigen::Matrix3d::Identity();
    Eigen::Vector3d trans_wc_ = Eigen::Vector3d::Zero();
};

} // namespace data
} // namespace vslam
