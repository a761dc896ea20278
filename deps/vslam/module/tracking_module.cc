/*
 * Takes each camera frame to a pose: depending on the tracker state the frame helps build the
 * first map, is tracked against the existing one, or is relocalised in it, and its frame-to-frame
 * rotation is measured too. Tracking gets a first pose from the last frame or the reference
 * keyframe, refines it against the local landmarks, and only then considers a new keyframe. A
 * frame that went through this becomes the last frame, stored with its pose relative to its
 * reference keyframe, so that later corrections of that keyframe carry over. The map lock, the
 * last-frame lock and the insertion lock are taken in that order.
 */
#include "vslam/module/tracking_module.h"

#include <unordered_map>
#include <unordered_set>

#include <opencv2/core/utility.hpp>
#include <spdlog/spdlog.h>

#include "vslam/camera/base.h"
#include "vslam/data/bow_database.h"
#include "vslam/data/graph_node.h"
#include "vslam/data/keyframe.h"
#include "vslam/data/landmark.h"
#include "vslam/data/map_database.h"
#include "vslam/match/projection.h"
#include "vslam/module/local_map_builder.h"
#include "vslam/module/mapping_module.h"
#include "vslam/util/yaml.h"

namespace vslam {

namespace {

// Counted from the initial frame's timestamp: within this time the frame-to-frame tracker stays in
// use, and losing track throws the map away.
constexpr double fragile_initialization_sec = 5.0;
// Counted from the last relocalised frame: within this time no keyframe is inserted and local map
// tracking asks for more matches.
constexpr double after_relocalization_sec = 1.0;

} // namespace

// Settings absent from the "Tracking" section fall back to true and 60. The initializer must be
// declared before the frame tracker in the class, because members are built in declaration order
// and the frame tracker's seed setting is read from the initializer.
tracking_module::tracking_module(const YAML::Node& yaml_node, camera::base* camera, data::map_database* map_db,
                                 wordtree::Vocabulary* bow_vocab, data::bow_database* bow_db)
    : camera_(camera),
      enable_auto_relocalization_(
          util::read_or<bool>(util::section_or_empty(yaml_node, "Tracking"), "enable_auto_relocalization", true)),
      max_num_local_keyfrms_(
          util::read_or<unsigned int>(util::section_or_empty(yaml_node, "Tracking"), "max_num_local_keyfrms", 60)),
      map_db_(map_db),
      bow_vocab_(bow_vocab),
      bow_db_(bow_db),
      initializer_(map_db, bow_db, util::section_or_empty(yaml_node, "Initializer")),
      frame_tracker_(camera, 10, initializer_.get_use_fixed_seed()),
      relocalizer_(util::section_or_empty(yaml_node, "Relocalizer")),
      pose_optimizer_(4, 10),
      keyfrm_inserter_(util::section_or_empty(yaml_node, "KeyframeInserter")),
      f2f_tracker_(util::section_or_empty(yaml_node, "F2FTracker")) {
    spdlog::debug("CONSTRUCT: tracking_module");
}

tracking_module::~tracking_module() {
    spdlog::debug("DESTRUCT: tracking_module");
}

// The keyframe inserter gets the same pointer, so both have to be set together. Without a mapper,
// tracking still runs: no initial keyframes are queued and mapping counts as not paused.
void tracking_module::set_mapping_module(mapping_module* mapper) {
    mapper_ = mapper;
    keyfrm_inserter_.set_mapping_module(mapper);
}

void tracking_module::set_global_optimization_module(module::reset_request_target* global_optimizer) {
    global_optimizer_ = global_optimizer;
}

std::shared_ptr<Eigen::Matrix4d> tracking_module::feed_frame(data::frame curr_frm, const cv::Mat& image,
                                                             const std::vector<cv::KeyPoint>& keypts) {
    curr_frm_ = std::move(curr_frm);
    // Returning here skips the hand-on, so the last frame, the tracker state and the motion model
    // stay as they were, although the current frame has been replaced.
    if (concealed_frames_ || (frames_out_of_map_ && tracking_state_ == tracker_state::initializing)) {
        f2f_tracker_.track(curr_frm_, image, keypts, true);
        f2f_rotation_ = f2f_tracker_.get_rotation();
        return nullptr;
    }
    // Kept because the state may change below: a frame that has just initialised or relocalised
    // the map succeeds without having started in the tracking state.
    const tracker_state state_before = tracking_state_;
    bool succeeded = false;
    if (tracking_state_ == tracker_state::initializing) {
        std::lock_guard<std::mutex> map_lock(data::map_database::global_mutex);
        std::lock_guard<std::mutex> last_frm_lock(mtx_last_frm_);
        std::lock_guard<std::mutex> insertion_lock(mtx_stop_keyframe_insertion_);
        initializer_.initialize(camera_->setup_type_, bow_vocab_, curr_frm_);
        if (initializer_.get_state() == module::initializer_state::wrong) {
            reset();
        }
        else if (initializer_.get_state() == module::initializer_state::succeeded) {
            // On success the initializer must have set the frame's reference keyframe, which is
            // dereferenced here to reach the keyframes the mapper starts from.
            for (const auto& keyfrm : curr_frm_.ref_keyfrm_->graph_->get_spanning_tree_keyframes()) {
                if (mapper_) {
                    mapper_->enqueue_keyframe(keyfrm);
                }
            }
            succeeded = true;
        }
        hand_on_current_frame();
    }
    else {
        succeeded = track_frame(tracking_state_ == tracker_state::lost);
    }

    const bool mapping_is_paused = mapper_ && mapper_->is_paused();
    const double since_init = curr_frm_.timestamp_ - initializer_.get_initial_frame_timestamp();
    // The frame-to-frame result can be dispensed with only for a frame that began and ended in
    // tracking, with mapping running and more than 5 s since initialisation. With an initial frame
    // at 100.0 s, a frame at 105.0 still has it on, and one at 105.5 turns it off.
    use_f2f_ = !(state_before == tracker_state::tracking && succeeded && !mapping_is_paused &&
                 since_init > fragile_initialization_sec);
    f2f_tracker_.track(curr_frm_, image, keypts, use_f2f_);
    f2f_rotation_ = f2f_tracker_.get_rotation();

    // Success leads to tracking from any state, while failure changes only the tracking state, to
    // lost. A failed frame during initialisation or while already lost leaves the state alone.
    if (succeeded) {
        tracking_state_ = tracker_state::tracking;
    }
    else if (tracking_state_ == tracker_state::tracking) {
        tracking_state_ = tracker_state::lost;
        spdlog::info("tracking lost: frame {}", curr_frm_.id_);
        // A map lost this early is rebuilt from nothing rather than relocalised in. While mapping
        // is paused the map is kept and the tracker just stays lost.
        if (!mapping_is_paused && since_init < fragile_initialization_sec) {
            spdlog::info("tracking lost within {} sec after initialization", 5);
            reset();
            return nullptr;
        }
    }

    std::shared_ptr<Eigen::Matrix4d> pose_wc;
    if (curr_frm_.pose_is_valid_) {
        pose_wc = std::make_shared<Eigen::Matrix4d>(curr_frm_.get_pose_wc());
    }
    return pose_wc;
}

// Works in two stages, a first pose and then the local map, and both must succeed. All three locks
// are held to the end, so neither the map nor the last frame changes under a frame being tracked
// by way of those locks.
bool tracking_module::track_frame(const bool relocalization_is_needed) {
    std::lock_guard<std::mutex> map_lock(data::map_database::global_mutex);
    std::lock_guard<std::mutex> last_frm_lock(mtx_last_frm_);
    std::lock_guard<std::mutex> insertion_lock(mtx_stop_keyframe_insertion_);

    // Must come before the last frame is used below, since its reference keyframe may have been
    // moved since it was tracked.
    update_last_frame();
    curr_frm_.ref_keyfrm_ = last_frm_.ref_keyfrm_;

    bool succeeded = false;
    if (relocalization_is_needed) {
        // With automatic relocalisation off, a lost tracker fails on every frame until it is
        // reset.
        if (enable_auto_relocalization_) {
            if (!curr_frm_.has_bow()) {
                curr_frm_.compute_bow(bow_vocab_);
            }
            succeeded = relocalizer_.relocalize(bow_db_, curr_frm_);
            if (succeeded) {
                last_reloc_frm_id_ = curr_frm_.id_;
                last_reloc_frm_timestamp_ = curr_frm_.timestamp_;
            }
        }
    }
    else if (curr_frm_.ref_keyfrm_) {
        // The motion model is left out right after a relocalisation: if frame 50 relocalised,
        // frames 51 and 52 go straight to matching and 53 is the first to use the velocity again.
        if (velocity_is_valid_ && last_reloc_frm_id_ + 2 < curr_frm_.id_) {
            succeeded = frame_tracker_.motion_based_track(curr_frm_, last_frm_, velocity_);
        }
        // The fallbacks run in turn, each only if the one before failed, and the bag of words is
        // computed only when this stage is reached.
        if (!succeeded) {
            if (!curr_frm_.has_bow()) {
                curr_frm_.compute_bow(bow_vocab_);
            }
            succeeded = frame_tracker_.bow_match_based_track(curr_frm_, last_frm_, curr_frm_.ref_keyfrm_);
        }
        if (!succeeded) {
            succeeded = frame_tracker_.robust_match_based_track(curr_frm_, last_frm_, curr_frm_.ref_keyfrm_);
        }
    }

    // A landmark counts as reliable from 3 observations on, or from 2 while the map has fewer than
    // three keyframes.
    const unsigned int min_num_obs_thr = map_db_->get_num_keyframes() >= 3 ? 3 : 2;
    unsigned int num_tracked_lms = 0;
    unsigned int num_reliable_lms = 0;
    if (succeeded) {
        update_local_map();
        succeeded = track_local_map(min_num_obs_thr, num_tracked_lms, num_reliable_lms);
    }
    if (succeeded) {
        // Needs the last frame to be still the previous one, so it has to run before
        // hand_on_current_frame().
        update_motion_model();
        // The cheap vetoes come first, so the inserter is asked only if none applies. After a
        // relocalisation at 20.0 s, a frame at 20.6 is refused and one at 21.0 may become a
        // keyframe.
        if (!is_stopped_keyframe_insertion_ && !frames_out_of_map_ &&
            !(curr_frm_.timestamp_ < last_reloc_frm_timestamp_ + after_relocalization_sec) && curr_frm_.ref_keyfrm_ &&
            keyfrm_inserter_.new_keyframe_is_needed(map_db_, curr_frm_, num_tracked_lms, num_reliable_lms,
                                                    curr_frm_.ref_keyfrm_, min_num_obs_thr)) {
            // The inserter may return null, and the old reference then stays. A new keyframe
            // becomes the reference before the hand-on, which stores the pose relative to it.
            if (const auto keyfrm = keyfrm_inserter_.insert_new_keyframe(map_db_, curr_frm_)) {
                curr_frm_.ref_keyfrm_ = keyfrm;
            }
        }
    }
    map_db_->update_frame_statistics(curr_frm_, !succeeded);
    hand_on_current_frame();
    return succeeded;
}

void tracking_module::hand_on_current_frame() {
    // Done under the map lock, before the mapping thread can take a keyframe just handed to it:
    // its adjustment of that keyframe's pose and its landmark replacements in the last frame then
    // reach the next frame the same way, however far the mapping thread got meanwhile.
    if (curr_frm_.pose_is_valid_ && curr_frm_.ref_keyfrm_) {
        // Transform from the reference keyframe's camera to this one. Without a valid pose or a
        // reference, the previous value is kept.
        last_cam_pose_from_ref_keyfrm_ = curr_frm_.get_pose_cw() * curr_frm_.ref_keyfrm_->get_pose_wc();
    }
    last_frm_ = curr_frm_;
}

void tracking_module::update_last_frame() {
    if (last_frm_.ref_keyfrm_) {
        // Gives back the tracked pose if the keyframe has not moved. If it was adjusted meanwhile,
        // the last frame moves rigidly with it.
        last_frm_.set_pose_cw(last_cam_pose_from_ref_keyfrm_ * last_frm_.ref_keyfrm_->get_pose_cw());
    }
}

void tracking_module::update_local_map() {
    // Landmarks about to be erased are dropped first, so that the builder does not gather the
    // local map from them.
    for (unsigned int idx = 0; idx < curr_frm_.keypts_.n_keypts; ++idx) {
        const auto lm = curr_frm_.get_landmark(idx);
        if (lm && lm->will_be_erased()) {
            curr_frm_.erase_landmark_with_index(idx);
        }
    }
    module::local_map_builder builder(curr_frm_, max_num_local_keyfrms_);
    // On failure the local landmarks and the reference keyframe of earlier frames remain in use.
    if (!builder.build()) {
        return;
    }
    local_landmarks_ = builder.get_local_landmarks();
    if (const auto nearest = builder.get_nearest_covisibility()) {
        curr_frm_.ref_keyfrm_ = nearest;
    }
    map_db_->set_local_landmarks(local_landmarks_);
}

// The order matters: projection adds matches, the optimiser refines the pose on them and flags
// outliers, and only the matches left after removing those are counted.
bool tracking_module::track_local_map(const unsigned int min_num_obs_thr, unsigned int& num_tracked_lms,
                                      unsigned int& num_reliable_lms) {
    search_local_landmarks();
    graphopt::SE3Quat pose;
    std::vector<bool> outlier_flags;
    pose_optimizer_.optimize(curr_frm_, pose, outlier_flags);
    curr_frm_.set_pose_cw(pose);
    for (unsigned int idx = 0; idx < outlier_flags.size(); ++idx) {
        if (outlier_flags[idx]) {
            curr_frm_.erase_landmark_with_index(idx);
        }
    }
    num_tracked_lms = 0;
    num_reliable_lms = 0;
    for (const auto& lm : curr_frm_.get_landmarks()) {
        if (!lm || lm->will_be_erased()) {
            continue;
        }
        ++num_tracked_lms;
        if (min_num_obs_thr > 0 && lm->num_observations() >= min_num_obs_thr) {
            ++num_reliable_lms;
        }
        // Raised only for matches that survived the optimiser, whereas the visible count goes up
        // for every landmark expected in view.
        lm->increase_num_found();
    }
    const bool just_relocalized = curr_frm_.timestamp_ < last_reloc_frm_timestamp_ + after_relocalization_sec;
    // A relocalised frame is already held to the higher limit, as its timestamp is stored before
    // this runs: 30 matches pass in normal tracking but fail within a second of relocalising.
    const unsigned int min_num_tracked = just_relocalized ? 40 : 20;
    if (num_tracked_lms < min_num_tracked) {
        spdlog::debug("local map tracking failed: {} matches < {}", num_tracked_lms, min_num_tracked);
        return false;
    }
    return true;
}

void tracking_module::search_local_landmarks() {
    // Landmarks the frame already holds are counted as visible here and skipped below, so they are
    // neither projected again nor counted twice.
    std::unordered_set<unsigned int> held_ids;
    for (const auto& lm : curr_frm_.get_landmarks()) {
        if (lm && !lm->will_be_erased()) {
            held_ids.insert(lm->id_);
            lm->increase_num_visible();
        }
    }
    // Whether each local landmark can be seen is decided for all of them at once; the tables and
    // the visibility counts are then filled in landmark order.
    struct visibility {
        bool observable = false;
        Eigen::Vector2d reproj;
        float x_right = 0.0f;
        unsigned int pred_scale_level = 0;
    };
    // One slot per landmark lets the parallel loop write without a lock. Skipped landmarks keep
    // observable at false.
    std::vector<visibility> seen(local_landmarks_.size());
    cv::parallel_for_(cv::Range(0, static_cast<int>(local_landmarks_.size())), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) {
            const auto& lm = local_landmarks_[static_cast<std::size_t>(i)];
            if (held_ids.count(lm->id_) || lm->will_be_erased()) {
                continue;
            }
            auto& v = seen[static_cast<std::size_t>(i)];
            v.observable = curr_frm_.is_observable(lm, 0.5f, v.reproj, v.x_right, v.pred_scale_level);
        }
    });
    std::unordered_map<unsigned int, Eigen::Vector2d> lm_to_reproj;
    std::unordered_map<unsigned int, float> lm_to_x_right;
    std::unordered_map<unsigned int, int> lm_to_scale;
    for (std::size_t i = 0; i < local_landmarks_.size(); ++i) {
        if (!seen[i].observable) {
            continue;
        }
        const auto& lm = local_landmarks_[i];
        lm_to_reproj[lm->id_] = seen[i].reproj;
        lm_to_x_right[lm->id_] = seen[i].x_right;
        lm_to_scale[lm->id_] = static_cast<int>(seen[i].pred_scale_level);
        lm->increase_num_visible();
    }
    if (lm_to_reproj.empty()) {
        return;
    }
    float margin = 5.0f;
    // The window is widest for the relocalised frame and the one after it: if frame 50
    // relocalised, frames 50 and 51 search with 20, and 52 is back to 10 for RGBD or 5 otherwise.
    if (curr_frm_.id_ < last_reloc_frm_id_ + 2) {
        margin = 20.0f;
    }
    else if (camera_->setup_type_ == camera::setup_type_t::RGBD) {
        margin = 10.0f;
    }
    const match::projection matcher(0.8f, true);
    matcher.match_frame_and_landmarks(curr_frm_, local_landmarks_, lm_to_reproj, lm_to_x_right, lm_to_scale, margin);
}

