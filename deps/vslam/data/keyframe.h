#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <Eigen/Core>
#include <nlohmann/json_fwd.hpp>

#include "graph_optimizer/se3_quat.h"
#include "vslam/data/frame_keypoints.h"
#include "vslam/data/marker_detection_2d.h"
#include "vslam/wordtree/bow_vector.h"

struct sqlite3;
struct sqlite3_stmt;

namespace wordtree {
class Vocabulary;
}

namespace vslam {
namespace feature {
struct orb_params;
}
namespace data {

class bow_database;
class camera_database;
class frame;
class orb_params_database;
class graph_node;
class map_database;
class landmark;
class marker;

// A frame promoted into the map: features, a refined pose, one landmark slot per keypoint.
class keyframe : public std::enable_shared_from_this<keyframe> {
public:
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW

    keyframe(unsigned int id, const frame& frm);
    keyframe(unsigned int id, double timestamp, const Eigen::Matrix4d& pose_cw, const camera::base* camera,
             const feature::orb_params* orb_params, const frame_keypoints& frm_keypts,
             const wordtree::BowVector& bow_vec, const wordtree::FeatureVector& bow_feat_vec);
    virtual ~keyframe();

    static std::shared_ptr<keyframe> create_from_frame(unsigned int id, const frame& frm);
    static std::shared_ptr<keyframe> create_from_stored(unsigned int id, double timestamp,
                                                        const Eigen::Matrix4d& pose_cw, const camera::base* camera,
                                                        const feature::orb_params* orb_params,
                                                        const frame_keypoints& frm_keypts,
                                                        const wordtree::BowVector& bow_vec,
                                                        const wordtree::FeatureVector& bow_feat_vec);

    void set_pose_cw(const Eigen::Matrix4d& pose_cw);
    void set_pose_cw(const graphopt::SE3Quat& pose_cw);
    Eigen::Matrix4d get_pose_cw() const;
    Eigen::Matrix4d get_pose_wc() const;
    Eigen::Matrix3d get_rotation() const;
    Eigen::Vector3d get_translation() const;
    Eigen::Vector3d get_trans_wc() const;

    void add_landmark(const std::shared_ptr<landmark>& lm, unsigned int idx);
    void erase_landmark_with_index(unsigned int idx);
    void erase_landmark(const std::shared_ptr<landmark>& lm);
    std::shared_ptr<landmark> get_landmark(unsigned int idx) const;
    std::vector<std::shared_ptr<landmark>> get_landmarks() const;
    // Calls fn(landmark) for every keypoint's slot, null where it has none, under the observation
    // lock, without copying them; fn must not call back into this keyframe.
    template <typename Fn>
    void for_each_landmark(Fn fn) const {
        std::lock_guard<std::mutex> lock(landmark_mutex_);
        // The landmarks lie apart on the heap: fetch a few ahead of the one visited.
        constexpr std::size_t ahead = 8;
        for (std::size_t i = 0; i < landmarks_.size(); ++i) {
            if (i + ahead < landmarks_.size()) {
                __builtin_prefetch(landmarks_[i + ahead].get());
            }
            fn(landmarks_[i]);
        }
    }
    unsigned int get_num_tracked_landmarks(unsigned int min_num_obs_thr) const;
    void add_observations_to_landmarks();
    void add_marker(const std::shared_ptr<marker>& mkr);
    std::vector<std::shared_ptr<marker>> get_markers() const;

    bool has_bow() const { return !bow_vector_.empty() && !bow_feature_vector_.empty(); }
    // Recomputes both BoW vectors from the descriptors.
    void compute_bow(const wordtree::Vocabulary* bow_vocab);
    bool depth_is_available() const;
    std::vector<unsigned int> get_keypoints_in_cell(float ref_x, float ref_y, float margin, int min_level = -1,
                                                    int max_level = -1) const;
    Eigen::Vector3d unproject_keypoint(unsigned int idx) const;
    // Median depth of the observed landmarks; std::out_of_range when there are none.
    float compute_median_depth(bool abs = false) const;

    // The stored record: pose, keypoints, descriptors, landmark ids and graph links.
    nlohmann::json to_json() const;
    // Binds the row of table "keyframes" (parameter 1 the id, 2 left NULL).
    bool bind_sqlite_row(sqlite3* db, sqlite3_stmt* stmt) const;
    // The keyframe of the current row; null (logged) when a blob's length is not the one the
    // row implies or a name is not registered.
    static std::shared_ptr<keyframe> from_sqlite_row(sqlite3_stmt* stmt, camera_database* cam_db,
                                                     orb_params_database* orb_params_db,
                                                     const wordtree::Vocabulary* bow_vocab, unsigned int id_offset);

    void set_not_to_be_erased() { cannot_be_erased_ = true; }
    // Detaches the keyframe from its landmarks, graph, map and BoW databases; refused for the
    // spanning root and while the keyframe must not be erased.
    void prepare_for_erasing(map_database* map_db, bow_database* bow_db);
    void set_to_be_erased();
    bool will_be_erased() const { return will_be_erased_; }

    const unsigned int id_;
    const double ts_;
    const camera::base* camera_;
    const feature::orb_params* orb_params_;
    const frame_keypoints frm_keypts_;
    std::unordered_map<unsigned int, marker_detection_2d> markers_2d_;
    wordtree::BowVector bow_vector_;
    wordtree::FeatureVector bow_feature_vector_;
    std::unique_ptr<graph_node> graph_;

private:
    mutable std::mutex pose_mutex_;
    Eigen::Matrix4d pose_cw_;
    Eigen::Matrix4d pose_wc_;
    Eigen::Vector3d camera_center_;

    mutable std::mutex landmark_mutex_;
    std::vector<std::shared_ptr<landmark>> landmarks_;
    std::unordered_map<int, std::shared_ptr<marker>> markers_;

    std::atomic<bool> cannot_be_erased_{false};
    std::atomic<bool> will_be_erased_{false};
};

} // namespace data
} // namespace vslam
