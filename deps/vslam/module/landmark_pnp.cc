/*
 * Estimates a camera pose from the live landmarks matched to a view's keypoints. The matches are
 * packed into parallel arrays without gaps, RANSAC runs on those, and the inlier flags are
 * translated back to the caller's keypoint indices.
 */
#include "vslam/module/landmark_pnp.h"

#include "vslam/data/frame_keypoints.h"
#include "vslam/data/landmark.h"
#include "vslam/solve/pnp_solver.h"
#include "vslam/util/converter.h"
#include "vslam/util/select.h"

namespace vslam {
namespace module {

namespace {

// The PnP solver's least inlier count: a hypothesis needs more inliers than this.
constexpr unsigned int pnp_min_num_inliers = 10;
constexpr unsigned int pnp_num_ransac_iterations = 30;
constexpr unsigned int pnp_num_refinement_iterations = 10;

} // namespace

// matched may not be longer than the keypoint arrays, since its indices are used to pick bearings
// and undistorted keypoints.
landmark_pnp_result solve_landmark_pnp(const data::frame_keypoints& keypts,
                                       const std::vector<std::shared_ptr<data::landmark>>& matched,
                                       const std::vector<float>& scale_factors, const bool use_fixed_seed) {
    // Maps packed positions back to keypoints: for matched = {A, null, B} it holds {0, 2}, and
    // solver flags {false, true} then yield the inlier index 2.
    std::vector<unsigned int> valid_indices;
    for (unsigned int idx = 0; idx < matched.size(); ++idx) {
        if (matched[idx] && !matched[idx]->will_be_erased()) {
            valid_indices.push_back(idx);
        }
    }
    const auto valid_bearings = util::select_by_indices(keypts.bearings, valid_indices);
    const auto valid_keypts = util::select_by_indices(keypts.undist_keypts, valid_indices);
    camera::eigen_alloc_vector_3d valid_points;
    valid_points.reserve(valid_indices.size());
    // Same index list as above, so entry i of the bearings, keypoints and points belongs to one
    // match.
    for (const auto& lm : util::select_by_indices(matched, valid_indices)) {
        valid_points.push_back(lm->get_pos_in_world());
    }
    // Each argument in its own place: the least inlier count, then the seeding.
    solve::pnp_solver solver(valid_bearings, valid_keypts, valid_points, scale_factors, pnp_min_num_inliers,
                             use_fixed_seed, pnp_num_refinement_iterations);
    solver.find_via_ransac(pnp_num_ransac_iterations, false);

    landmark_pnp_result result;
    if (!solver.is_valid()) {
        // The pose is still the default identity here, so callers must test is_valid before using
        // it.
        return result;
    }
    result.is_valid = true;
    result.pose_cw = util::to_pose_matrix(solver.best_rotation_cw(), solver.best_translation_cw());
    result.inlier_indices = util::select_by_flags(valid_indices, solver.inlier_flags());
    return result;
}

} // namespace module
} // namespace vslam
