#pragma once

#include <memory>
#include <vector>

#include <Eigen/Core>

namespace vslam {
namespace data {
struct frame_keypoints;
class landmark;
} // namespace data
namespace module {

// A camera pose found by PnP RANSAC over a view's 2D-3D matches.
struct landmark_pnp_result {
    bool is_valid = false;
    Eigen::Matrix4d pose_cw = Eigen::Matrix4d::Identity();
    // Indices into the matches of the inliers of the pose.
    std::vector<unsigned int> inlier_indices;
};

// The PnP of loop detection and relocalisation: matched[idx] is the landmark seen at keypoint
// idx, or null; landmarks about to be erased are left out.
landmark_pnp_result solve_landmark_pnp(const data::frame_keypoints& keypts,
                                       const std::vector<std::shared_ptr<data::landmark>>& matched,
                                       const std::vector<float>& scale_factors, bool use_fixed_seed);

} // namespace module
} // namespace vslam
