/*
 * Refines keyframe poses and landmark positions together by building one graph of poses, points
 * and marker corners, joined by reprojection edges, and running Levenberg-Marquardt on it. The two
 * optimize() overloads differ in how another thread stops the run; they return the results in
 * containers keyed by id and leave the map itself unchanged. The variant for initialisation writes
 * its results straight into the keyframes and landmarks. All go through the same graph builder,
 * which fills vertex containers and per-landmark flags owned by the caller, and the caller then
 * reads the estimates from them.
 */
#include "vslam/optimize/global_bundle_adjuster.h"

#include <cmath>

#include "graph_optimizer/optimization_algorithm_levenberg.h"
#include "graph_optimizer/sparse_optimizer.h"
#include "vslam/camera/base.h"
#include "vslam/data/graph_node.h"
#include "vslam/data/keyframe.h"
#include "vslam/data/landmark.h"
#include "vslam/data/marker.h"
#include "vslam/feature/orb_params.h"
#include "vslam/optimize/internal/landmark_vertex_container.h"
#include "vslam/optimize/internal/marker_vertex_container.h"
#include "vslam/optimize/internal/se3/reproj_edge_wrapper.h"
#include "vslam/optimize/internal/se3/shot_vertex_container.h"
#include "vslam/optimize/terminate_action.h"
#include "vslam/util/converter.h"

namespace vslam {
namespace optimize {

namespace {

// Squared-error limits for two and three residual components. The edges take their square roots,
// about 2.45 and 2.80.
constexpr float chi_sq_2d = 5.99146f;
constexpr float chi_sq_3d = 7.81473f;

using reproj_edge_wrapper = internal::se3::reproj_edge_wrapper<data::keyframe>;

// Turns another thread's abort flag into a stop request of the optimiser's own thread.
class abort_watch final : public graphopt::HyperGraphAction {
public:
    explicit abort_watch(const std::atomic<bool>& abort_flag) : abort_flag_(abort_flag) {}

