/*
 * Fits a homography and a fundamental matrix to the same matches in parallel, then reconstructs
 * the motion from the model with the lower cost. The chosen matrix is decomposed with both camera
 * matrices, and the base class selects among the resulting motions.
 */
#include "vslam/initialize/rectilinear.h"

#include <thread>

#include <spdlog/spdlog.h>

#include "vslam/data/frame.h"
#include "vslam/solve/fundamental_solver.h"
#include "vslam/solve/homography_solver.h"

namespace vslam {
namespace initialize {

perspective::perspective(const data::frame& ref_frm, unsigned int num_ransac_iters, unsigned int min_num_triangulated,
                         unsigned int min_num_valid_pts, float parallax_deg_thr, float reproj_err_thr,
                         bool use_fixed_seed)
    : base(ref_frm, num_ransac_iters, min_num_triangulated, min_num_valid_pts, parallax_deg_thr, reproj_err_thr),
      ref_camera_matrix_(camera_matrix_of(ref_frm.camera_)),
      use_fixed_seed_(use_fixed_seed) {
    spdlog::debug("CONSTRUCT: initialize::perspective");
}

perspective::~perspective() {
    spdlog::debug("DESTRUCT: initialize::perspective");
}

bool perspective::initialize(const data::frame& cur_frm, const std::vector<int>& matched_index_in_cur) {
    take_current_frame(cur_frm, matched_index_in_cur);
    // Throws for a current camera without a matrix, before any thread has been started.
    cur_camera_matrix_ = camera_matrix_of(cur_camera_);

    solve::homography_solver homography(ref_keypoints_, cur_keypoints_, matches_, 1.0f, use_fixed_seed_);
    solve::fundamental_solver fundamental(ref_keypoints_, cur_keypoints_, matches_, 1.0f, use_fixed_seed_);
    // Each thread writes only to its own solver. Both must be joined before the costs are read,
    // and before the thread objects are destroyed, which would otherwise terminate the program.
    std::thread thread_h([&] { homography.find_via_ransac(num_ransac_iterations_, false); });
    std::thread thread_f([&] { fundamental.find_via_ransac(num_ransac_iterations_, false); });
    thread_h.join();
    thread_f.join();

    const float cost_h = homography.best_cost();
    const float cost_f = fundamental.best_cost();
    // Costs of 30 for H and 70 for F give 0.3 and favour the homography. Equal costs give 0.5 and
    // go to F, as do two zero costs, whose ratio is NaN and fails the comparison.
    const float ratio = cost_h / (cost_h + cost_f);
    if (ratio < 0.5f && homography.is_valid()) {
        spdlog::debug("reconstruct_with_H");
        rotation_list rots;
        eigen_alloc_vector_3d transes, normals;
        // Selection runs only if the decomposition succeeded. A failure of either ends the
        // attempt; F is not tried as a fallback.
        if (!solve::homography_solver::decompose_homography(homography.best_homography(), ref_camera_matrix_,
                                                            cur_camera_matrix_, rots, transes, normals) ||
            !select_motion(rots, transes, homography.inlier_flags(), true)) {
            return false;
        }
        spdlog::info("initialization succeeded with H");
        return true;
    }
    // Also reached when the homography was cheaper but not valid.
    if (fundamental.is_valid()) {
        spdlog::debug("reconstruct_with_F");
        rotation_list rots;
        eigen_alloc_vector_3d transes;
        solve::fundamental_solver::decompose_fundamental(fundamental.best_fundamental(), ref_camera_matrix_,
                                                         cur_camera_matrix_, rots, transes);
        if (!select_motion(rots, transes, fundamental.inlier_flags(), true)) {
            return false;
        }
        spdlog::info("initialization succeeded with F");
        return true;
    }
    return false;
}

} // namespace initialize
} // namespace vslam
