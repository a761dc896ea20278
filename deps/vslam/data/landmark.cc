/*
 * Keeps one map point: its position, the keyframes that see it, and values derived from both,
 * namely a representative descriptor, a mean viewing direction and a distance range. Changing the
 * position or the observations marks derived values as stale, and they stay so until the compute
 * and update methods run again. One mutex covers position, direction and distances, the other
 * observations, reference keyframe, counters and descriptor. Longer work copies what it needs
 * under a lock, runs without it, and locks again to store. Keyframes are held weakly, so each use
 * has to cope with one that is gone.
 */
#include "vslam/data/landmark.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <cstring>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include "vslam/data/keyframe.h"
#include "vslam/data/keypoint_grid.h"
#include "vslam/data/map_database.h"
#include "vslam/feature/orb_params.h"
#include "vslam/match/hamming.h"

namespace vslam {
namespace data {

// Needs a non-null reference keyframe, whose id is read here. The reference is not yet an
// observation; add_observation or connect_to_keyframe has to record it.
landmark::landmark(unsigned int id, const Eigen::Vector3d& pos_w, const std::shared_ptr<keyframe>& ref_keyfrm)
    : id_(id), first_keyfrm_id_(ref_keyfrm->id_), pos_w_(pos_w), ref_keyfrm_(ref_keyfrm) {}

// For a landmark restored from storage: the first keyframe's id is passed on its own because the
// reference may have moved to another keyframe since.
landmark::landmark(unsigned int id, unsigned int first_keyfrm_id, const Eigen::Vector3d& pos_w,
                   const std::shared_ptr<keyframe>& ref_keyfrm, unsigned int num_visible, unsigned int num_found)
    : id_(id),
      first_keyfrm_id_(first_keyfrm_id),
      pos_w_(pos_w),
      ref_keyfrm_(ref_keyfrm),
      n_vis_(num_visible),
      n_fnd_(num_found) {}

// The viewing direction and distance range were worked out from the old position, so they are
// marked stale.
void landmark::set_pos_in_world(const Eigen::Vector3d& pos_w) {
    std::lock_guard<std::mutex> lock(position_mutex_);
    pos_w_ = pos_w;
    has_valid_prediction_parameters_ = false;
}

Eigen::Vector3d landmark::get_pos_in_world() const {
    std::lock_guard<std::mutex> lock(position_mutex_);
    return pos_w_;
}

Eigen::Vector3d landmark::get_obs_mean_normal() const {
    std::lock_guard<std::mutex> lock(position_mutex_);
    return obs_mean_normal_;
}

// Null once the reference keyframe has been destroyed, so callers test the result.
std::shared_ptr<keyframe> landmark::get_ref_keyframe() const {
    std::lock_guard<std::mutex> lock(observation_mutex_);
    return ref_keyfrm_.lock();
}

// A keypoint with a non-negative right-image coordinate counts double: with x_rights of -1 and
// 310.5, index 0 weighs 1 and index 1 weighs 2. The keyframe's keypoints are const, so
// erase_observation subtracts exactly what add_observation added.
unsigned int landmark::observation_weight(const std::shared_ptr<keyframe>& keyfrm, unsigned int idx) {
    const auto& x_rights = keyfrm->frm_keypts_.x_rights;
    return (!x_rights.empty() && x_rights.at(idx) >= 0.0f) ? 2 : 1;
}

// Records the landmark's side only; the keyframe's slot is set separately. Call it once per
// keyframe: a repeat would overwrite the index but add the weight again.
void landmark::add_observation(const std::shared_ptr<keyframe>& keyfrm, unsigned int idx) {
    std::lock_guard<std::mutex> lock(observation_mutex_);
    observations_[keyfrm] = idx;
    has_representative_descriptor_ = false;
    has_valid_prediction_parameters_ = false;
    observation_count_ += observation_weight(keyfrm, idx);
}

void landmark::erase_observation(map_database* map_db, const std::shared_ptr<keyframe>& keyfrm) {
    bool discard = false;
    {
        std::lock_guard<std::mutex> lock(observation_mutex_);
        // Throws std::out_of_range when the keyframe is not an observer. The index is read before
        // the entry goes, because the weight depends on it.
        const unsigned int idx = observations_.at(keyfrm);
        observation_count_ -= observation_weight(keyfrm, idx);
        observations_.erase(keyfrm);
        has_representative_descriptor_ = false;
        has_valid_prediction_parameters_ = false;
        const auto ref = ref_keyfrm_.lock();
        // When the reference itself leaves, the first remaining entry takes over, which is the
        // live keyframe with the lowest id.
        if (!observations_.empty() && ref && ref->id_ == keyfrm->id_) {
            ref_keyfrm_ = observations_.begin()->first;
        }
        discard = observations_.empty();
    }
    // Done after the lock is released: prepare_for_erasing locks the same non-recursive mutex and
    // would otherwise block on itself. A landmark with no observer left is taken out of the map.
    if (discard) {
        prepare_for_erasing(map_db);
    }
}

// Links both directions, so the keyframe's slot and this observation agree on the index.
// shared_from_this requires that a shared_ptr already owns the landmark.
void landmark::connect_to_keyframe(const std::shared_ptr<keyframe>& keyfrm, unsigned int idx) {
    keyfrm->add_landmark(shared_from_this(), idx);
    add_observation(keyfrm, idx);
}

// Returns a copy, so callers can iterate without the lock; its weak references may still expire
// meanwhile.
observations_t landmark::get_observations() const {
    std::lock_guard<std::mutex> lock(observation_mutex_);
    return observations_;
}

// The sum of the weights, not the number of keyframes: one observer with a right coordinate and
// one without give 3.
unsigned int landmark::num_observations() const {
    std::lock_guard<std::mutex> lock(observation_mutex_);
    return observation_count_;
}

bool landmark::has_observation() const {
    std::lock_guard<std::mutex> lock(observation_mutex_);
    return observation_count_ != 0;
}

// Gives -1 for a keyframe that does not observe the landmark, so test the sign before using it as
// an index.
int landmark::get_index_in_keyframe(const std::shared_ptr<keyframe>& keyfrm) const {
    std::lock_guard<std::mutex> lock(observation_mutex_);
    const auto it = observations_.find(keyfrm);
    return it == observations_.end() ? -1 : static_cast<int>(it->second);
}

bool landmark::is_observed_in_keyframe(const std::shared_ptr<keyframe>& keyfrm) const {
    std::lock_guard<std::mutex> lock(observation_mutex_);
    return observations_.count(keyfrm) != 0;
}

// Copying a cv::Mat shares its buffer, hence the clone: the caller gets bytes of its own.
cv::Mat landmark::get_descriptor() const {
    std::lock_guard<std::mutex> lock(observation_mutex_);
    return descriptor_.clone();
}

bool landmark::has_representative_descriptor() const {
    std::lock_guard<std::mutex> lock(observation_mutex_);
    return has_representative_descriptor_;
}

// Picks, among the observers' descriptors, the one with the smallest median Hamming distance to
// the set, so a single outlier view has little influence.
void landmark::compute_descriptor() {
    observations_t observations;
    {
        std::lock_guard<std::mutex> lock(observation_mutex_);
        observations = observations_;
    }
    std::vector<cv::Mat> descriptors;
    descriptors.reserve(observations.size());
    for (const auto& obs : observations) {
        const auto keyfrm = obs.first.lock();
        // Expired observations contribute nothing, like keyframes being erased.
        if (!keyfrm || keyfrm->will_be_erased()) {
            continue;
        }
        descriptors.push_back(keyfrm->frm_keypts_.descs.row(static_cast<int>(obs.second)));
    }
    const std::size_t n = descriptors.size();
    // Every observer is gone or leaving: the current descriptor stays.
    if (n == 0) {
        return;
    }
    std::vector<std::vector<unsigned int>> distances(n, std::vector<unsigned int>(n, 0));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            distances[i][j] = distances[j][i] = match::hamming_distance(descriptors[i], descriptors[j]);
        }
    }
    // Two 32-byte descriptors differ in at most 256 bits. Should no median fall below that, best
    // stays at 0, which is still a valid index.
    unsigned int best_median = 256;
    std::size_t best = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<unsigned int> row = distances[i];
        std::sort(row.begin(), row.end());
        // Takes the lower median, and each row includes its own zero distance. Four descriptors
        // with sorted distances 0, 10, 20, 30 use index 1, so 10. With two, index 0 is that zero
        // for both, and the strict comparison keeps the first.
        const unsigned int median = row[static_cast<std::size_t>(0.5 * static_cast<double>(n - 1))];
        if (median < best_median) {
            best_median = median;
            best = i;
        }
    }
    const cv::Mat& winner = descriptors.at(best);
    std::lock_guard<std::mutex> lock(observation_mutex_);
    // The winner is a view into a keyframe's descriptor matrix; cloning keeps the landmark from
    // sharing that buffer.
    descriptor_ = winner.clone();
    has_representative_descriptor_ = true;
}

