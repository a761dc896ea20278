#include "vslam/data/map_database.h"

#include <cmath>

#include <spdlog/spdlog.h>

#include "vslam/data/keyframe.h"
#include "vslam/data/landmark.h"
#include "vslam/data/marker.h"
#include "vslam/util/converter.h"

namespace vslam {
namespace data {

map_database::map_database(int min_num_shared_lms) : min_num_shared_lms_(min_num_shared_lms) {
    spdlog::debug("CONSTRUCT: data::map_database");
}

map_database::~map_database() {
    clear();
    spdlog::debug("DESTRUCT: data::map_database");
}

void map_database::add_keyframe(const std::shared_ptr<keyframe>& keyfrm) {
    std::lock_guard<std::recursive_mutex> lock(mtx_database_);
    keyframes_[keyfrm->id_] = keyfrm;
    last_inserted_keyfrm_ = keyfrm;
}

void map_database::erase_keyframe(const std::shared_ptr<keyframe>& keyfrm) {
    std::lock_guard<std::recursive_mutex> lock(mtx_database_);
    keyframes_.erase(keyfrm->id_);
}

void map_database::add_landmark(const std::shared_ptr<landmark>& lm) {
    std::lock_guard<std::recursive_mutex> lock(mtx_database_);
    landmarks_[lm->id_] = lm;
}

void map_database::erase_landmark(unsigned int id) {
    std::lock_guard<std::recursive_mutex> lock(mtx_database_);
    landmarks_.erase(id);
}

void map_database::add_marker(const std::shared_ptr<marker>& mkr) {
    std::lock_guard<std::recursive_mutex> lock(mtx_database_);
    markers_[mkr->id_] = mkr;
}

void map_database::add_spanning_root(const std::shared_ptr<keyframe>& keyfrm) {
    std::lock_guard<std::recursive_mutex> lock(mtx_database_);
    spanning_roots_.push_back(keyfrm);
}

std::vector<std::shared_ptr<keyframe>> map_database::get_spanning_roots() const {
    std::lock_guard<std::recursive_mutex> lock(mtx_database_);
    return spanning_roots_;
}

void map_database::set_local_landmarks(const std::vector<std::shared_ptr<landmark>>& local_lms) {
    std::lock_guard<std::recursive_mutex> lock(mtx_database_);
    local_landmarks_ = local_lms;
}

std::vector<std::shared_ptr<landmark>> map_database::get_local_landmarks() const {
    std::lock_guard<std::recursive_mutex> lock(mtx_database_);
    return local_landmarks_;
}

std::shared_ptr<keyframe> map_database::get_last_inserted_keyframe() const {
    std::lock_guard<std::recursive_mutex> lock(mtx_database_);
    return last_inserted_keyfrm_;
}

std::shared_ptr<keyframe> map_database::get_keyframe(unsigned int id) const {
    std::lock_guard<std::recursive_mutex> lock(mtx_database_);
    const auto it = keyframes_.find(id);
    return it == keyframes_.end() ? nullptr : it->second;
}

std::shared_ptr<landmark> map_database::get_landmark(unsigned int id) const {
    std::lock_guard<std::recursive_mutex> lock(mtx_database_);
    const auto it = landmarks_.find(id);
    return it == landmarks_.end() ? nullptr : it->second;
}

std::shared_ptr<marker> map_database::get_marker(int id) const {
    std::lock_guard<std::recursive_mutex> lock(mtx_database_);
    const auto it = markers_.find(id);
    return it == markers_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<keyframe>> map_database::get_all_keyframes() const {
    std::lock_guard<std::recursive_mutex> lock(mtx_database_);
    std::vector<std::shared_ptr<keyframe>> keyfrms;
    keyfrms.reserve(keyframes_.size());
    for (const auto& entry : keyframes_) {
        keyfrms.push_back(entry.second);
    }
    return keyfrms;
}

std::vector<std::shared_ptr<landmark>> map_database::get_all_landmarks() const {
    std::lock_guard<std::recursive_mutex> lock(mtx_database_);
    std::vector<std::shared_ptr<landmark>> lms;
    lms.reserve(landmarks_.size());
    for (const auto& entry : landmarks_) {
        lms.push_back(entry.second);
    }
    return lms;
}

namespace {

double rotation_similarity(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b) {
    return (a.cwiseProduct(b).sum() - 1.0) * 0.5;
}

} // namespace

std::vector<std::shared_ptr<keyframe>> map_database::get_keyframes_near_pose(const Eigen::Matrix4d& pose_cw,
                                                                             double distance_threshold,
                                                                             double angle_threshold) const {
    std::lock_guard<std::recursive_mutex> lock(mtx_database_);
    std::vector<std::shared_ptr<keyframe>> result;
    const double cos_angle = std::cos(angle_threshold);
    const Eigen::Matrix4d pose_wc = util::invert_pose(pose_cw);
    const Eigen::Matrix3d rot_q = pose_wc.block<3, 3>(0, 0);
    const Eigen::Vector3d centre_q = pose_wc.block<3, 1>(0, 3);
    for (const auto& entry : keyframes_) {
        const Eigen::Matrix4d keyfrm_wc = entry.second->get_pose_wc();
        const double distance = (keyfrm_wc.block<3, 1>(0, 3) - centre_q).norm();
        const double similarity = rotation_similarity(rot_q, keyfrm_wc.block<3, 3>(0, 0));
        if (distance < distance_threshold && similarity > cos_angle) {
            result.push_back(entry.second);
        }
    }
    return result;
}

std::vector<std::shared_ptr<keyframe>> map_database::get_keyframes_near_pose_in_plane(
    const Eigen::Matrix4d& pose_cw, const Eigen::Vector3d& normal, double distance_threshold,
    double angle_threshold) const {
    std::lock_guard<std::recursive_mutex> lock(mtx_database_);
    std::vector<std::shared_ptr<keyframe>> result;
    const double cos_angle = std::cos(angle_threshold);
    const Eigen::Matrix4d pose_wc = util::invert_pose(pose_cw);
    const Eigen::Matrix3d rot_q = pose_wc.block<3, 3>(0, 0);
    const Eigen::Vector3d centre_q = pose_wc.block<3, 1>(0, 3);
    const Eigen::Vector3d in_plane_q = centre_q - centre_q.dot(normal) * normal;
    for (const auto& entry : keyframes_) {
        const Eigen::Matrix4d keyfrm_wc = entry.second->get_pose_wc();
        const Eigen::Vector3d centre_k = keyfrm_wc.block<3, 1>(0, 3);
        const double distance = ((centre_k - centre_k.dot(normal) * normal) - in_plane_q).norm();
        const double similarity = rotation_similarity(rot_q, keyfrm_wc.block<3, 3>(0, 0));
        if (distance < distance_threshold && similarity > cos_angle) {
            result.push_back(entry.second);
        }
    }
    return result;
}

unsigned int map_database::get_num_keyframes() const {
    std::lock_guard<std::recursive_mutex> lock(mtx_database_);
    return static_cast<unsigned int>(keyframes_.size());
}

unsigned int map_database::get_num_landmarks() const {
    std::lock_guard<std::recursive_mutex> lock(mtx_database_);
    return static_cast<unsigned int>(landmarks_.size());
}

void map_database::update_frame_statistics(const frame& frm, bool is_lost) {
    std::lock_guard<std::recursive_mutex> lock(mtx_database_);
    frm_stats_.update_frame_statistics(frm, is_lost);
}

void map_database::replace_reference_keyframe(const std::shared_ptr<keyframe>& old_keyfrm,
                                              const std::shared_ptr<keyframe>& new_keyfrm) {
    std::lock_guard<std::recursive_mutex> lock(mtx_database_);
    frm_stats_.replace_reference_keyframe(old_keyfrm, new_keyfrm);
}

frame_statistics map_database::get_frame_statistics() const {
    std::lock_guard<std::recursive_mutex> lock(mtx_database_);
    return frm_stats_;
}

void map_database::clear() {
    std::lock_guard<std::recursive_mutex> lock(mtx_database_);
    landmarks_.clear();
    landmarks_.rehash(8);
    keyframes_.clear();
    keyframes_.rehash(8);
    last_inserted_keyfrm_.reset();
    local_landmarks_.clear();
    frm_stats_.clear();
    next_keyframe_id_.exchange(0);
    next_landmark_id_.exchange(0);
    spdlog::info("clear map database");
}

} // namespace data
} // namespace vslam
