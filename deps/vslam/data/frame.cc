/*
 * Holds the state of one image while it is tracked. Landmark links are kept twice, as a slot per
 * keypoint and as a map from landmark back to slot, and the editing methods update both. Setting a
 * pose also derives the inverse rotation and the camera centre, which the visibility test and
 * triangulation then use. Nothing here locks, apart from the atomic id counter.
 */
#include "vslam/data/frame.h"

#include "vslam/data/bow_vocabulary.h"
#include "vslam/data/keypoint_grid.h"
#include "vslam/data/landmark.h"
#include "vslam/feature/orb_params.h"
#include "vslam/util/converter.h"

namespace vslam {
namespace data {

std::atomic<unsigned int> frame::next_id_{0};

// The slots are sized from the member keypts_, since the parameter has been moved from by then.
// This relies on keypts_ being declared before landmarks_.
frame::frame(double timestamp, const camera::base* camera, const feature::orb_params* orb_params,
             frame_keypoints frm_keypts, const std::unordered_map<unsigned int, marker_detection_2d>& markers_2d)
    : id_(next_id_++),
      timestamp_(timestamp),
      camera_(camera),
      orb_params_(orb_params),
      keypts_(std::move(frm_keypts)),
      markers_(markers_2d),
      landmarks_(keypts_.n_keypts, nullptr) {}

void frame::add_landmark(const std::shared_ptr<landmark>& lm, unsigned int idx) {
    landmarks_.at(idx) = lm;
    landmark_index_[lm] = idx;
}

void frame::erase_landmark_with_index(unsigned int idx) {
    auto& slot = landmarks_.at(idx);
    if (slot) {
        landmark_index_.erase(slot);
    }
    slot = nullptr;
}

// The landmark must be linked to this frame, otherwise at() throws; has_landmark tells beforehand.
void frame::erase_landmark(const std::shared_ptr<landmark>& lm) {
    const unsigned int idx = landmark_index_.at(lm);
    landmark_index_.erase(lm);
    landmarks_.at(idx) = nullptr;
}

void frame::erase_landmarks() {
    std::fill(landmarks_.begin(), landmarks_.end(), nullptr);
    landmark_index_.clear();
}

bool frame::has_landmark(const std::shared_ptr<landmark>& lm) const {
    return landmark_index_.count(lm) != 0;
}

std::shared_ptr<landmark> frame::get_landmark(unsigned int idx) const {
    return landmarks_.at(idx);
}

// Position i of the list goes to keypoint i, and null entries leave their slot empty. A landmark
// beyond the last keypoint makes add_landmark throw.
void frame::set_landmarks(const std::vector<std::shared_ptr<landmark>>& landmarks) {
    erase_landmarks();
    for (unsigned int i = 0; i < landmarks.size(); ++i) {
        if (landmarks[i]) {
            add_landmark(landmarks[i], i);
        }
    }
}

void frame::set_pose_cw(const Eigen::Matrix4d& pose_cw) {
    pose_is_valid_ = true;
    pose_cw_ = pose_cw;
    rot_cw_ = pose_cw_.block<3, 3>(0, 0);
    trans_cw_ = pose_cw_.block<3, 1>(0, 3);
    rot_wc_ = rot_cw_.transpose();
    // Inverts the rigid transform without a matrix inverse: the transpose undoes the rotation, and
    // the result is the camera centre in world coordinates.
    trans_wc_ = -rot_wc_ * trans_cw_;
}

void frame::set_pose_cw(const graphopt::SE3Quat& pose_cw) {
    set_pose_cw(util::se3_to_matrix(pose_cw));
}

Eigen::Matrix4d frame::get_pose_wc() const {
    return util::to_pose_matrix(rot_wc_, trans_wc_);
}

bool frame::is_observable(const std::shared_ptr<landmark>& lm, float ray_cos_thr, Eigen::Vector2d& reproj,
                          float& x_right, unsigned int& pred_scale_level) const {
    const Eigen::Vector3d pos_w = lm->get_pos_in_world();
    if (!camera_->reproject_to_image(rot_cw_, trans_cw_, pos_w, reproj, x_right)) {
        return false;
    }
    const Eigen::Vector3d cam_to_lm = pos_w - trans_wc_;
    const auto dist = static_cast<float>(cam_to_lm.norm());
    // The range is widened by a factor of 1.3 at both ends, 0.7692308 being 1 / 1.3. A valid range
    // of 1 to 10 thus accepts distances from about 0.77 to 13.
    if (dist < 0.7692308f * lm->get_min_valid_distance() || dist > 1.3f * lm->get_max_valid_distance()) {
        return false;
    }
    const double ray_cos = cam_to_lm.dot(lm->get_obs_mean_normal()) / cam_to_lm.norm();
    // A larger angle has a smaller cosine, so a threshold of 0.5 rejects views more than 60
    // degrees off the mean normal.
    if (ray_cos_thr > ray_cos) {
        return false;
    }
    pred_scale_level = lm->predict_scale_level(dist, static_cast<float>(orb_params_->num_levels_),
                                               orb_params_->log_scale_);
    return true;
}

std::vector<unsigned int> frame::get_keypoints_in_area(float ref_x, float ref_y, float margin, int min_level,
                                                       int max_level) const {
    return find_keypoints_in_area(camera_, keypts_, ref_x, ref_y, margin, min_level, max_level);
}

Eigen::Vector3d frame::triangulate_keypoint(unsigned int idx) const {
    return unproject_with_depth(camera_, rot_wc_, trans_wc_, keypts_, idx);
}

void frame::compute_bow(const wordtree::Vocabulary* bow_vocab) {
    data::compute_bow(bow_vocab, keypts_.descs, bow_vector_, bow_feature_vector_);
}

} // namespace data
} // namespace vslam
