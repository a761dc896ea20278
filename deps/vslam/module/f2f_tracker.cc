/*
 * Matches the current frame's features against the last recorded frame, hands the pairs to the
 * RANSAC estimator and keeps the resulting rotation with its match counts until the next track()
 * call. Each frame is then recorded as the start of the next measurement. A hold set through
 * hold_reference() keeps a copy of the last frame before it, and the first frame after the release
 * is also measured from that copy. Both measurements share one estimator, so its stored pairs and
 * mask belong to whichever ran last.
 */
#include "vslam/module/f2f_tracker.h"

#include <iostream>

#include <spdlog/spdlog.h>

#include "cv_io/image_io.h"
#include "vslam/match/area.h"
#include "vslam/module/f2f_debug_views.h"
#include "vslam/util/yaml.h"

namespace vslam {
namespace module {

namespace {

constexpr float area_lowe_ratio = 0.8f;
constexpr float area_margin_px = 100.0f;
// Each hypothesis of a frame is drawn before any is tried: beyond this many the draws alone take
// gigabytes and every frame waits on them.
constexpr unsigned int max_ransac_iterations = 100000;

} // namespace

// angle_threshold_deg_ is passed on to estimator_, so it has to stay declared before it in the
// class: members are initialised in declaration order.
f2f_tracker::f2f_tracker(const YAML::Node& yaml_node)
    : min_num_valid_pts_(util::read_or<unsigned int>(yaml_node, "min_num_valid_pts", 50)),
      angle_threshold_deg_(util::read_or<float>(yaml_node, "angle_threshold", 0.5f)),
      estimator_(util::read_count(yaml_node, "num_ransac_iterations", 100, 0, max_ransac_iterations),
                 angle_threshold_deg_,
                 util::read_or<float>(yaml_node, "static_threshold", 0.1f)) {
    spdlog::debug("CONSTRUCT: module::f2f_tracker");
}

f2f_tracker::~f2f_tracker() {
    spdlog::debug("DESTRUCT: module::f2f_tracker");
}

void f2f_tracker::track(const data::frame& curr_frm, const cv::Mat& image, const std::vector<cv::KeyPoint>& keypts,
                        const bool& use_f2f) {
    image.copyTo(cur_debug_image_);
    cur_debug_keypts_ = keypts;
    // Cleared up front, so a frame that is merely recorded does not report the quality of an
    // earlier one.
    quality_ = f2f_quality();
    rotation_across_hold_.setIdentity();
    quality_across_hold_ = f2f_quality();
    if (is_first_frame_) {
        record(curr_frm);
        std::fill(matched_indices_.begin(), matched_indices_.end(), -1);
        rotation_.setIdentity();
        is_first_frame_ = false;
    } else if (!use_f2f) {
        rotation_.setIdentity();
        std::cout << "Run nimbus tracking." << std::endl;
        record(curr_frm);
    } else {
        // Runs before the frame-to-frame measurement so that the debug views below find the pairs
        // and mask of the latter in the estimator.
        if (measure_across_hold_) {
            std::vector<cv::Point2f> held_pts;
            held_pts.reserve(held_frm_.keypts_.undist_keypts.size());
            for (const auto& keypt : held_frm_.keypts_.undist_keypts) {
                held_pts.push_back(keypt.pt);
            }
            std::vector<int> held_matches;
            estimate(held_frm_, held_pts, held_matches, curr_frm, rotation_across_hold_, quality_across_hold_);
        }
        estimate(last_frm_, prev_pts_, matched_indices_, curr_frm, rotation_, quality_);
        show_debug_views();
        record(curr_frm);
    }
    // The next frame uses up the hold even when use_f2f is unset; the measurement across it is
    // then dropped.
    if (measure_across_hold_) {
        measure_across_hold_ = false;
        has_held_frm_ = false;
        held_frm_ = data::frame();
    }
    // A deep copy: plain assignment would share the pixels, and the next image.copyTo() could
    // overwrite the previous picture as well.
    cur_debug_image_.copyTo(prev_debug_image_);
    prev_debug_keypts_ = cur_debug_keypts_;
}

void f2f_tracker::show_debug_views() const {
    if (show_matches_vertically_ || show_matches_side_by_side_) {
        const cv::Mat view = draw_area_matches(prev_debug_image_, cur_debug_image_, prev_debug_keypts_,
                                               cur_debug_keypts_, estimator_.matched_pairs(), show_matches_vertically_);
        if (!view.empty()) {
            cvio::imshow("area matches result", view);
            cvio::waitKey(1);
        }
    }
    if (show_ransac_inliers_) {
        const cv::Mat view =
            draw_ransac_inliers(cur_debug_image_, cur_debug_keypts_, estimator_.matched_pairs(), estimator_.inlier_mask());
        if (!view.empty()) {
            cvio::imshow("ransac inliers", view);
            cvio::waitKey(1);
        }
    }
}

// Acts on changes only, so repeating the same value does not replace the kept frame. With a hold
// set after frame 10 and released after frame 12, frame 13 is measured from both 12 and 10.
void f2f_tracker::hold_reference(const bool hold) {
    if (hold && !hold_reference_) {
        has_held_frm_ = !is_first_frame_;
        if (has_held_frm_) {
            held_frm_ = last_frm_;
        }
    }
    if (!hold && hold_reference_) {
        measure_across_hold_ = has_held_frm_;
    }
    hold_reference_ = hold;
}

void f2f_tracker::estimate(const data::frame& from, const std::vector<cv::Point2f>& from_pts,
                           std::vector<int>& matched, const data::frame& curr_frm, Eigen::Matrix3d& rotation,
                           f2f_quality& quality) {
    match::area matcher(area_lowe_ratio, true);
    // The matcher gets a copy to write to, because the estimator below still needs the original
    // positions.
    std::vector<cv::Point2f> scratch_pts = from_pts;
    const unsigned int num_matches =
        matcher.match_in_consistent_area(from, curr_frm, scratch_pts, matched, area_margin_px);
    quality.num_matches = num_matches;
    // With the default minimum of 50, 49 matches give the identity without running the estimator;
    // num_matches is still reported.
    if (num_matches < min_num_valid_pts_ ||
        !estimator_.estimate(from_pts, from.keypts_.bearings, curr_frm.keypts_.undist_keypts,
                             curr_frm.keypts_.bearings, matched, rotation)) {
        rotation.setIdentity();
        return;
    }
    // How many of the matches agree with the turn, for callers that judge it.
    std::vector<std::uint8_t> agree;
    // Set only on success, which lets callers tell the identity of a still camera from that of a
    // failed measurement.
    quality.measured = true;
    quality.num_inliers = f2f_rotation_estimator::count_inliers(
        rotation, from.keypts_.bearings, curr_frm.keypts_.bearings, estimator_.matched_pairs(), angle_threshold_deg_,
        agree);
}

// Entry i of prev_pts_ is the position of keypoint i, the same index that the match list uses.
void f2f_tracker::record(const data::frame& frm) {
    last_frm_ = frm;
    prev_pts_.clear();
    prev_pts_.reserve(frm.keypts_.undist_keypts.size());
    for (const auto& keypt : frm.keypts_.undist_keypts) {
        prev_pts_.push_back(keypt.pt);
    }
}

} // namespace module
} // namespace vslam
