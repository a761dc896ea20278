/*
 * Refines the poses of the current keyframe and its covisible neighbours together with the
 * landmarks they see, while other observers of those landmarks stay fixed as anchors. The window
 * is copied into a temporary graph, which is optimised once with robust kernels and once more
 * without kernels or outliers. Results reach the map only in the last step, under the global map
 * lock, so a return of false leaves the map as it was. A stop request before the first run gives
 * up; one after it skips the second run but still writes back.
 */
#include "vslam/optimize/local_bundle_adjuster.h"

#include <cmath>
#include <unordered_map>

#include <spdlog/spdlog.h>

#include "graph_optimizer/optimization_algorithm_levenberg.h"
#include "graph_optimizer/sparse_optimizer.h"
#include "vslam/data/graph_node.h"
#include "vslam/data/keyframe.h"
#include "vslam/data/landmark.h"
#include "vslam/data/map_database.h"
#include "vslam/data/marker.h"
#include "vslam/feature/orb_params.h"
#include "vslam/optimize/internal/landmark_vertex_container.h"
#include "vslam/optimize/internal/marker_vertex_container.h"
#include "vslam/optimize/internal/se3/reproj_edge_wrapper.h"
#include "vslam/optimize/internal/se3/shot_vertex_container.h"
#include "vslam/optimize/terminate_action.h"
#include "vslam/util/yaml.h"

namespace vslam {
namespace optimize {

namespace {

// Limits on an edge's weighted squared error, for two residual components (x, y) and for three (x,
// y, right x).
constexpr float chi_sq_2d = 5.99146f;
constexpr float chi_sq_3d = 7.81473f;

using reproj_edge_wrapper = internal::se3::reproj_edge_wrapper<data::keyframe>;

// Judges an observation by its error and by the side of the camera it lies on. With unit weight a
// monocular offset of (2, 1) gives 5 and is kept, while (2, 2) gives 8 and is an outlier; a stereo
// offset of (2, 1, 1) gives 6, below the larger limit.
bool is_outlier(const reproj_edge_wrapper& wrap) {
    const double limit = wrap.is_monocular_ ? chi_sq_2d : chi_sq_3d;
    // A non-finite error counts as an outlier.
    return !(wrap.edge_->chi2() <= limit) || !wrap.depth_is_positive();
}

} // namespace

local_bundle_adjuster::local_bundle_adjuster(const YAML::Node& yaml_node, unsigned int first_run_iterations,
                                             unsigned int second_run_iterations)
    : first_run_iterations_(first_run_iterations),
      second_run_iterations_(second_run_iterations),
      use_additional_keyframes_for_monocular_(
          util::read_or<bool>(yaml_node, "use_additional_keyframes_for_monocular", false)) {}

namespace {

// Turns another thread's abort flag into a stop request of the optimiser's own thread.
class abort_watch final : public graphopt::HyperGraphAction {
public:
    // Only a reference is kept, so the flag must outlive the optimiser run.
    explicit abort_watch(const std::atomic<bool>& abort_flag) : abort_flag_(abort_flag) {}