    // Registered as a post-iteration action, so an abort takes effect between iterations and an
    // iteration already running is finished first.
    graphopt::HyperGraphAction* operator()(graphopt::SparseOptimizer& optimizer, const Parameters&) override {
        if (abort_flag_.load()) {
            optimizer.setStopRequest(true);
        }
        return this;
    }

private:
    // Held by reference: the flag must outlive the optimisation run.
    const std::atomic<bool>& abort_flag_;
};

} // namespace

global_bundle_adjuster::global_bundle_adjuster(unsigned int num_iterations, bool use_huber_kernel)
    : num_iterations_(num_iterations), use_huber_kernel_(use_huber_kernel) {}

// Fills the optimiser and the three containers, then runs it. The flags must come in as one true
// per landmark; those of landmarks left without an observation are cleared, and the caller must
// not read an estimate for them.
void global_bundle_adjuster::optimize_impl(graphopt::SparseOptimizer& optimizer,
                                           const std::vector<std::shared_ptr<data::keyframe>>& keyfrms,
                                           const std::vector<std::shared_ptr<data::landmark>>& lms,
                                           const std::vector<std::shared_ptr<data::marker>>& markers,
                                           std::vector<bool>& landmark_is_optimized,
                                           internal::se3::shot_vertex_container& keyfrm_vtx_container,
                                           internal::landmark_vertex_container& lm_vtx_container,
                                           internal::marker_vertex_container& marker_vtx_container,
                                           unsigned int num_iterations, bool use_huber_kernel,
                                           bool* const force_stop_flag) const {
    optimizer.setAlgorithm(std::make_unique<graphopt::OptimizationAlgorithmLevenberg>());
    // The optimiser keeps this pointer, so the flag must stay valid for the whole run.
    if (force_stop_flag) {
        optimizer.setForceStopFlag(force_stop_flag);
    }

    for (const auto& keyfrm : keyfrms) {
        if (!keyfrm || keyfrm->will_be_erased()) {
            continue;
        }
        // Keyframes go in before anything else, because the loops below use the container to
        // decide which observations belong to this run. The flag sets a root of the spanning tree
        // apart from the other poses.
        optimizer.addVertex(keyfrm_vtx_container.create_vertex(keyfrm, keyfrm->graph_->is_spanning_root()));
    }

    std::vector<reproj_edge_wrapper> reproj_edge_wraps;
    // Only a capacity estimate of ten observations per landmark; the vector still grows beyond it.
    reproj_edge_wraps.reserve(10 * lms.size());
    const float sqrt_chi_sq_2d = std::sqrt(chi_sq_2d);
    const float sqrt_chi_sq_3d = std::sqrt(chi_sq_3d);

    for (std::size_t i = 0; i < lms.size(); ++i) {
        const auto& lm = lms[i];
        if (!lm || lm->will_be_erased()) {
            continue;
        }
        auto* lm_vtx = lm_vtx_container.create_vertex(lm, false);
        optimizer.addVertex(lm_vtx);

        unsigned int num_edges = 0;
        for (const auto& obs : lm->get_observations()) {
            const auto keyfrm = obs.first.lock();
            // Observations are held weakly, so a keyframe may be gone by now. One that exists but
            // was not passed in has no pose vertex and adds no constraint: a landmark seen by
            // keyframes 1, 2 and 9 gets two edges in a run over 1 and 2.
            if (!keyfrm || keyfrm->will_be_erased() || !keyfrm_vtx_container.contains(keyfrm)) {
                continue;
            }
            const unsigned int idx = obs.second;
            const auto& undist_keypt = keyfrm->frm_keypts_.undist_keypts.at(idx);
            // Without right-image coordinates, -1 is passed in their place.
            const float x_right = keyfrm->frm_keypts_.x_rights.empty() ? -1.0f : keyfrm->frm_keypts_.x_rights.at(idx);
            // Weights the edge by the pyramid level the keypoint was found on.
            const float inv_sigma_sq =
                keyfrm->orb_params_->inv_level_sigma2_.at(static_cast<unsigned int>(undist_keypt.octave));
            // Chosen by the camera setup and not by the single keypoint: each observation of a
            // non-monocular camera gets the three-component limit.
            const float sqrt_chi_sq =
                keyfrm->camera_->setup_type_ == camera::setup_type_t::Monocular ? sqrt_chi_sq_2d : sqrt_chi_sq_3d;
            reproj_edge_wrapper wrap(keyfrm, keyfrm_vtx_container.get_vertex(keyfrm), lm, lm_vtx, idx,
                                     undist_keypt.pt.x, undist_keypt.pt.y, x_right, inv_sigma_sq, sqrt_chi_sq,
                                     use_huber_kernel);
            // A point at zero depth or on a panorama's axis would make the system non-finite: the
            // observation stays out of the run.
            if (!wrap.projection_is_finite()) {
                // The run is initialised for level 0 below, which leaves out edges of any other
                // level.
                wrap.edge_->setLevel(1);
            }
            reproj_edge_wraps.push_back(wrap);
            optimizer.addEdge(wrap.edge_);
            ++num_edges;
        }

        // A point with no edge has nothing to constrain it, so its vertex is taken out again and
        // the cleared flag keeps its position from being collected.
        if (num_edges == 0) {
            optimizer.removeVertex(lm_vtx);
            landmark_is_optimized[i] = false;
        }
    }

    for (const auto& mkr : markers) {
        if (!mkr) {
            continue;
        }
        // Each marker adds one vertex per corner, and each corner gets an edge to every usable
        // keyframe that observed the marker.
        const auto corner_vertices = marker_vtx_container.create_vertices(mkr, true);
        for (unsigned int corner = 0; corner < corner_vertices.size(); ++corner) {
            optimizer.addVertex(corner_vertices[corner]);
            for (const auto& weak_keyfrm : mkr->observing_keyframes_) {
                const auto keyfrm = weak_keyfrm.lock();
                if (!keyfrm || keyfrm->will_be_erased() || !keyfrm_vtx_container.contains(keyfrm)) {
                    continue;
                }
                // A keyframe listed as observing the marker must hold its 2D detection under the
                // same id, otherwise at() throws.
                const auto& detection = keyfrm->markers_2d_.at(static_cast<unsigned int>(mkr->id_));
                const cv::Point2f& pt = detection.undist_corners_.at(corner);
                // Corners have no landmark, keypoint index or right-image coordinate to pass. They
                // get unit weight and no Huber kernel, whatever the caller chose for landmarks.
                reproj_edge_wrapper wrap(keyfrm, keyfrm_vtx_container.get_vertex(keyfrm), nullptr,
                                         corner_vertices[corner], 0, pt.x, pt.y, -1.0f, 1.0f, 0.0f, false);
                reproj_edge_wraps.push_back(wrap);
                optimizer.addEdge(wrap.edge_);
            }
        }
    }

    optimizer.initializeOptimization(0);
    optimizer.optimize(static_cast<int>(num_iterations));
}

// Stops through a plain flag that is handed to the optimiser itself.
bool global_bundle_adjuster::optimize(const std::vector<std::shared_ptr<data::keyframe>>& keyfrms,
                                      std::unordered_set<unsigned int>& optimized_keyframe_ids,
                                      std::unordered_set<unsigned int>& optimized_landmark_ids,
                                      landmark_positions& landmark_positions_after_ba,
                                      keyframe_poses& keyframe_poses_after_ba,
                                      bool* const force_stop_flag) const {
    return optimize_and_collect(keyfrms, optimized_keyframe_ids, optimized_landmark_ids, landmark_positions_after_ba,
                                keyframe_poses_after_ba, force_stop_flag, nullptr);
}

// Stops through an atomic flag, which is watched after each iteration instead of being handed to
// the optimiser.
bool global_bundle_adjuster::optimize(const std::vector<std::shared_ptr<data::keyframe>>& keyfrms,
                                      std::unordered_set<unsigned int>& optimized_keyframe_ids,
                                      std::unordered_set<unsigned int>& optimized_landmark_ids,
                                      landmark_positions& landmark_positions_after_ba,
                                      keyframe_poses& keyframe_poses_after_ba,
                                      const std::atomic<bool>& abort_flag) const {
    return optimize_and_collect(keyfrms, optimized_keyframe_ids, optimized_landmark_ids, landmark_positions_after_ba,
                                keyframe_poses_after_ba, nullptr, &abort_flag);
}

// Returns false when stopped from outside, with the output containers untouched. On success
// entries are added or overwritten by id; nothing already in the containers is removed.
bool global_bundle_adjuster::optimize_and_collect(const std::vector<std::shared_ptr<data::keyframe>>& keyfrms,
                                                  std::unordered_set<unsigned int>& optimized_keyframe_ids,
                                                  std::unordered_set<unsigned int>& optimized_landmark_ids,
                                                  landmark_positions& landmark_positions_after_ba,
                                                  keyframe_poses& keyframe_poses_after_ba, bool* const force_stop_flag,
                                                  const std::atomic<bool>* abort_flag) const {
    // An abort raised before the start saves gathering the landmarks and building the graph.
    if (abort_flag && abort_flag->load()) {
        return false;
    }
    std::vector<std::shared_ptr<data::landmark>> lms;
    std::unordered_set<unsigned int> lm_ids;
    std::vector<std::shared_ptr<data::marker>> markers;
    std::unordered_set<int> marker_ids;
    for (const auto& keyfrm : keyfrms) {
        if (!keyfrm) {
            continue;
        }
        for (const auto& lm : keyfrm->get_landmarks()) {
            // Insertion into the id set fails for a landmark already met, so one seen by several
            // keyframes is listed once, at its first appearance. Each must have a single vertex.
            if (lm && !lm->will_be_erased() && lm_ids.insert(lm->id_).second) {
                lms.push_back(lm);
            }
        }
    }
    for (const auto& keyfrm : keyfrms) {
        if (!keyfrm) {
            continue;
        }
        for (const auto& mkr : keyfrm->get_markers()) {
            // Markers are made unique by id in the same way, as neighbouring keyframes may share
            // them.
            if (mkr && marker_ids.insert(mkr->id_).second) {
                markers.push_back(mkr);
            }
        }
    }

    // Runs parallel to the landmark list: entry i belongs to lms[i], so the list must not be
    // reordered before the results are read.
    std::vector<bool> landmark_is_optimized(lms.size(), true);
    // The containers share one id counter because their vertices all enter the same optimiser,
    // where ids must be unique.
    auto vtx_id_offset = std::make_shared<unsigned int>(0);
    internal::se3::shot_vertex_container keyfrm_vtx_container(vtx_id_offset, static_cast<unsigned int>(keyfrms.size()));
    internal::landmark_vertex_container lm_vtx_container(vtx_id_offset, static_cast<unsigned int>(lms.size()));
    internal::marker_vertex_container marker_vtx_container(vtx_id_offset, static_cast<unsigned int>(markers.size()));

    graphopt::SparseOptimizer optimizer;
    terminate_action terminate;
    // Lets the run end before its iteration limit once an iteration gains too little.
    terminate.setGainThreshold(1e-3);
    // Declared out here so that the action outlives the block that registers it: the optimiser is
    // given only a raw pointer.
    std::unique_ptr<abort_watch> watch;
    if (abort_flag) {
        watch = std::make_unique<abort_watch>(*abort_flag);
        optimizer.addPostIterationAction(watch.get());
    }
    optimizer.addPostIterationAction(&terminate);

    optimize_impl(optimizer, keyfrms, lms, markers, landmark_is_optimized, keyfrm_vtx_container, lm_vtx_container,
                  marker_vtx_container, num_iterations_, use_huber_kernel_, force_stop_flag);
    // A stop asked from outside voids the results, read once the run is over
    // (an abort raised after the last iteration counts too), unless the run
    // had ended by its own gain test.
    const bool stopped_from_outside = (force_stop_flag && *force_stop_flag) || (abort_flag && abort_flag->load());
    // If the gain test ended the run after, say, iteration 4 and the abort came just afterwards,
    // the results are complete and are kept.
    if (stopped_from_outside && !terminate.stop_requested_) {
        return false;
    }

    for (const auto& keyfrm : keyfrms) {
        // The same test as when the vertices were made, so a keyframe without a vertex is not
        // looked up. It also drops one marked for erasure during the run.
        if (!keyfrm || keyfrm->will_be_erased()) {
            continue;
        }
        // The pose is stored as a matrix converted from the optimiser's own pose type.
        keyframe_poses_after_ba[keyfrm->id_] =
            util::se3_to_matrix(keyfrm_vtx_container.get_vertex(keyfrm)->estimate());
        optimized_keyframe_ids.insert(keyfrm->id_);
    }
    for (std::size_t i = 0; i < lms.size(); ++i) {
        const auto& lm = lms[i];
        // Landmarks that had no usable observation, or were marked for erasure during the run, get
        // no entry, so the id set tells the caller which positions were refined.
        if (!landmark_is_optimized[i] || !lm || lm->will_be_erased()) {
            continue;
        }
        landmark_positions_after_ba[lm->id_] = lm_vtx_container.get_vertex(lm)->estimate();
        optimized_landmark_ids.insert(lm->id_);
    }
    return true;
}

// Takes its landmarks and markers from the caller instead of gathering them from the keyframes,
// and registers no gain test, so it is bounded by the iteration count and the stop flag.
void global_bundle_adjuster::optimize_for_initialization(const std::vector<std::shared_ptr<data::keyframe>>& keyfrms,
                                                         const std::vector<std::shared_ptr<data::landmark>>& lms,
                                                         const std::vector<std::shared_ptr<data::marker>>& markers,
                                                         bool* const force_stop_flag) const {
    std::vector<bool> landmark_is_optimized(lms.size(), true);
    auto vtx_id_offset = std::make_shared<unsigned int>(0);
    internal::se3::shot_vertex_container keyfrm_vtx_container(vtx_id_offset, static_cast<unsigned int>(keyfrms.size()));
    internal::landmark_vertex_container lm_vtx_container(vtx_id_offset, static_cast<unsigned int>(lms.size()));
    internal::marker_vertex_container marker_vtx_container(vtx_id_offset, static_cast<unsigned int>(markers.size()));

    graphopt::SparseOptimizer optimizer;
    optimize_impl(optimizer, keyfrms, lms, markers, landmark_is_optimized, keyfrm_vtx_container, lm_vtx_container,
                  marker_vtx_container, num_iterations_, use_huber_kernel_, force_stop_flag);
    // Checked before anything is written back, so a stopped run leaves all poses and positions as
    // they were.
    if (force_stop_flag && *force_stop_flag) {
        return;
    }

    for (const auto& keyfrm : keyfrms) {
        if (!keyfrm || keyfrm->will_be_erased()) {
            continue;
        }
        // All poses are written before any landmark is touched, since the landmark update below
        // should see the refined keyframes.
        keyfrm->set_pose_cw(keyfrm_vtx_container.get_vertex(keyfrm)->estimate());
    }
    for (std::size_t i = 0; i < lms.size(); ++i) {
        const auto& lm = lms[i];
        if (!landmark_is_optimized[i] || !lm || lm->will_be_erased()) {
            continue;
        }
        lm->set_pos_in_world(lm_vtx_container.get_vertex(lm)->estimate());
        // The viewing direction and distance range depend on where the point lies, so they are
        // recomputed once its position has changed.
        lm->update_mean_normal_and_distance_range();
    }
}

} // namespace optimize
} // namespace vslam
