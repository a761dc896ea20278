/*
 * Adjusts a single camera pose so that fixed landmark positions project onto the keypoints matched
 * to them, and sorts the matches into inliers and outliers. optimize unpacks the frame, and
 * optimize_impl builds a graph with one free vertex and one edge per usable match. Several passes
 * follow, each carrying on from the pose the last one reached; after each pass the matches are
 * judged again, so a rejected one can come back. The pose is written only at the end, and the
 * flags are indexed by keypoint.
 */
#include "vslam/optimize/pose_optimizer.h"

#include <cmath>

#include "graph_optimizer/optimization_algorithm_levenberg.h"
#include "graph_optimizer/parallel_chunks.h"
#include "graph_optimizer/sparse_optimizer.h"
#include "vslam/camera/base.h"
#include "vslam/data/frame.h"
#include "vslam/data/landmark.h"
#include "vslam/feature/orb_params.h"
#include "vslam/optimize/internal/se3/pose_opt_edge_wrapper.h"
#include "vslam/optimize/internal/se3/shot_vertex.h"
#include "vslam/optimize/terminate_action.h"
#include "vslam/util/converter.h"

namespace vslam {
namespace optimize {

namespace {
// Limits on an observation's weighted squared error; a value exactly at the limit still counts as
// an inlier.
constexpr float chi_sq_2d = 5.99146f;
constexpr float chi_sq_3d = 7.81473f;
constexpr unsigned int min_num_observations = 5;
} // namespace

pose_optimizer::pose_optimizer(unsigned int num_passes, unsigned int iterations_per_pass)
    : num_passes_(num_passes), iterations_per_pass_(iterations_per_pass) {}

unsigned int pose_optimizer::optimize(const data::frame& frm, graphopt::SE3Quat& optimized_pose,
                                      std::vector<bool>& outlier_flags) const {
    return optimize_impl(frm.get_pose_cw(), frm.keypts_, frm.orb_params_, frm.camera_, frm.get_landmarks(),
                         optimized_pose, outlier_flags);
}

unsigned int pose_optimizer::optimize_impl(const Eigen::Matrix4d& initial_pose, const data::frame_keypoints& frm_keypts,
                                           const feature::orb_params* orb_params, const camera::base* camera,
                                           const std::vector<std::shared_ptr<data::landmark>>& landmarks,
                                           graphopt::SE3Quat& optimized_pose, std::vector<bool>& outlier_flags) const {
    graphopt::SparseOptimizer optimizer;
    optimizer.setAlgorithm(std::make_unique<graphopt::OptimizationAlgorithmLevenberg>());
    terminate_action terminate;
    // Once a step lowers the cost by less than a thousandth of its new value the pass ends early,
    // for example from 1000 to 999.5.
    terminate.setGainThreshold(1e-3);
    optimizer.addPostIterationAction(&terminate);

    auto* frm_vtx = new internal::se3::shot_vertex();
    frm_vtx->setId(0);
    frm_vtx->setFixed(false);
    frm_vtx->setEstimate(util::matrix_to_se3(initial_pose));
    optimizer.addVertex(frm_vtx);

    const unsigned int num_keypts = frm_keypts.n_keypts;
    outlier_flags.assign(num_keypts, false);

    const float sqrt_chi_sq_2d = std::sqrt(chi_sq_2d);
    const float sqrt_chi_sq_3d = std::sqrt(chi_sq_3d);

    std::vector<internal::se3::pose_opt_edge_wrapper> pose_opt_edge_wraps;
    pose_opt_edge_wraps.reserve(num_keypts);
    unsigned int num_init_obs = 0;
    // Entry idx of landmarks belongs to keypoint idx and is null where nothing is matched. A
    // shorter vector makes at() throw.
    for (unsigned int idx = 0; idx < num_keypts; ++idx) {
        const auto& lm = landmarks.at(idx);
        if (!lm || lm->will_be_erased()) {
            continue;
        }
        ++num_init_obs;
        const auto& undist_keypt = frm_keypts.undist_keypts.at(idx);
        const float x_right = frm_keypts.x_rights.empty() ? -1.0f : frm_keypts.x_rights.at(idx);
        const float inv_sigma_sq = orb_params->inv_level_sigma2_.at(static_cast<unsigned int>(undist_keypt.octave));
        const float sqrt_chi_sq =
            camera->setup_type_ == camera::setup_type_t::Monocular ? sqrt_chi_sq_2d : sqrt_chi_sq_3d;
        internal::se3::pose_opt_edge_wrapper wrap(camera, frm_vtx, lm->get_pos_in_world(), idx, undist_keypt.pt.x,
                                                  undist_keypt.pt.y, x_right, inv_sigma_sq, sqrt_chi_sq);
        // A landmark at zero depth or on a panorama's axis would make the system non-finite: it
        // starts as an outlier and sits out the first pass.
        if (!wrap.projection_is_finite()) {
            outlier_flags.at(idx) = true;
            wrap.edge_->setLevel(1);
        }
        pose_opt_edge_wraps.push_back(wrap);
        optimizer.addEdge(wrap.edge_);
    }

    // Flags set above for non-finite projections are cleared too, so a caller that gets 0 here
    // sees no outliers.
    if (num_init_obs < min_num_observations) {
        outlier_flags.assign(num_keypts, false);
        return 0;
    }

    // One byte per edge rather than a vector<bool>, whose packed bits would make threads writing
    // neighbouring entries race.
    std::vector<unsigned char> is_outlier(pose_opt_edge_wraps.size(), 0);
    unsigned int num_bad_obs = 0;
    for (unsigned int pass = 0; pass < num_passes_; ++pass) {
        // Needed before each pass because the judging below moves edges between level 0, which
        // takes part, and level 1, which does not.
        optimizer.initializeOptimization();
        if (optimizer.optimize(static_cast<int>(iterations_per_pass_)) < 0) {
            // The system could not be factorised: nothing is written.
            return 0;
        }

        // Each observation is judged by its own edge alone: large frames judge theirs on the
        // worker threads, then the flags and the count are taken in the order the edges were added.
        const bool drop_kernels = pass + 2 == num_passes_;
        graphopt::for_each_chunk(pose_opt_edge_wraps.size(), [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k) {
                auto& wrap = pose_opt_edge_wraps[k];
                auto* edge = wrap.edge_;
                // Edges left out of this pass still hold the error from an older pose, so it is
                // worked out afresh before they are judged.
                if (outlier_flags.at(wrap.keypoint_index_)) {
                    edge->computeError();
                }
                const double chi_sq = edge->chi2();
                const double limit = wrap.is_monocular_ ? chi_sq_2d : chi_sq_3d;
                // A non-finite error counts as an outlier.
                is_outlier[k] = !(chi_sq <= limit);
                edge->setLevel(is_outlier[k] ? 1 : 0);
                // Done after the last pass but one, so the final pass uses the plain squared
                // error: with 4 passes it happens after pass index 2. A single pass keeps its
                // kernels.
                if (drop_kernels) {
                    edge->setRobustKernel(nullptr);
                }
            }
        });
        num_bad_obs = 0;
        for (std::size_t k = 0; k < pose_opt_edge_wraps.size(); ++k) {
            outlier_flags.at(pose_opt_edge_wraps[k].keypoint_index_) = is_outlier[k] != 0;
            num_bad_obs += is_outlier[k];
        }
        // Cannot wrap below zero, as each edge counted bad was also counted in num_init_obs.
        // Stopping here still writes the pose of this pass and returns a count under 5.
        if (num_init_obs - num_bad_obs < min_num_observations) {
            break;
        }
    }

    optimized_pose = frm_vtx->estimate();
    return num_init_obs - num_bad_obs;
}

} // namespace optimize
} // namespace vslam
