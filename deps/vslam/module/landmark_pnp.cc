#include "vslam/module/landmark_pnp.h"

#include "vslam/data/frame_keypoints.h"
#include "vslam/data/landmark.h"
#include "vslam/solve/pnp_solver.h"
#include "vslam/util/converter.h"

namespace vslam {
namespace module {

namespace {

// The PnP solver's least inlier count: a hypothesis needs more inliers than this.
constexpr unsigned int pnp_min_num_inliers = 10;
constexpr unsigned int pnp_num_ransac_iterations = 30;
constexpr unsigned int pnp_num_refinement_iterations = 10;

} // namespace

landmark_pnp_result solve_landmark_pnp(const data::frame_keypoints& keypts,
                                       const std::vector<std::shared_ptr<data::landmark>>& matched,
                                       const std::vector<float>& scale_factors, const bool use_fixed_seed) {
    std::vector<unsigned int> valid_indices;
    camera::eigen_alloc_vector_3d valid_bearings;
    std::vector<cv::KeyPoint> valid_keypts;
    camera::eigen_alloc_vector_3d valid_points;
    for (unsigned int idx = 0; idx < matched.size(); ++idx) {
        const auto& lm = matched[idx];
        if (!lm || lm->will_be_erased()) {
            continue;
        }
        valid_indices.push_back(idx);
        valid_bearings.push_back(keypts.bearings.at(idx));
        valid_keypts.push_back(keypts.undist_keypts.at(idx));
        valid_points.push_back(lm->get_pos_in_world());
    }
    // Each argument in its own place: the least inlier count, then the seeding.
    solve::pnp_solver solver(valid_bearings, valid_keypts, valid_points, scale_factors, pnp_min_num_inliers,
                             use_fixed_seed, pnp_num_refinement_iterations);
    solver.find_via_ransac(pnp_num_ransac_iterations, false);

    landmark_pnp_result result;
    if (!solver.is_valid()) {
        return result;
    }
    result.is_valid = true;
    result.pose_cw = util::to_pose_matrix(solver.best_rotation_cw(), solver.best_translation_cw());
    const auto inlier_flags = solver.inlier_flags();
    for (unsigned int k = 0; k < valid_indices.size(); ++k) {
        if (inlier_flags.at(k)) {
            result.inlier_indices.push_back(valid_indices[k]);
        }
    }
    return result;
}

} // namespace module
} // namespace vslam