bool landmark::has_valid_prediction_parameters() const {
    std::lock_guard<std::mutex> lock(position_mutex_);
    return has_valid_prediction_parameters_;
}

// Averages the unit vectors from the observing cameras to the point, and derives from the
// reference keyframe the distances at which the point should still fall within the scale pyramid.
void landmark::update_mean_normal_and_distance_range() {
    observations_t observations;
    std::shared_ptr<keyframe> ref_keyfrm;
    {
        std::lock_guard<std::mutex> lock(observation_mutex_);
        observations = observations_;
        ref_keyfrm = ref_keyfrm_.lock();
    }
    Eigen::Vector3d pos_w;
    {
        std::lock_guard<std::mutex> lock(position_mutex_);
        pos_w = pos_w_;
    }
    // Nothing is stored in this case, so earlier values and their flag stay as they were.
    if (observations.empty() || !ref_keyfrm) {
        return;
    }
    Eigen::Vector3d mean_normal = Eigen::Vector3d::Zero();
    for (const auto& obs : observations) {
        const auto keyfrm = obs.first.lock();
        if (!keyfrm) {
            continue;
        }
        Eigen::Vector3d normal = pos_w - keyfrm->get_trans_wc();
        // A point exactly at a camera centre has no direction and adds zero. The sum below gets
        // the same test, since opposite directions can cancel out.
        if (normal.squaredNorm() > 0.0) {
            normal.normalize();
        }
        mean_normal += normal;
    }
    if (mean_normal.squaredNorm() > 0.0) {
        mean_normal.normalize();
    }
    const double dist = (pos_w - ref_keyfrm->get_trans_wc()).norm();
    // The reference must be among the observations, or at() throws; so record its observation
    // before calling this.
    const unsigned int idx = observations.at(ref_keyfrm);
    const auto level = static_cast<unsigned int>(ref_keyfrm->frm_keypts_.undist_keypts.at(idx).octave);
    const auto* orb = ref_keyfrm->orb_params_;
    // With scales growing by 1.2 over 8 levels, a keypoint on level 2 seen from distance 5 gives a
    // maximum of 1.44 * 5 = 7.2 and a minimum of 7.2 / 3.583, about 2.01. The maximum corresponds
    // to level 0 and the minimum to the top level.
    const auto max_dist = static_cast<float>(orb->level_scales_.at(level) * dist);
    const float min_dist = max_dist * orb->inv_level_scales_.at(orb->num_levels_ - 1);

    std::lock_guard<std::mutex> lock(position_mutex_);
    max_valid_distance_ = max_dist;
    min_valid_distance_ = min_dist;
    obs_mean_normal_ = mean_normal;
    has_valid_prediction_parameters_ = true;
}