    graphopt::HyperGraphAction* operator()(graphopt::SparseOptimizer& optimizer, const Parameters&) override {
        if (abort_flag_.load()) {
            optimizer.setStopRequest(true);
        }
        return this;
    }

private:
    const std::atomic<bool>& abort_flag_;
};

} // namespace

bool local_bundle_adjuster::optimize(data::map_database* map_db, const std::shared_ptr<data::keyframe>& curr_keyfrm,
                                     bool* const force_stop_flag) const {
    // A null abort flag means that no watch is installed and only force_stop_flag can stop the
    // run.
    return optimize_impl(map_db, curr_keyfrm, force_stop_flag, nullptr);
}

bool local_bundle_adjuster::optimize(data::map_database* map_db, const std::shared_ptr<data::keyframe>& curr_keyfrm,
                                     bool* const force_stop_flag, const std::atomic<bool>& abort_flag) const {
    return optimize_impl(map_db, curr_keyfrm, force_stop_flag, &abort_flag);
}

bool local_bundle_adjuster::optimize_impl(data::map_database* map_db,
                                          const std::shared_ptr<data::keyframe>& curr_keyfrm,
                                          bool* const force_stop_flag, const std::atomic<bool>* abort_flag) const {
    // Either pointer may be null. An abort is also copied into force_stop_flag, so that a caller
    // who looks only at that flag learns of it.
    const auto stop_is_requested = [force_stop_flag, abort_flag] {
        if (abort_flag && abort_flag->load()) {
            if (force_stop_flag) {
                *force_stop_flag = true;
            }
            return true;
        }
        return force_stop_flag && *force_stop_flag;
    };
    // 1. local keyframes
    std::unordered_map<unsigned int, std::shared_ptr<data::keyframe>> local_keyfrms;
    // The current keyframe enters without the tests below, so it is in the window even if it is
    // the spanning root.
    local_keyfrms[curr_keyfrm->id_] = curr_keyfrm;
    bool all_monocular = true;
    for (const auto& keyfrm : curr_keyfrm->graph_->get_covisibilities()) {
        // A spanning root among the neighbours is not adjusted, but step 4 can still bring it in
        // as a fixed keyframe if it observes a local landmark.
        if (!keyfrm || keyfrm->will_be_erased() || keyfrm->graph_->is_spanning_root()) {
            continue;
        }
        local_keyfrms[keyfrm->id_] = keyfrm;
        all_monocular = all_monocular && keyfrm->camera_->setup_type_ == camera::setup_type_t::Monocular;
    }

    // 2. local landmarks and 3. markers
    std::unordered_map<unsigned int, std::shared_ptr<data::landmark>> local_lms;
    std::unordered_map<int, std::shared_ptr<data::marker>> local_mkrs;
    for (const auto& entry : local_keyfrms) {
        for (const auto& lm : entry.second->get_landmarks()) {
            // Neighbours share landmarks, so the id lookup keeps one entry for each.
            if (!lm || lm->will_be_erased() || local_lms.count(lm->id_)) {
                continue;
            }
            local_lms[lm->id_] = lm;
        }
        for (const auto& mkr : entry.second->get_markers()) {
            if (mkr && !local_mkrs.count(mkr->id_)) {
                local_mkrs[mkr->id_] = mkr;
            }
        }
    }

    // 4. fixed keyframes
    std::unordered_map<unsigned int, std::shared_ptr<data::keyframe>> fixed_keyfrms;
    for (const auto& entry : local_lms) {
        for (const auto& obs : entry.second->get_observations()) {
            // Observers are held weakly; one that has already been destroyed yields null and is
            // skipped.
            const auto keyfrm = obs.first.lock();
            if (!keyfrm || keyfrm->will_be_erased() || local_keyfrms.count(keyfrm->id_) ||
                fixed_keyfrms.count(keyfrm->id_)) {
                continue;
            }
            fixed_keyfrms[keyfrm->id_] = keyfrm;
        }
    }

    // 5. a monocular window needs two fixed keyframes to hold the scale
    if (use_additional_keyframes_for_monocular_ && all_monocular && fixed_keyfrms.size() < 2) {
        const std::size_t missing = 2 - fixed_keyfrms.size();
        if (local_keyfrms.size() > missing) {
            for (std::size_t i = 0; i < missing; ++i) {
                const auto first = local_keyfrms.begin();
                fixed_keyfrms[first->first] = first->second;
                // Erasing the first entry makes the next pass pick a different one.
                local_keyfrms.erase(first);
            }
        }
    }

    // 6. optimiser
    graphopt::SparseOptimizer optimizer;
    terminate_action terminate;
    terminate.setGainThreshold(1e-3);
    optimizer.addPostIterationAction(&terminate);
    // After the terminate action, which may clear the stop flag at every iteration.
    std::unique_ptr<abort_watch> watch;
    if (abort_flag) {
        watch = std::make_unique<abort_watch>(*abort_flag);
        optimizer.addPostIterationAction(watch.get());
    }
    optimizer.setAlgorithm(std::make_unique<graphopt::OptimizationAlgorithmLevenberg>());
    if (force_stop_flag) {
        optimizer.setForceStopFlag(force_stop_flag);
    }

    // 7. keyframe vertices
    auto vtx_id_offset = std::make_shared<unsigned int>(0);
    internal::se3::shot_vertex_container keyfrm_vtx_container(
        vtx_id_offset, static_cast<unsigned int>(local_keyfrms.size() + fixed_keyfrms.size()));
    for (const auto& entry : local_keyfrms) {
        optimizer.addVertex(keyfrm_vtx_container.create_vertex(entry.second, false));
    }
    // Fixed keyframes take part in the errors, but their poses are not changed.
    for (const auto& entry : fixed_keyfrms) {
        optimizer.addVertex(keyfrm_vtx_container.create_vertex(entry.second, true));
    }

    // 8. landmark vertices and reprojection edges
    internal::landmark_vertex_container lm_vtx_container(vtx_id_offset, static_cast<unsigned int>(local_lms.size()));
    std::vector<reproj_edge_wrapper> reproj_edge_wraps;
    // Room for every landmark seen once by every keyframe: 15 keyframes and 1000 landmarks reserve
    // 15000 wrappers.
    reproj_edge_wraps.reserve((local_keyfrms.size() + fixed_keyfrms.size()) * local_lms.size());
    const float sqrt_chi_sq_2d = std::sqrt(chi_sq_2d);
    const float sqrt_chi_sq_3d = std::sqrt(chi_sq_3d);
    for (const auto& entry : local_lms) {
        const auto& lm = entry.second;
        const auto observations = lm->get_observations();
        // Such a landmark gets no vertex, which is why the write-back asks the container before it
        // reads a position.
        if (observations.empty()) {
            spdlog::warn("empty observation");
            continue;
        }
        auto* lm_vtx = lm_vtx_container.create_vertex(lm, false);
        optimizer.addVertex(lm_vtx);
        for (const auto& obs : observations) {
            const auto keyfrm = obs.first.lock();
            // The observations are fetched anew and may name a keyframe outside the graph. The
            // contains() test has to come first, as get_vertex() throws for an unknown keyframe.
            if (!keyfrm || keyfrm->will_be_erased() || !keyfrm_vtx_container.contains(keyfrm)) {
                continue;
            }
            const unsigned int idx = obs.second;
            const auto& undist_keypt = keyfrm->frm_keypts_.undist_keypts.at(idx);
            // A negative value marks the observation as monocular; without any right coordinates,
            // that holds for all keypoints of the keyframe.
            const float x_right = keyfrm->frm_keypts_.x_rights.empty() ? -1.0f : keyfrm->frm_keypts_.x_rights.at(idx);
            // Keypoints are weighted by the pyramid level they were found on.
            const float inv_sigma_sq =
                keyfrm->orb_params_->inv_level_sigma2_.at(static_cast<unsigned int>(undist_keypt.octave));
            const float sqrt_chi_sq =
                keyfrm->camera_->setup_type_ == camera::setup_type_t::Monocular ? sqrt_chi_sq_2d : sqrt_chi_sq_3d;
            reproj_edge_wrapper wrap(keyfrm, keyfrm_vtx_container.get_vertex(keyfrm), lm, lm_vtx, idx,
                                     undist_keypt.pt.x, undist_keypt.pt.y, x_right, inv_sigma_sq, sqrt_chi_sq, true);
            // A point at zero depth or on a panorama's axis would make the system non-finite: the
            // observation is an outlier before the optimisation starts.
            if (!wrap.projection_is_finite()) {
                // Level 1 keeps the edge out of the runs. Its error is then computed by hand,
                // because is_outlier() will later read chi2() from it.
                wrap.edge_->setLevel(1);
                wrap.edge_->computeError();
            }
            // The stored copy and the graph refer to the same edge, so level and kernel changes
            // made through the wrapper reach the optimiser.
            reproj_edge_wraps.push_back(wrap);
            optimizer.addEdge(wrap.edge_);
        }
    }

    // 9. marker corners: fixed vertices, edges without kernel
    internal::marker_vertex_container mkr_vtx_container(vtx_id_offset, static_cast<unsigned int>(local_mkrs.size()));
    std::vector<reproj_edge_wrapper> mkr_edge_wraps;
    mkr_edge_wraps.reserve(local_mkrs.size() * (local_keyfrms.size() + fixed_keyfrms.size()));
    for (const auto& entry : local_mkrs) {
        const auto& mkr = entry.second;
        // The corners are constant, so a marker pulls on the keyframe poses without moving itself.
        const auto corner_vertices = mkr_vtx_container.create_vertices(mkr, true);
        for (unsigned int corner = 0; corner < corner_vertices.size(); ++corner) {
            optimizer.addVertex(corner_vertices[corner]);
            for (const auto& weak_keyfrm : mkr->observing_keyframes_) {
                const auto keyfrm = weak_keyfrm.lock();
                if (!keyfrm || keyfrm->will_be_erased() || !keyfrm_vtx_container.contains(keyfrm)) {
                    continue;
                }
                const auto detection = keyfrm->markers_2d_.find(static_cast<unsigned int>(mkr->id_));
                if (detection == keyfrm->markers_2d_.end()) {
                    continue;
                }
                const cv::Point2f& pt = detection->second.undist_corners_.at(corner);
                // There is no landmark behind a corner, so lm_ is null. These wrappers go into a
                // list of their own because the outlier steps dereference lm_. The right x of -1
                // selects the two-component edge, the weight is 1, and the kernel width of 0 goes
                // unused without a kernel.
                reproj_edge_wrapper wrap(keyfrm, keyfrm_vtx_container.get_vertex(keyfrm), nullptr,
                                         corner_vertices[corner], 0, pt.x, pt.y, -1.0f, 1.0f, 0.0f, false);
                mkr_edge_wraps.push_back(wrap);
                optimizer.addEdge(wrap.edge_);
            }
        }
    }

    // 10. two runs, the second without the outliers of the first and without kernels
    if (stop_is_requested()) {
        return false;
    }
    optimizer.initializeOptimization();
    // A negative result means failure, and the map has not been touched yet.
    if (optimizer.optimize(static_cast<int>(first_run_iterations_)) < 0) {
        return false;
    }
    if (!stop_is_requested()) {
        for (auto& wrap : reproj_edge_wraps) {
            // Another thread may have marked the landmark for erasure during the first run.
            if (wrap.lm_->will_be_erased()) {
                continue;
            }
            if (is_outlier(wrap)) {
                wrap.edge_->setLevel(1);
            }
            // With the gross errors gone, the remaining observations count with their full squared
            // error.
            wrap.edge_->setRobustKernel(nullptr);
        }
        // The set of edges has to be rebuilt for the new levels to take effect.
        optimizer.initializeOptimization();
        if (optimizer.optimize(static_cast<int>(second_run_iterations_)) < 0) {
            return false;
        }
    }

    // 11. outliers
    std::vector<std::pair<std::shared_ptr<data::keyframe>, std::shared_ptr<data::landmark>>> outliers;
    outliers.reserve(reproj_edge_wraps.size());
    // Every observation is judged again, including those that passed after the first run.
    // Collecting pairs first keeps this work outside the lock.
    for (const auto& wrap : reproj_edge_wraps) {
        if (!wrap.lm_->will_be_erased() && is_outlier(wrap)) {
            outliers.emplace_back(wrap.shot_, wrap.lm_);
        }
    }

    // 12. write-back
    {
        // Held until the end of the block, so that code taking the same lock does not meet new
        // poses beside old landmark positions.
        std::lock_guard<std::mutex> lock(data::map_database::global_mutex);
        for (const auto& outlier : outliers) {
            // The link is cut on both sides, or keyframe and landmark would disagree about the
            // observation.
            outlier.first->erase_landmark(outlier.second);
            outlier.second->erase_observation(map_db, outlier.first);
            // Losing an observation may leave the landmark marked for erasure; only a surviving
            // one has its descriptor and viewing range refreshed from the observations left.
            if (!outlier.second->will_be_erased()) {
                outlier.second->compute_descriptor();
                outlier.second->update_mean_normal_and_distance_range();
            }
        }
        // Only the free keyframes are written; the ones moved to the fixed set in step 5 are no
        // longer in this map.
        for (const auto& entry : local_keyfrms) {
            entry.second->set_pose_cw(keyfrm_vtx_container.get_vertex(entry.second)->estimate());
        }
        for (const auto& entry : local_lms) {
            const auto& lm = entry.second;
            // Passes over landmarks erased just above or by another thread, and over those that
            // never got a vertex.
            if (lm->will_be_erased() || !lm_vtx_container.contains(lm)) {
                continue;
            }
            lm->set_pos_in_world(lm_vtx_container.get_vertex(lm)->estimate());
            // Repeated here because position and poses have changed since any refresh in the
            // outlier loop.
            lm->update_mean_normal_and_distance_range();
        }
    }
    return true;
}

} // namespace optimize
} // namespace vslam
