#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include <Eigen/Core>
#include <opencv2/core/mat.hpp>
#include <yaml-cpp/yaml.h>

#include "vslam/data/frame.h"
#include "vslam/module/f2f_tracker.h"
#include "vslam/module/frame_tracker.h"
#include "vslam/module/initializer.h"
#include "vslam/module/keyframe_inserter.h"
#include "vslam/module/mapping_peers.h"
#include "vslam/module/relocalizer.h"
#include "vslam/optimize/pose_optimizer.h"

namespace wordtree {
class Vocabulary;
}

namespace vslam {
class mapping_module;
namespace camera {
class base;
}
namespace data {
class bow_database;
class landmark;
class map_database;
} // namespace data

enum class tracker_state { initializing = 0, tracking = 1, lost = 2 };

// Turns every fed frame into a camera pose against the shared map: initialisation, tracking by
// motion model or matching with the reference keyframe, local map tracking, relocalisation and
// keyframe insertion; and the frame-to-frame rotation of every frame.
class tracking_module : public module::keyframe_insertion_control {
public:
    tracking_module(const YAML::Node& yaml_node, camera::base* camera, data::map_database* map_db,
                    wordtree::Vocabulary* bow_vocab, data::bow_database* bow_db);
    ~tracking_module() override;

    void set_mapping_module(mapping_module* mapper);
    void set_global_optimization_module(module::reset_request_target* global_optimizer);

    // The camera-to-world pose of the frame, or empty when it was not tracked.
    std::shared_ptr<Eigen::Matrix4d> feed_frame(data::frame curr_frm, const cv::Mat& image,
                                                const std::vector<cv::KeyPoint>& keypts);

    Eigen::Matrix3d get_f2f_rotation() const { return f2f_rotation_; }
    const module::f2f_quality& get_f2f_quality() const { return f2f_tracker_.get_quality(); }
    Eigen::Matrix3d get_f2f_rotation_across_hold() const { return f2f_tracker_.get_rotation_across_hold(); }
    const module::f2f_quality& get_f2f_quality_across_hold() const { return f2f_tracker_.get_quality_across_hold(); }
    // While held, the frames fed are pictures the caller knows to be concealed in part (drawn
    // from lost references): each is measured frame to frame and nothing else, and the first
    // frame after the hold is measured from the last one before it as well (see
    // f2f_tracker::hold_reference). The map takes none of them: the initialiser neither keeps one
    // as its reference nor builds a map with one (two motions in one picture pass for parallax),
    // no pose is tracked for them, and the frame the next one is tracked from stays the last one
    // before the hold.
    void hold_f2f_reference(bool hold) {
        f2f_tracker_.hold_reference(hold);
        concealed_frames_ = hold;
    }
    // While set, the frames fed are pictures the caller knows to be concealed in a part it has
    // masked out of their features: what is left moves one way, so each is tracked as ever, but
    // the map takes none of them (no keyframe is made of one, and while the map is not yet built
    // the initialiser does not see them: they are measured frame to frame only).
    void keep_frames_out_of_map(bool keep) { frames_out_of_map_ = keep; }
    Eigen::Matrix3d get_fixed_rotation() const { return fixed_rotation_; }
    tracker_state state() const { return tracking_state_; }
    // Before the first frame of a loaded map: relocalise rather than initialise.
    void set_lost() { tracking_state_ = tracker_state::lost; }
    const data::frame& current_frame() const { return curr_frm_; }

    void reset();

    void replace_landmarks_in_last_frame(const module::landmark_map& replaced) override;
    void stop_keyframe_insertion() override;
    void start_keyframe_insertion() override;

private:
    bool track_frame(bool relocalization_is_needed);
    void update_last_frame();
    void update_local_map();
    bool track_local_map(unsigned int min_num_obs_thr, unsigned int& num_tracked_lms, unsigned int& num_reliable_lms);
    void search_local_landmarks();
    void update_motion_model();
    // Makes the current frame, and its pose relative to its reference keyframe, the ones the next
    // frame is tracked from; the map lock and the last frame's lock are held.
    void hand_on_current_frame();

    camera::base* const camera_;
    const bool enable_auto_relocalization_;
    const unsigned int max_num_local_keyfrms_;
    tracker_state tracking_state_ = tracker_state::initializing;
    data::frame curr_frm_;
    mapping_module* mapper_ = nullptr;
    module::reset_request_target* global_optimizer_ = nullptr;
    data::map_database* const map_db_;
    wordtree::Vocabulary* const bow_vocab_;
    data::bow_database* const bow_db_;
    module::initializer initializer_;
    module::frame_tracker frame_tracker_;
    module::relocalizer relocalizer_;
    const optimize::pose_optimizer pose_optimizer_;
    module::keyframe_inserter keyfrm_inserter_;
    module::f2f_tracker f2f_tracker_;
    bool use_f2f_ = true;
    bool concealed_frames_ = false;
    bool frames_out_of_map_ = false;
    const Eigen::Matrix3d fixed_rotation_ = Eigen::Matrix3d::Identity();
    Eigen::Matrix3d f2f_rotation_ = Eigen::Matrix3d::Identity();
    std::vector<std::shared_ptr<data::landmark>> local_landmarks_;

    data::frame last_frm_;
    mutable std::mutex mtx_last_frm_;
    unsigned int last_reloc_frm_id_ = 0;
    double last_reloc_frm_timestamp_ = 0.0;
    Eigen::Matrix4d velocity_ = Eigen::Matrix4d::Identity();
    bool velocity_is_valid_ = false;
    Eigen::Matrix4d last_cam_pose_from_ref_keyfrm_ = Eigen::Matrix4d::Identity();

    std::mutex mtx_stop_keyframe_insertion_;
    bool is_stopped_keyframe_insertion_ = false;
};

} // namespace vslam