float landmark::get_min_valid_distance() const {
    std::lock_guard<std::mutex> lock(position_mutex_);
    return min_valid_distance_;
}

float landmark::get_max_valid_distance() const {
    std::lock_guard<std::mutex> lock(position_mutex_);
    return max_valid_distance_;
}

// Inverts the relation behind the maximum distance, so update_mean_normal_and_distance_range has
// to run first. With a maximum of 7.2, a distance of 4 and scale factor 1.2, the ratio is 1.8 and
// ln 1.8 / ln 1.2 = 3.22, rounded up to level 4. The distance must be above zero, and
// log_scale_factor a natural logarithm.
unsigned int landmark::predict_scale_level(float cam_to_lm_dist, float num_scale_levels,
                                           float log_scale_factor) const {
    float ratio;
    {
        std::lock_guard<std::mutex> lock(position_mutex_);
        ratio = max_valid_distance_ / cam_to_lm_dist;
    }
    const int level = static_cast<int>(std::ceil(std::log(ratio) / log_scale_factor));
    // Points beyond the maximum distance have a ratio below 1 and may come out negative; they use
    // level 0. Points too close are held at the top level.
    if (level < 0) {
        return 0;
    }
    if (static_cast<float>(level) >= num_scale_levels) {
        return static_cast<unsigned int>(num_scale_levels - 1);
    }
    return static_cast<unsigned int>(level);
}

