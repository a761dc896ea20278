/*
 * Estimates an essential matrix from matched bearings with RANSAC, splits it into candidate
 * motions and lets the base class pick one. Working on bearings instead of pixels means no camera
 * matrix is needed.
 */
#include "vslam/initialize/bearing_vector.h"

#include <spdlog/spdlog.h>

#include "vslam/solve/essential_solver.h"

namespace vslam {
namespace initialize {

bearing_vector::bearing_vector(const data::frame& ref_frm, unsigned int num_ransac_iters,
                               unsigned int min_num_triangulated, unsigned int min_num_valid_pts,
                               float parallax_deg_thr, float reproj_err_thr, bool use_fixed_seed)
    : base(ref_frm, num_ransac_iters, min_num_triangulated, min_num_valid_pts, parallax_deg_thr, reproj_err_thr),
      use_fixed_seed_(use_fixed_seed) {
    spdlog::debug("CONSTRUCT: initialize::bearing_vector");
}

bearing_vector::~bearing_vector() {
    spdlog::debug("DESTRUCT: initialize::bearing_vector");
}

bool bearing_vector::initialize(const data::frame& cur_frm, const std::vector<int>& matched_index_in_cur) {
    take_current_frame(cur_frm, matched_index_in_cur);
    // Must follow take_current_frame, which fills the current bearings and the matches.
    solve::essential_solver solver(ref_bearings_, cur_bearings_, matches_, use_fixed_seed_);
    solver.find_via_ransac(num_ransac_iterations_, false);
    if (!solver.is_valid()) {
        return false;
    }
    rotation_list rots;
    eigen_alloc_vector_3d transes;
    // An essential matrix does not determine a single motion, so the candidates have to be told
    // apart by triangulating the matches.
    solve::essential_solver::decompose_essential(solver.best_essential(), rots, transes);
    // Positive depth is not demanded, because a camera that sees all around can observe points
    // with negative z.
    if (!select_motion(rots, transes, solver.inlier_flags(), false)) {
        return false;
    }
    spdlog::info("initialization succeeded with E");
    return true;
}

} // namespace initialize
} // namespace vslam
