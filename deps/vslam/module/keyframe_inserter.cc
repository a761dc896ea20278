/*
 * Decides whether a tracked frame is worth a keyframe and, if so, builds one and passes it to the
 * mapping module. The decision compares the frame with the reference keyframe and the last
 * inserted one and changes nothing. Insertion fills the keyframe with observations, markers and,
 * for cameras with depth, new landmarks before it is queued. Without a mapping module the pause
 * and queue checks are skipped and the keyframe is built but not queued.
 */
#include "vslam/module/keyframe_inserter.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "vslam/camera/base.h"
#include "vslam/data/frame.h"
#include "vslam/data/keyframe.h"
#include "vslam/data/landmark.h"
#include "vslam/data/map_database.h"
#include "vslam/module/mapping_module.h"
#include "vslam/module/marker_registration.h"
#include "vslam/util/yaml.h"

namespace vslam {
namespace module {

namespace {

// Inclusive: a frame with 15 tracked landmarks can still become a keyframe, one with 14 cannot.
constexpr unsigned int min_num_tracked_lms = 15;
// Up to this many keyframes the minimum interval is ignored, so a young map can grow quickly.
constexpr unsigned int few_keyframes = 5;
// Depth-sorted keypoints up to this position always become landmarks.
constexpr std::size_t num_always_used_depths = 100;

} // namespace

keyframe_inserter::keyframe_inserter(const YAML::Node& yaml_node)
    : max_interval_(util::read_or<double>(yaml_node, "max_interval", 1.0)),
      min_interval_(util::read_or<double>(yaml_node, "min_interval", 0.1)),
      max_distance_(util::read_or<double>(yaml_node, "max_distance", -1.0)),
      lms_ratio_thr_almost_all_lms_are_tracked_(
          util::read_or<double>(yaml_node, "lms_ratio_thr_almost_all_lms_are_tracked", 0.9)),
      lms_ratio_thr_view_changed_(util::read_or<double>(yaml_node, "lms_ratio_thr_view_changed", 0.5)),
      enough_lms_thr_(util::read_or<unsigned int>(yaml_node, "enough_lms_thr", 100)) {}

// Needs a valid ref_keyfrm. At least one reason to insert must hold and no objection may stand
// against it.
bool keyframe_inserter::new_keyframe_is_needed(data::map_database* map_db, const data::frame& curr_frm,
                                               unsigned int num_tracked_lms, unsigned int num_reliable_lms,
                                               const std::shared_ptr<data::keyframe>& ref_keyfrm,
                                               unsigned int min_num_obs_thr) const {
    // A pause that is only requested counts as well, so no new work is queued while the mapper is
    // coming to a halt.
    if (mapper_ && (mapper_->is_paused() || mapper_->pause_is_pending())) {
        return false;
    }
    const auto last = map_db->get_last_inserted_keyframe();
    const double ref_reliable = static_cast<double>(ref_keyfrm->get_num_tracked_landmarks(min_num_obs_thr));
    const bool queue_is_full = mapper_ && mapper_->keyframe_queue_is_full();
    const bool enough_keyframes = map_db->get_num_keyframes() > few_keyframes;

    const double t = curr_frm.timestamp_;
    // An interval or distance of zero or less switches its test off. Without a last keyframe
    // neither upper limit triggers and the minimum interval counts as elapsed.
    const bool max_interval_elapsed = max_interval_ > 0.0 && last && t >= last->ts_ + max_interval_;
    const bool min_interval_elapsed = !(min_interval_ > 0.0 && last && t < last->ts_ + min_interval_);
    const bool max_distance_traveled =
        max_distance_ > 0.0 && last && (curr_frm.get_trans_wc() - last->get_trans_wc()).norm() > max_distance_;
    const double reliable = static_cast<double>(num_reliable_lms);
    // With 200 reliable landmarks in the reference and ratios of 0.5 and 0.9, fewer than 100 mean
    // a changed view and more than 180 block insertion. In between, only elapsed time, distance or
    // the absolute landmark minimum can ask for a keyframe.
    const bool view_changed = reliable < ref_reliable * lms_ratio_thr_view_changed_;
    const bool not_enough_lms = num_reliable_lms < enough_lms_thr_;
    const bool almost_all_lms_are_tracked = reliable > ref_reliable * lms_ratio_thr_almost_all_lms_are_tracked_;

    return (max_interval_elapsed || max_distance_traveled || view_changed || not_enough_lms) &&
           (!enough_keyframes || min_interval_elapsed) && num_tracked_lms >= min_num_tracked_lms &&
           !almost_all_lms_are_tracked && !queue_is_full;
}

std::shared_ptr<data::keyframe> keyframe_inserter::insert_new_keyframe(data::map_database* map_db,
                                                                       data::frame& curr_frm) {
    const auto keyfrm = data::keyframe::create_from_frame(map_db->keyframe_next_id_++, curr_frm);
    keyfrm->add_observations_to_landmarks();
    register_keyframe_markers(map_db, keyfrm);
    if (keyfrm->camera_->setup_type_ != camera::setup_type_t::Monocular) {
        add_depth_landmarks(map_db, curr_frm, keyfrm);
    }
    // Queued last, because the mapping module may take the keyframe from here on and should find
    // its landmarks and markers in place.
    queue_keyframe(keyfrm);
    return keyfrm;
}

void keyframe_inserter::add_depth_landmarks(data::map_database* map_db, data::frame& curr_frm,
                                            const std::shared_ptr<data::keyframe>& keyfrm) const {
    std::vector<std::pair<float, unsigned int>> depth_idx_pairs;
    const auto& depths = curr_frm.keypts_.depths;
    for (unsigned int idx = 0; idx < depths.size(); ++idx) {
        if (depths[idx] > 0.0f) {
            depth_idx_pairs.emplace_back(depths[idx], idx);
        }
    }
    // Nearest first, ties by keypoint index. The early exit below depends on this order.
    std::sort(depth_idx_pairs.begin(), depth_idx_pairs.end());
    for (std::size_t pos = 0; pos < depth_idx_pairs.size(); ++pos) {
        const float depth = depth_idx_pairs[pos].first;
        const unsigned int idx = depth_idx_pairs[pos].second;
        // Beyond the always used positions the first depth over the threshold ends the loop, as
        // all later ones are at least as deep. With a threshold of 4.0, a depth of 6.0 is used at
        // position 60 but stops the loop at position 101.
        if (pos > num_always_used_depths && static_cast<double>(depth) > keyfrm->camera_->depth_threshold_) {
            break;
        }
        // Tracked keypoints keep their landmark, yet they still count towards the position.
        if (curr_frm.get_landmark(idx)) {
            continue;
        }
        const auto lm = std::make_shared<data::landmark>(map_db->landmark_next_id_++, curr_frm.triangulate_keypoint(idx),
                                                         keyfrm);
        lm->connect_to_keyframe(keyfrm, idx);
        curr_frm.add_landmark(lm, idx);
        lm->compute_descriptor();
        lm->update_mean_normal_and_distance_range();
        map_db->add_landmark(lm);
    }
}

void keyframe_inserter::queue_keyframe(const std::shared_ptr<data::keyframe>& keyfrm) {
    if (mapper_) {
        mapper_->enqueue_keyframe(keyfrm);
    }
}

} // namespace module
} // namespace vslam