void landmark::increase_num_visible(int num_visible) {
    std::lock_guard<std::mutex> lock(observation_mutex_);
    n_vis_ += num_visible;
}

void landmark::increase_num_found(int num_found) {
    std::lock_guard<std::mutex> lock(observation_mutex_);
    n_fnd_ += num_found;
}

float landmark::get_found_ratio() const {
    std::lock_guard<std::mutex> lock(observation_mutex_);
    // Converted before dividing, because integer division would turn 30 found of 40 visible into 0
    // instead of 0.75.
    return static_cast<float>(n_fnd_) / static_cast<float>(n_vis_);
}

// Each bind runs only if the one before succeeded, so rc holds the first failure. A landmark whose
// reference keyframe is gone is refused through SQLITE_MISUSE.
bool landmark::bind_sqlite_row(sqlite3* db, sqlite3_stmt* stmt) const {
    const auto ref = get_ref_keyframe();
    const Eigen::Vector3d pos_w = get_pos_in_world();
    int rc = sqlite3_bind_int64(stmt, 1, id_);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(stmt, 2, first_keyfrm_id_);
    // SQLITE_TRANSIENT makes SQLite copy the bytes now; pos_w is a local that is gone by the time
    // the statement runs.
    if (rc == SQLITE_OK) rc = sqlite3_bind_blob(stmt, 3, pos_w.data(), sizeof(double) * 3, SQLITE_TRANSIENT);
    if (rc == SQLITE_OK) rc = ref ? sqlite3_bind_int64(stmt, 4, ref->id_) : SQLITE_MISUSE;
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(stmt, 5, get_num_visible());
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(stmt, 6, get_num_found());
    if (rc != SQLITE_OK) {
        spdlog::error("SQLite error (bind): {}", sqlite3_errmsg(db));
        return false;
    }
    return true;
}

// The offsets shift stored ids: id 12 with offset 1000 becomes 1012. The keyframes must be loaded
// first and keyed by their shifted ids, as an unknown reference throws from at(). Columns count
// from 0 where bind parameters count from 1. Observations are not restored here.
std::shared_ptr<landmark> landmark::from_sqlite_row(
    sqlite3_stmt* stmt, const std::unordered_map<unsigned int, std::shared_ptr<keyframe>>& keyframes,
    unsigned int id_offset, unsigned int keyfrm_id_offset) {
    const auto id = static_cast<unsigned int>(sqlite3_column_int64(stmt, 0)) + id_offset;
    // The length is checked before the copy, which reads exactly three doubles; a NULL column has
    // length 0 and is refused as well.
    if (sqlite3_column_bytes(stmt, 2) != static_cast<int>(sizeof(double) * 3)) {
        spdlog::error("landmark {}: malformed row", id);
        return nullptr;
    }
    Eigen::Vector3d pos_w;
    std::memcpy(pos_w.data(), sqlite3_column_blob(stmt, 2), sizeof(double) * 3);
    const auto& ref = keyframes.at(static_cast<unsigned int>(sqlite3_column_int64(stmt, 3)) + keyfrm_id_offset);
    return std::make_shared<landmark>(id, static_cast<unsigned int>(sqlite3_column_int64(stmt, 1)) + keyfrm_id_offset,
                                      pos_w, ref, static_cast<unsigned int>(sqlite3_column_int64(stmt, 4)),
                                      static_cast<unsigned int>(sqlite3_column_int64(stmt, 5)));
}

