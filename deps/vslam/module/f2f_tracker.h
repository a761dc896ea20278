#pragma once

#include <vector>

#include <Eigen/Core>
#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>
#include <yaml-cpp/yaml.h>

#include "vslam/data/frame.h"
#include "vslam/module/f2f_quality.h"
#include "vslam/module/f2f_rotation_estimator.h"

namespace vslam {
namespace module {

// The camera's pure rotation between consecutive frames from feature matches alone, without the
// map: current bearing ~ rotation * previous bearing; the identity when nothing was measured.
class f2f_tracker {
public:
    explicit f2f_tracker(const YAML::Node& yaml_node);
    virtual ~f2f_tracker();

    // Records the frame; with use_f2f set, also measures its rotation from the previous frame.
    // The image and keypoints are those of the frame's own picture.
    void track(const data::frame& curr_frm, const cv::Mat& image, const std::vector<cv::KeyPoint>& keypts,
               const bool& use_f2f);

    Eigen::Matrix3d get_rotation() const { return rotation_; }
    // While held, frames are measured against the last frame recorded before
    // the hold and are not recorded themselves: their rotations are from
    // that frame, and the first frame after the hold is measured across them.
    void hold_reference(bool hold) { hold_reference_ = hold; }
    const f2f_quality& get_quality() const { return quality_; }

private:
    void record(const data::frame& frm);
    void estimate_from_last(const data::frame& curr_frm);
    // The debug windows that are switched on, each followed by a 1 ms key wait.
    void show_debug_views() const;

    const unsigned int min_num_valid_pts_;
    const float angle_threshold_deg_;
    f2f_rotation_estimator estimator_;
    bool is_first_frame_ = true;
    data::frame last_frm_;
    std::vector<cv::Point2f> prev_pts_;
    std::vector<int> matched_indices_;
    Eigen::Matrix3d rotation_ = Eigen::Matrix3d::Identity();
    f2f_quality quality_;
    bool hold_reference_ = false;

    // Material of the debug views: the pictures and keypoints of this frame and the last.
    cv::Mat cur_debug_image_;
    cv::Mat prev_debug_image_;
    std::vector<cv::KeyPoint> cur_debug_keypts_;
    std::vector<cv::KeyPoint> prev_debug_keypts_;
    // The views' switches, all off: the area matches stacked one above the other or side by
    // side, and the RANSAC inliers.
    bool show_matches_vertically_ = false;
    bool show_matches_side_by_side_ = false;
    bool show_ransac_inliers_ = false;
};

} // namespace module
} // namespace vslam