void tracking_module::update_motion_model() {
    if (last_frm_.pose_is_valid_) {
        // Motion from the last camera to the current one, which motion_based_track() gets for the
        // next frame.
        velocity_ = curr_frm_.get_pose_cw() * last_frm_.get_pose_wc();
        velocity_is_valid_ = true;
    }
    else {
        velocity_is_valid_ = false;
        velocity_.setIdentity();
    }
}

void tracking_module::reset() {
    spdlog::info("resetting system");
    initializer_.reset();
    keyfrm_inserter_.reset();
    std::shared_future<void> mapping_reset;
    std::shared_future<void> global_reset;
    // Both resets are requested before either is waited for, so they can proceed side by side. A
    // module that is not set leaves its future invalid, and it is skipped.
    if (mapper_) {
        mapping_reset = mapper_->async_reset();
    }
    if (global_optimizer_) {
        global_reset = global_optimizer_->async_reset();
    }
    if (mapping_reset.valid()) {
        mapping_reset.get();
    }
    if (global_reset.valid()) {
        global_reset.get();
    }
    // The databases are cleared only after both modules have reported their reset done, as they
    // work on the same map.
    bow_db_->clear();
    map_db_->clear();
    data::frame::next_id_ = 0;
    last_reloc_frm_id_ = 0;
    last_reloc_frm_timestamp_ = 0.0;
    tracking_state_ = tracker_state::initializing;
}