unsigned int landmark::get_num_visible() const {
    std::lock_guard<std::mutex> lock(observation_mutex_);
    return n_vis_;
}

unsigned int landmark::get_num_found() const {
    std::lock_guard<std::mutex> lock(observation_mutex_);
    return n_fnd_;
}

// Throws without a reference keyframe, where bind_sqlite_row returns false. The landmark's own id
// is not part of the object, so the caller has to store it alongside.
nlohmann::json landmark::to_json() const {
    const auto ref = get_ref_keyframe();
    if (!ref) {
        throw std::runtime_error("landmark " + std::to_string(id_) + ": reference keyframe no longer exists");
    }
    return {{"1st_keyfrm", first_keyfrm_id_},
            {"pos_w", translation_to_json(get_pos_in_world())},
            {"ref_keyfrm", ref->id_},
            {"n_vis", get_num_visible()},
            {"n_fnd", get_num_found()}};
}

void landmark::prepare_for_erasing(map_database* map_db) {
    observations_t observations;
    {
        // Observations are taken out under the lock, but keyframes are called after it is
        // released. A keyframe has its own landmark mutex, and for_each_landmark runs callbacks
        // under it, so holding both here could lock them in the opposite order and deadlock.
        std::lock_guard<std::mutex> lock(observation_mutex_);
        observations = observations_;
        observations_.clear();
        will_be_erased_ = true;
    }
    for (const auto& obs : observations) {
        if (const auto keyfrm = obs.first.lock()) {
            keyfrm->erase_landmark_with_index(obs.second);
        }
    }
    map_db->erase_landmark(id_);
}

// Hands this landmark's observations and counters over to lm. The caller must hold its own
// shared_ptr to this landmark, because erasing removes it from keyframes and the map while its
// members are still read afterwards.
void landmark::replace(std::shared_ptr<landmark> lm, map_database* map_db) {
    if (lm->id_ == id_) {
        return;
    }
    observations_t observations;
    {
        std::lock_guard<std::mutex> lock(observation_mutex_);
        // Copied first, since prepare_for_erasing empties the observations. Erasing also has to
        // precede the hand-over: lm takes the same slot indices, and a later erase would remove lm
        // from them.
        observations = observations_;
    }
    prepare_for_erasing(map_db);
    unsigned int num_observable;
    unsigned int num_observed;
    {
        std::lock_guard<std::mutex> lock(observation_mutex_);
        num_observable = n_vis_;
        num_observed = n_fnd_;
    }
    for (const auto& obs : observations) {
        const auto keyfrm = obs.first.lock();
        if (!keyfrm) {
            continue;
        }
        // A keyframe that already observes lm keeps that one link; adding another would put lm in
        // two slots and count its weight twice.
        if (!lm->is_observed_in_keyframe(keyfrm)) {
            keyfrm->add_landmark(lm, obs.second);
            lm->add_observation(keyfrm, obs.second);
        }
    }
    // Counters are summed, so the found ratio covers both histories: 30 of 40 here and 10 of 20 in
    // lm become 40 of 60.
    lm->increase_num_found(static_cast<int>(num_observed));
    lm->increase_num_visible(static_cast<int>(num_observable));
}

} // namespace data
} // namespace vslam
