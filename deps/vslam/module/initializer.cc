/*
 * Creates the first map, and with it the world frame, from one or two tracked frames. With a
 * monocular camera the first call only stores the frame as reference; later calls match against it
 * until the two-view solver succeeds, and then two keyframes and their landmarks are built, bundle
 * adjusted and scaled. With stereo or RGBD a single frame with enough depths suffices. state_
 * carries the progress between calls and decides what initialize() returns. The entries of
 * init_matches_ link both stages: the index is a keypoint of the first frame, the value one of the
 * current frame.
 */
#include "vslam/module/initializer.h"

#include <cmath>
#include <stdexcept>

#include <spdlog/spdlog.h>

#include "vslam/data/graph_node.h"
#include "vslam/data/keyframe.h"
#include "vslam/data/landmark.h"
#include "vslam/data/map_database.h"
#include "vslam/data/marker.h"
#include "vslam/initialize/bearing_vector.h"
#include "vslam/initialize/rectilinear.h"
#include "vslam/match/area.h"
#include "vslam/module/marker_registration.h"
#include "vslam/optimize/global_bundle_adjuster.h"
#include "vslam/util/converter.h"
#include "vslam/util/yaml.h"

namespace vslam {
namespace module {

namespace {

// Handed to match_in_consistent_area with the coordinates from prev_matched_coords_; the stereo
// path does not use it.
constexpr int window_margin = 100;
// Hypotheses of the two-view solvers per frame: none never makes a map, and beyond this many every
// frame of the initialisation waits on them.
constexpr unsigned int max_ransac_iterations = 100000;

} // namespace

// The settings are read once into const members, so reset() restarts the initialisation without
// changing them.
initializer::initializer(data::map_database* map_db, data::bow_database* bow_db, const YAML::Node& yaml_node)
    : map_db_(map_db),
      bow_db_(bow_db),
      num_ransac_iterations_(util::read_count(yaml_node, "num_ransac_iterations", 100, 1, max_ransac_iterations)),
      min_num_valid_pts_(util::read_or<unsigned int>(yaml_node, "min_num_valid_pts", 50)),
      min_num_triangulated_pts_(util::read_or<unsigned int>(yaml_node, "min_num_triangulated_pts", 50)),
      parallax_deg_threshold_(util::read_or<float>(yaml_node, "parallax_deg_threshold", 1.0f)),
      reprojection_error_threshold_(util::read_or<float>(yaml_node, "reprojection_error_threshold", 4.0f)),
      num_ba_iterations_(util::read_or<unsigned int>(yaml_node, "num_ba_iterations", 20)),
      scaling_factor_(util::read_or<float>(yaml_node, "scaling_factor", 1.0f)),
      use_fixed_seed_(util::read_or<bool>(yaml_node, "use_fixed_seed", false)) {
    spdlog::debug("CONSTRUCT: module::initializer");
}

initializer::~initializer() {
    spdlog::debug("DESTRUCT: module::initializer");
}

// Sends the next monocular frame into create_initializer(), because the state is not_ready again.
// init_frm_, prev_matched_coords_ and init_matches_ keep their old contents here;
// create_initializer() overwrites all three.
void initializer::reset() {
    initializer_.reset();
    state_ = initializer_state::not_ready;
    init_frm_id_ = 0;
    init_frm_stamp_ = 0.0;
}

// Call it once per frame until it returns true. A monocular run needs at least two calls. Once a
// monocular map attempt has ended in wrong or succeeded, reset() must come before the next
// monocular call, since the two-view solver has been released by then.
bool initializer::initialize(const camera::setup_type_t setup_type, const wordtree::Vocabulary* bow_vocab,
                             data::frame& curr_frm) {
    switch (setup_type) {
        case camera::setup_type_t::Monocular: {
            if (state_ == initializer_state::not_ready) {
                create_initializer(curr_frm);
                return false;
            }
            if (!try_initialize_for_monocular(curr_frm)) {
                return false;
            }
            // The result is not read here: a rejected map leaves state_ at wrong, which the check
            // after the switch turns into false.
            create_map_for_monocular(bow_vocab, curr_frm);
            break;
        }
        case camera::setup_type_t::Stereo:
        case camera::setup_type_t::RGBD: {
            state_ = initializer_state::initializing;
            // Only keypoints with a positive depth can become landmarks. With a minimum of 50, a
            // frame with 49 of them is refused before anything enters the map database, and the
            // next frame is tried on its own.
            unsigned int num_with_depth = 0;
            for (const float depth : curr_frm.keypts_.depths) {
                num_with_depth += depth > 0.0f ? 1 : 0;
            }
            if (num_with_depth < min_num_triangulated_pts_) {
                return false;
            }
            create_map_for_stereo(bow_vocab, curr_frm);
            break;
        }
        default:
            throw std::runtime_error("Undefined camera setup");
    }
    if (state_ != initializer_state::succeeded) {
        return false;
    }
    // These describe the frame that completed the map, which for a monocular camera is the second
    // of the two.
    init_frm_id_ = curr_frm.id_;
    init_frm_stamp_ = curr_frm.timestamp_;
    return true;
}

// Makes the given frame the reference of the two-view search. The coordinates to search from start
// at the frame's own undistorted keypoints, as nothing has been matched yet.
void initializer::create_initializer(const data::frame& curr_frm) {
    init_frm_ = curr_frm;
    prev_matched_coords_.clear();
    for (const auto& keypt : init_frm_.keypts_.undist_keypts) {
        prev_matched_coords_.push_back(keypt.pt);
    }
    // One entry for each keypoint of the reference frame; -1 means it has no match.
    init_matches_.assign(init_frm_.keypts_.undist_keypts.size(), -1);
    initializer_.reset();
    // The perspective solver works for models that map to one image plane; fisheye and panoramic
    // views can be too wide for that and are solved on bearing vectors.
    switch (init_frm_.camera_->model_type_) {
        case camera::model_type_t::Perspective:
        case camera::model_type_t::RadialDivision:
            initializer_ = std::make_unique<initialize::perspective>(init_frm_, num_ransac_iterations_, min_num_triangulated_pts_,
                                                                     min_num_valid_pts_, parallax_deg_threshold_,
                                                                     reprojection_error_threshold_, use_fixed_seed_);
            break;
        case camera::model_type_t::Fisheye:
        case camera::model_type_t::Equirectangular:
            initializer_ = std::make_unique<initialize::bearing_vector>(
                init_frm_, num_ransac_iterations_, min_num_triangulated_pts_, min_num_valid_pts_, parallax_deg_threshold_,
                reprojection_error_threshold_, use_fixed_seed_);
            break;
    }
    state_ = initializer_state::initializing;
}

bool initializer::try_initialize_for_monocular(data::frame& curr_frm) {
    const match::area matcher(0.9f, true);
    const unsigned int num_matches =
        matcher.match_in_consistent_area(init_frm_, curr_frm, prev_matched_coords_, init_matches_, window_margin);
    // Too few matches mean the reference frame is no longer useful. After the reset the next
    // frame, not this one, becomes the new reference. A solver failure further down keeps the
    // reference, so the following frame is tried against it again.
    if (num_matches < min_num_valid_pts_) {
        reset();
        return false;
    }
    spdlog::debug("try to initialize with the initial frame and the current frame: frame {} - frame {}", init_frm_.id_,
                  curr_frm.id_);
    return initializer_->initialize(curr_frm, init_matches_);
}

bool initializer::create_map_for_monocular(const wordtree::Vocabulary* bow_vocab, data::frame& curr_frm) {
    // Both results are fetched before initializer_ is released below.
    const auto triangulated_pts = initializer_->get_triangulated_points();
    const auto is_triangulated = initializer_->get_triangulated_flags();
    // Drops matches that gave no 3D point, so that a non-negative entry means a landmark from here
    // on. Matches {4, -1, 7} with flags {true, false, false} become {4, -1, -1}. An index past the
    // end of the flags counts as not triangulated.
    for (unsigned int i = 0; i < init_matches_.size(); ++i) {
        if (init_matches_[i] >= 0 && (i >= is_triangulated.size() || !is_triangulated[i])) {
            init_matches_[i] = -1;
        }
    }
    // The first camera defines the world origin, so the solver's relative motion is directly the
    // pose of the second one. scale_map() relies on this too.
    init_frm_.set_pose_cw(Eigen::Matrix4d::Identity());
    curr_frm.set_pose_cw(util::to_pose_matrix(initializer_->get_rotation_ref_to_cur(),
                                              initializer_->get_translation_ref_to_cur()));
    initializer_.reset();

    const auto init_keyfrm = data::keyframe::create_from_frame(map_db_->keyframe_next_id_++, init_frm_);
    const auto curr_keyfrm = data::keyframe::create_from_frame(map_db_->keyframe_next_id_++, curr_frm);
    // The tree link is set from both ends, parent and child, and both keyframes share the first
    // one as root.
    curr_keyfrm->graph_->set_spanning_parent(init_keyfrm);
    init_keyfrm->graph_->add_spanning_child(curr_keyfrm);
    init_keyfrm->graph_->set_spanning_root(init_keyfrm);
    curr_keyfrm->graph_->set_spanning_root(init_keyfrm);
    map_db_->add_spanning_root(init_keyfrm);

    init_keyfrm->compute_bow(bow_vocab);
    curr_keyfrm->compute_bow(bow_vocab);
    map_db_->add_keyframe(init_keyfrm);
    map_db_->add_keyframe(curr_keyfrm);
    init_frm_.ref_keyfrm_ = init_keyfrm;
    curr_frm.ref_keyfrm_ = curr_keyfrm;
    map_db_->update_frame_statistics(init_frm_, false);
    map_db_->update_frame_statistics(curr_frm, false);

    std::vector<std::shared_ptr<data::landmark>> new_landmarks;
    for (unsigned int i = 0; i < init_matches_.size(); ++i) {
        const int j = init_matches_[i];
        if (j < 0) {
            continue;
        }
        // Points are indexed by the keypoint of the first frame, matches lead to that of the
        // second. Both observations are connected before the descriptor, mean normal and distance
        // range are computed.
        const auto lm = std::make_shared<data::landmark>(map_db_->landmark_next_id_++, triangulated_pts.at(i), curr_keyfrm);
        lm->connect_to_keyframe(init_keyfrm, i);
        lm->connect_to_keyframe(curr_keyfrm, static_cast<unsigned int>(j));
        lm->compute_descriptor();
        lm->update_mean_normal_and_distance_range();
        curr_frm.add_landmark(lm, static_cast<unsigned int>(j));
        map_db_->add_landmark(lm);
        new_landmarks.push_back(lm);
    }

    // A marker id present in both keyframes switches off the scaling by median depth further down.
    bool markers_fix_scale = false;
    for (const auto& entry : init_keyfrm->markers_2d_) {
        markers_fix_scale = markers_fix_scale || curr_keyfrm->markers_2d_.count(entry.first) > 0;
    }
    // Both calls add to one list, which the bundle adjustment then receives along with the
    // landmarks.
    std::vector<std::shared_ptr<data::marker>> new_markers;
    register_keyframe_markers(map_db_, init_keyfrm, &new_markers);
    register_keyframe_markers(map_db_, curr_keyfrm, &new_markers);

    const optimize::global_bundle_adjuster global_bundle_adjuster(num_ba_iterations_, true);
    global_bundle_adjuster.optimize_for_initialization({init_keyfrm, curr_keyfrm}, new_landmarks, new_markers, nullptr);

    // Two views alone leave the scale open, so it is set from the median depth in the first
    // keyframe. This follows the bundle adjustment, which may still move the points.
    if (!markers_fix_scale) {
        const bool abs = init_keyfrm->camera_->model_type_ == camera::model_type_t::Equirectangular;
        const float median_depth = init_keyfrm->compute_median_depth(abs);
        // A median that is not positive would mirror the map or divide by zero: wrong as well.
        const bool median_is_usable = std::isfinite(median_depth) && median_depth > 0.0f;
        if ((curr_keyfrm->get_num_tracked_landmarks(1) < min_num_triangulated_pts_ && median_depth < 0.0f) ||
            !median_is_usable) {
            spdlog::info("seems to be wrong initialization, resetting");
            state_ = initializer_state::wrong;
            return false;
        }
        // With a median depth of 2.5 and a scaling factor of 1.0 the scale is 0.4, which brings
        // the median to 1.0.
        scale_map(init_keyfrm, curr_keyfrm, (1.0 / median_depth) * scaling_factor_);
    }

    // The keyframe's pose has changed since the frame was given its own, through bundle adjustment
    // and scaling, so it is copied back.
    curr_frm.set_pose_cw(curr_keyfrm->get_pose_cw());
    spdlog::info("new map created with {} points: frame {} - frame {}", map_db_->get_num_landmarks(), init_frm_.id_,
                 curr_frm.id_);
    state_ = initializer_state::succeeded;
    return true;
}

// Scales the map about the world origin. A camera point is R * X + t, so multiplying both t and X
// by the same factor leaves the projections unchanged. The first keyframe's pose is not touched,
// as its translation is zero at the origin.
void initializer::scale_map(const std::shared_ptr<data::keyframe>& init_keyfrm,
                            const std::shared_ptr<data::keyframe>& curr_keyfrm, const double scale) {
    Eigen::Matrix4d pose_cw = curr_keyfrm->get_pose_cw();
    pose_cw.block<3, 1>(0, 3) *= scale;
    curr_keyfrm->set_pose_cw(pose_cw);
    // Going through the first keyframe is enough, since each new landmark was connected to it.
    // Slots without a landmark are null.
    for (const auto& lm : init_keyfrm->get_landmarks()) {
        if (!lm) {
            continue;
        }
        lm->set_pos_in_world(lm->get_pos_in_world() * scale);
        lm->update_mean_normal_and_distance_range();
    }
}

// One keyframe at the origin is the whole map and its own spanning root. The measured depths give
// the scale, so neither scaling nor bundle adjustment follows.
bool initializer::create_map_for_stereo(const wordtree::Vocabulary* bow_vocab, data::frame& curr_frm) {
    curr_frm.set_pose_cw(Eigen::Matrix4d::Identity());
    const auto keyfrm = data::keyframe::create_from_frame(map_db_->keyframe_next_id_++, curr_frm);
    keyfrm->graph_->set_spanning_root(keyfrm);
    map_db_->add_spanning_root(keyfrm);
    keyfrm->compute_bow(bow_vocab);
    map_db_->add_keyframe(keyfrm);
    curr_frm.ref_keyfrm_ = keyfrm;
    map_db_->update_frame_statistics(curr_frm, false);

    const auto& depths = curr_frm.keypts_.depths;
    for (unsigned int idx = 0; idx < depths.size(); ++idx) {
        if (depths[idx] <= 0.0f) {
            continue;
        }
        const auto lm = std::make_shared<data::landmark>(map_db_->landmark_next_id_++, curr_frm.triangulate_keypoint(idx),
                                                         keyfrm);
        lm->connect_to_keyframe(keyfrm, idx);
        lm->compute_descriptor();
        lm->update_mean_normal_and_distance_range();
        curr_frm.add_landmark(lm, idx);
        map_db_->add_landmark(lm);
    }
    spdlog::info("new map created with {} points: frame {}", map_db_->get_num_landmarks(), curr_frm.id_);
    state_ = initializer_state::succeeded;
    return true;
}

} // namespace module
} // namespace vslam
