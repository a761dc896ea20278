/*
 * Declares the state machine that turns the first usable frames into a map. The owner feeds frames
 * to initialize() and reads get_state() to tell waiting from a rejected map. The members below the
 * settings hold the monocular attempt between two calls.
 */
#pragma once

#include <memory>
#include <vector>

#include <opencv2/core/types.hpp>
#include <yaml-cpp/yaml.h>

#include "vslam/camera/base.h"
#include "vslam/data/frame.h"

namespace wordtree {
class Vocabulary;
}

namespace vslam {
namespace data {
class bow_database;
class keyframe;
class map_database;
} // namespace data
namespace initialize {
class base;
}
namespace module {

// wrong is entered when the median depth of a monocular map is unusable. not_ready comes back
// through reset(), which the class also calls itself when matches run short.
enum class initializer_state { not_ready = 0, initializing = 1, wrong = 2, succeeded = 3 };

// Builds the first map: from two monocular frames through a two-view initialiser, or from the
// depths of one stereo or RGBD frame.
class initializer {
public:
    initializer(data::map_database* map_db, data::bow_database* bow_db, const YAML::Node& yaml_node);
    // Defined in the source file because destroying initializer_ needs the complete type of
    // initialize::base, which is only declared here.
    ~initializer();

    // True when a map was created with this frame.
    bool initialize(camera::setup_type_t setup_type, const wordtree::Vocabulary* bow_vocab, data::frame& curr_frm);
    void reset();

    initializer_state get_state() const { return state_; }
    // Zero until initialize() has returned true, and again after reset().
    unsigned int get_initial_frame_id() const { return init_frm_id_; }
    double get_initial_frame_timestamp() const { return init_frm_stamp_; }
    bool get_use_fixed_seed() const { return use_fixed_seed_; }

private:
    void create_initializer(const data::frame& curr_frm);
    bool try_initialize_for_monocular(data::frame& curr_frm);
    bool create_map_for_monocular(const wordtree::Vocabulary* bow_vocab, data::frame& curr_frm);
    bool create_map_for_stereo(const wordtree::Vocabulary* bow_vocab, data::frame& curr_frm);
    void scale_map(const std::shared_ptr<data::keyframe>& init_keyfrm, const std::shared_ptr<data::keyframe>& curr_keyfrm,
                   double scale);

    data::map_database* const map_db_;
    data::bow_database* const bow_db_;
    initializer_state state_ = initializer_state::not_ready;
    unsigned int init_frm_id_ = 0;
    double init_frm_stamp_ = 0.0;

    const unsigned int num_ransac_iterations_;
    const unsigned int min_num_valid_pts_;
    const unsigned int min_num_triangulated_pts_;
    const float parallax_deg_threshold_;
    const float reprojection_error_threshold_;
    const unsigned int num_ba_iterations_;
    const float scaling_factor_;
    const bool use_fixed_seed_;

    // Exists only while a monocular attempt is under way.
    std::unique_ptr<initialize::base> initializer_;
    data::frame init_frm_;
    std::vector<cv::Point2f> prev_matched_coords_;
    // Same length and order as the keypoints of init_frm_; holds keypoint indexes of the current
    // frame or -1.
    std::vector<int> init_matches_;
};

} // namespace module
} // namespace vslam
