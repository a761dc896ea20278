/*
 * Refines the similarity transform between two keyframes in two runs over one graph. The transform
 * is the only vertex; keyframe poses and landmark positions stay fixed. Each usable match adds a
 * pair of edges, one measured in each keyframe, and the pair stands or falls together. A first
 * short run settles the transform enough to strike out bad pairs, then a second run works on the
 * rest. Rejected matches become null in the caller's vector as they are found, while sim3_12 is
 * written only after the second run.
 */
#include "vslam/optimize/transform_optimizer.h"

#include <cmath>

#include "graph_optimizer/optimization_algorithm_levenberg.h"
#include "graph_optimizer/robust_kernel.h"
#include "graph_optimizer/sparse_optimizer.h"
#include "vslam/camera/equirectangular.h"
#include "vslam/data/keyframe.h"
#include "vslam/data/landmark.h"
#include "vslam/feature/orb_params.h"
#include "vslam/optimize/internal/se3/pinhole_intrinsics.h"
#include "vslam/optimize/internal/sim3/equirectangular_backward_reproj_edge.h"
#include "vslam/optimize/internal/sim3/equirectangular_forward_reproj_edge.h"
#include "vslam/optimize/internal/sim3/rectilinear_backward_reproj_edge.h"
#include "vslam/optimize/internal/sim3/rectilinear_forward_reproj_edge.h"

