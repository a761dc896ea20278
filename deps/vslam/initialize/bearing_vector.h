#pragma once

#include "vslam/initialize/base.h"

namespace vslam {
namespace initialize {

// Initial motion from the essential matrix of the two frames' bearings (any camera model).
class bearing_vector final : public base {
public:
    bearing_vector(const data::frame& ref_frm, unsigned int num_ransac_iters, unsigned int min_num_triangulated,
                   unsigned int min_num_valid_pts, float parallax_deg_thr, float reproj_err_thr,
                   bool use_fixed_seed);
    ~bearing_vector() override;

    bool initialize(const data::frame& cur_frm, const std::vector<int>& matched_index_in_cur) override;

private:
    const bool use_fixed_seed_;
};

} // namespace initialize
} // namespace vslam