// Takes only the last-frame lock, so it waits while a frame is being tracked and the next frame
// then starts from the replaced landmarks.
void tracking_module::replace_landmarks_in_last_frame(const module::landmark_map& replaced) {
    std::lock_guard<std::mutex> lock(mtx_last_frm_);
    for (unsigned int idx = 0; idx < last_frm_.keypts_.n_keypts; ++idx) {
        const auto lm = last_frm_.get_landmark(idx);
        if (!lm) {
            continue;
        }
        const auto it = replaced.find(lm);
        if (it == replaced.end()) {
            continue;
        }
        // Keeps a landmark on one keypoint at a time. If keypoint 4 holds A, keypoint 9 holds B
        // and A is replaced by B, then B is removed from 9 and added at 4.
        if (last_frm_.has_landmark(it->second)) {
            last_frm_.erase_landmark(it->second);
        }
        last_frm_.add_landmark(it->second, idx);
    }
}

// Frame tracking holds this mutex throughout, so the call returns only after a frame in progress
// is done, and no later frame inserts a keyframe until insertion is started again.
void tracking_module::stop_keyframe_insertion() {
    std::lock_guard<std::mutex> lock(mtx_stop_keyframe_insertion_);
    is_stopped_keyframe_insertion_ = true;
}

void tracking_module::start_keyframe_insertion() {
    std::lock_guard<std::mutex> lock(mtx_stop_keyframe_insertion_);
    is_stopped_keyframe_insertion_ = false;
}

} // namespace vslam
