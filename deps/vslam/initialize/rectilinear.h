#pragma once

#include "vslam/initialize/base.h"

namespace vslam {
namespace initialize {

// Initial motion of a pinhole camera from a homography or a fundamental matrix, whichever fits better.
class perspective final : public base {
public:
    // std::runtime_error for a reference camera without a pinhole matrix.
    perspective(const data::frame& ref_frm, unsigned int num_ransac_iters, unsigned int min_num_triangulated,
                unsigned int min_num_valid_pts, float parallax_deg_thr, float reproj_err_thr,
                bool use_fixed_seed);
    ~perspective() override;

    bool initialize(const data::frame& cur_frm, const std::vector<int>& matched_index_in_cur) override;

private:
    const Eigen::Matrix3d ref_camera_matrix_;
    Eigen::Matrix3d cur_camera_matrix_ = Eigen::Matrix3d::Identity();
    const bool use_fixed_seed_;
};

} // namespace initialize
} // namespace vslam