namespace vslam {
namespace optimize {

namespace {

using internal::sim3::base_backward_reproj_edge;
using internal::sim3::base_forward_reproj_edge;

// Ties the two edges of a match to its slot in matched_landmarks, so that either edge failing can
// clear that slot. The edge pointers do not own: the edges are handed to the optimizer.
struct reproj_edge_pair {
    base_forward_reproj_edge* forward_edge;
    base_backward_reproj_edge* backward_edge;
    std::shared_ptr<data::keyframe> keyframe_1;
    std::shared_ptr<data::keyframe> keyframe_2;
    unsigned int keypoint_idx_1;
    int keypoint_idx_2;
    std::shared_ptr<data::landmark> landmark_1;
    std::shared_ptr<data::landmark> landmark_2;
};

// The edge kind follows the camera model of the keyframe whose keypoint is measured.
template <typename Base, typename Perspective, typename Equirectangular>
Base* create_edge(const camera::base* camera) {
    if (camera->model_type_ == camera::model_type_t::Equirectangular) {
        auto* edge = new Equirectangular();
        edge->cols_ = static_cast<double>(camera->cols_);
        edge->rows_ = static_cast<double>(camera->rows_);
        return edge;
    }
    auto* edge = new Perspective();
    const auto intrinsics = internal::se3::intrinsics_of(camera);
    edge->fx_ = intrinsics.fx;
    edge->fy_ = intrinsics.fy;
    edge->cx_ = intrinsics.cx;
    edge->cy_ = intrinsics.cy;
    return edge;
}

// The weight of the keypoint's octave applies equally to x and y. at() throws on an index or
// octave out of range, so the edge should already have an owner when this is called.
template <typename Edge>
void set_observation(Edge* edge, const data::keyframe& keyfrm, unsigned int idx, const Eigen::Vector3d& pos_w,
                     graphopt::Vertex* vtx, float huber_width) {
    const cv::KeyPoint& keypt = keyfrm.frm_keypts_.undist_keypts.at(idx);
    const float weight = keyfrm.orb_params_->inv_level_sigma2_.at(static_cast<unsigned int>(keypt.octave));
    edge->setMeasurement(Eigen::Vector2d(keypt.pt.x, keypt.pt.y));
    edge->setInformation(Eigen::Matrix2d::Identity() * weight);
    edge->pos_w_ = pos_w;
    edge->setVertex(0, vtx);
    auto* kernel = new graphopt::RobustKernelHuber();
    kernel->setDelta(huber_width);
    edge->setRobustKernel(kernel);
}

} // namespace

transform_optimizer::transform_optimizer(bool fixed_scale, unsigned int num_iterations)
    : fixed_scale_(fixed_scale), num_iterations_(num_iterations) {}

unsigned int transform_optimizer::optimize(const std::shared_ptr<data::keyframe>& keyfrm_1,
                                           const std::shared_ptr<data::keyframe>& keyfrm_2,
                                           std::vector<std::shared_ptr<data::landmark>>& matched_landmarks,
                                           graphopt::Sim3& sim3_12, float chi_sq) const {
    // The Huber width is measured on the error itself and chi_sq on its square, so a chi_sq of 9
    // gives a width of 3.
    const float huber_width = std::sqrt(chi_sq);
    const double threshold = chi_sq;

    graphopt::SparseOptimizer optimizer;
    optimizer.setAlgorithm(std::make_unique<graphopt::OptimizationAlgorithmLevenberg>());

    auto* transform_vtx = new internal::sim3::transform_vertex();
    transform_vtx->setId(0);
    transform_vtx->setFixed(false);
    transform_vtx->setEstimate(sim3_12);
    transform_vtx->fixed_scale_ = fixed_scale_;
    transform_vtx->rot_cw_1_ = keyfrm_1->get_rotation();
    transform_vtx->trans_cw_1_ = keyfrm_1->get_translation();
    transform_vtx->rot_cw_2_ = keyfrm_2->get_rotation();
    transform_vtx->trans_cw_2_ = keyfrm_2->get_translation();
    optimizer.addVertex(transform_vtx);

    const auto landmarks_1 = keyfrm_1->get_landmarks();
    std::vector<reproj_edge_pair> pairs;
    pairs.reserve(matched_landmarks.size());
    // idx_1 is a keypoint of keyframe 1 and indexes both vectors; at() throws if a match lies
    // beyond the end of landmarks_1.
    for (unsigned int idx_1 = 0; idx_1 < matched_landmarks.size(); ++idx_1) {
        const auto& lm_2 = matched_landmarks[idx_1];
        if (!lm_2) {
            continue;
        }
        const auto& lm_1 = landmarks_1.at(idx_1);
        // A match skipped here or just below keeps its entry in matched_landmarks but is not
        // counted as an inlier.
        if (!lm_1 || lm_1->will_be_erased() || lm_2->will_be_erased()) {
            continue;
        }
        const int idx_2 = lm_2->get_index_in_keyframe(keyfrm_2);
        if (idx_2 < 0) {
            continue;
        }

        auto* forward_edge = create_edge<base_forward_reproj_edge, internal::sim3::perspective_forward_reproj_edge,
                                         internal::sim3::equirectangular_forward_reproj_edge>(keyfrm_1->camera_);
        // Owns the edge until the optimizer takes it, so an exception in between does not leak it.
        std::unique_ptr<base_forward_reproj_edge> forward_owner(forward_edge);
        // The landmarks cross over: keyframe 1's keypoint is compared with the landmark matched
        // from keyframe 2, and the backward edge does the reverse.
        set_observation(forward_edge, *keyfrm_1, idx_1, lm_2->get_pos_in_world(), transform_vtx, huber_width);
        auto* backward_edge = create_edge<base_backward_reproj_edge, internal::sim3::perspective_backward_reproj_edge,
                                          internal::sim3::equirectangular_backward_reproj_edge>(keyfrm_2->camera_);
        std::unique_ptr<base_backward_reproj_edge> backward_owner(backward_edge);
        set_observation(backward_edge, *keyfrm_2, static_cast<unsigned int>(idx_2), lm_1->get_pos_in_world(),
                        transform_vtx, huber_width);

        // A landmark at zero depth or on a panorama's axis gives a non-finite error that would
        // spoil the system: the pair stays out of both runs and fails the first test.
        forward_edge->computeError();
        backward_edge->computeError();
        if (!forward_edge->error().allFinite() || !backward_edge->error().allFinite()) {
            forward_edge->setLevel(1);
            backward_edge->setLevel(1);
        }

        optimizer.addEdge(forward_owner.release());
        optimizer.addEdge(backward_owner.release());
        // The pair keeps its own shared pointers, so clearing an entry of matched_landmarks later
        // cannot free a landmark still held here.
        pairs.push_back({forward_edge, backward_edge, keyfrm_1, keyfrm_2, idx_1, idx_2, lm_1, lm_2});
    }

    if (pairs.empty()) {
        return 0;
    }
    optimizer.initializeOptimization(0);
    optimizer.optimize(5);

    // First pass: a chi-square equal to the threshold, or not a number, rejects the pair.
    unsigned int num_outliers = 0;
    for (auto& pair : pairs) {
        // A pair kept out of the run keeps its non-finite error from the start; recomputing it
        // with the new transform could give a finite value and let it back in.
        if (pair.forward_edge->level() == 0) {
            pair.forward_edge->computeError();
            pair.backward_edge->computeError();
        }
        if (!(threshold > pair.forward_edge->chi2()) || !(threshold > pair.backward_edge->chi2())) {
            matched_landmarks.at(pair.keypoint_idx_1) = nullptr;
            pair.forward_edge->setLevel(1);
            pair.backward_edge->setLevel(1);
            ++num_outliers;
        }
    }

    // Too few pairs for a second run: 14 with 5 struck out leave 9, so 0 is returned. The struck
    // entries stay null and sim3_12 keeps its old value.
    if (pairs.size() - num_outliers < 10) {
        return 0;
    }

    // Rebuilds the active set without the pairs just moved to level 1, then goes on from the first
    // run's estimate with the Huber kernels still in place.
    optimizer.initializeOptimization(0);
    optimizer.optimize(static_cast<int>(num_iterations_));

    unsigned int num_inliers = 0;
    for (auto& pair : pairs) {
        if (pair.forward_edge->level() != 0 || pair.backward_edge->level() != 0) {
            continue;
        }
        pair.forward_edge->computeError();
        pair.backward_edge->computeError();
        if (threshold < pair.forward_edge->chi2() || threshold < pair.backward_edge->chi2()) {
            matched_landmarks.at(pair.keypoint_idx_1) = nullptr;
        } else {
            ++num_inliers;
        }
    }

    // Written even when no inlier is left.
    sim3_12 = transform_vtx->estimate();
    return num_inliers;
}

} // namespace optimize
} // namespace vslam
