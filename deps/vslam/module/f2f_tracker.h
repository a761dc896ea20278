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
    const f2f_quality& get_quality() const { return quality_; }
    // While held, frames are measured from the frame before them as ever, and the last frame
    // recorded before the hold is kept: the first frame after the hold is measured from it as
    // well, across the held ones.
    void hold_reference(bool hold);
    // The first frame after a hold: its rotation from the last frame before the hold and how well
    // that is supported (the identity and nothing measured for every other frame).
    Eigen::Matrix3d get_rotation_across_hold() const { return rotation_across_hold_; }
    const f2f_quality& get_quality_across_hold() const { return quality_across_hold_; }

private:
    void record(const data::frame& frm);
    // The rotation from `from` (its keypoints' positions in `from_pts`, its match list in
    // `matched`) to the current frame; the identity when too few matches or no estimate.
    void estimate(const data::frame& from, const std::vector<cv::Point2f>& from_pts, std::vector<int>& matched,
                  const data::frame& curr_frm, Eigen::Matrix3d& rotation, f2f_quality& quality);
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
    // The last frame before the current hold, while there is one, and whether the next frame is
    // measured from it.
    data::frame held_frm_;
    bool has_held_frm_ = false;
    bool measure_across_hold_ = false;
    Eigen::Matrix3d rotation_across_hold_ = Eigen::Matrix3d::Identity();
    f2f_quality quality_across_hold_;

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
