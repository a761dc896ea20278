#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <Eigen/Core>
#include <nlohmann/json_fwd.hpp>
#include <opencv2/core/mat.hpp>

#include "vslam/data/keyframe_order.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vslam {
namespace data {

class keyframe;
class map_database;

// One 3-D point of the map with the keyframes that observe it.
class landmark : public std::enable_shared_from_this<landmark> {
public:
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW

    landmark(unsigned int id, const Eigen::Vector3d& pos_w, const std::shared_ptr<keyframe>& ref_keyfrm);
    landmark(unsigned int id, unsigned int first_keyfrm_id, const Eigen::Vector3d& pos_w,
             const std::shared_ptr<keyframe>& ref_keyfrm, unsigned int num_visible, unsigned int num_found);
    virtual ~landmark() = default;

    void set_pos_in_world(const Eigen::Vector3d& pos_w);
    Eigen::Vector3d get_pos_in_world() const;
    Eigen::Vector3d get_obs_mean_normal() const;
    std::shared_ptr<keyframe> get_ref_keyframe() const;

    void add_observation(const std::shared_ptr<keyframe>& keyfrm, unsigned int idx);
    // Removes the keyframe's observation; the landmark is erased with its last observation.
    void erase_observation(map_database* map_db, const std::shared_ptr<keyframe>& keyfrm);
    void connect_to_keyframe(const std::shared_ptr<keyframe>& keyfrm, unsigned int idx);

    observations_t get_observations() const;
    // Calls fn(keyframe, index) for every observation under the observation lock, without copying
    // them; fn must not call back into this landmark.
    template <typename Fn>
    void for_each_observation(Fn fn) const {
        std::lock_guard<std::mutex> lock(observation_mutex_);
        for (const auto& obs : observations_) {
            fn(obs.first, obs.second);
        }
    }
    unsigned int num_observations() const;
    bool has_observation() const;
    int get_index_in_keyframe(const std::shared_ptr<keyframe>& keyfrm) const;
    bool is_observed_in_keyframe(const std::shared_ptr<keyframe>& keyfrm) const;

    cv::Mat get_descriptor() const;
    bool has_representative_descriptor() const;
    // Picks the observed descriptor with the smallest median distance to the others.
    void compute_descriptor();

    bool has_valid_prediction_parameters() const;
    void update_mean_normal_and_distance_range();
    float get_min_valid_distance() const;
    float get_max_valid_distance() const;
    unsigned int predict_scale_level(float cam_to_lm_dist, float num_scale_levels, float log_scale_factor) const;

    void increase_num_visible(int num_visible = 1);
    void increase_num_found(int num_found = 1);
    float get_found_ratio() const;

    // The stored record; std::runtime_error when the reference keyframe no longer exists.
    nlohmann::json to_json() const;
    // Binds the row of table "landmarks" (parameter 1 the id).
    bool bind_sqlite_row(sqlite3* db, sqlite3_stmt* stmt) const;
    // The landmark of the current row; null (logged) for a malformed position blob; a reference
    // keyframe that is not registered raises std::out_of_range.
    static std::shared_ptr<landmark> from_sqlite_row(
        sqlite3_stmt* stmt, const std::unordered_map<unsigned int, std::shared_ptr<keyframe>>& keyframes,
        unsigned int id_offset, unsigned int keyfrm_id_offset);
    unsigned int get_num_visible() const;
    unsigned int get_num_found() const;

    bool will_be_erased() const { return will_be_erased_; }
    void prepare_for_erasing(map_database* map_db);
    // Moves this landmark's observations and counters to the other one and erases this one.
    void replace(std::shared_ptr<landmark> lm, map_database* map_db);

    const unsigned int id_;
    const unsigned int first_keyfrm_id_;

private:
    static unsigned int observation_weight(const std::shared_ptr<keyframe>& keyfrm, unsigned int idx);

    // What the trackers read of every landmark of a keyframe or frame comes first, on the
    // object's first cache lines.
    std::atomic<bool> will_be_erased_{false};
    mutable std::mutex observation_mutex_;
    unsigned int observation_count_ = 0;
    observations_t observations_;

    mutable std::mutex position_mutex_;
    Eigen::Vector3d pos_w_;
    std::atomic<bool> has_representative_descriptor_{false};
    cv::Mat descriptor_;
    std::weak_ptr<keyframe> ref_keyfrm_;
    unsigned int n_vis_ = 1;
    unsigned int n_fnd_ = 1;
    std::atomic<bool> has_valid_prediction_parameters_{false};
    Eigen::Vector3d obs_mean_normal_ = Eigen::Vector3d::Zero();
    float min_valid_distance_ = 0.0f;
    float max_valid_distance_ = 0.0f;
};

} // namespace data
} // namespace vslam
