/*
 * Picks one of three edge types from the camera model and the sign of the right-image coordinate,
 * fills it with measurement, weight and intrinsics, and ties it to a landmark vertex and a pose
 * vertex. The edge is held through its base pointer, so the later checks repeat the constructor's
 * choice to cast it back. Those checks read the vertices' current estimates, so their answers
 * change as the optimisation moves them.
 */
#pragma once

#include <memory>

#include "graph_optimizer/robust_kernel.h"
#include "vslam/camera/base.h"
#include "vslam/optimize/internal/landmark_vertex.h"
#include "vslam/optimize/internal/se3/equirectangular_reproj_edge.h"
#include "vslam/optimize/internal/se3/mono_rectilinear_reproj_edge.h"
#include "vslam/optimize/internal/se3/pinhole_intrinsics.h"
#include "vslam/optimize/internal/se3/shot_vertex.h"
#include "vslam/optimize/internal/se3/stereo_rectilinear_reproj_edge.h"

namespace vslam {
namespace data {
class landmark;
}
namespace optimize {
namespace internal {
namespace se3 {

// Builds the reprojection edge that fits the observer's camera for one observation and keeps
// what is needed to judge it after the optimisation.
template <typename T>
class reproj_edge_wrapper {
public:
    // Neither shot nor its camera may be null, since both are dereferenced here. A null lm is
    // accepted and merely stored, which suits points that are not landmarks.
    reproj_edge_wrapper(const std::shared_ptr<T>& shot, shot_vertex* shot_vtx,
                        const std::shared_ptr<data::landmark>& lm, landmark_vertex* lm_vtx, unsigned int idx,
                        float obs_x, float obs_y, float obs_x_right, float inv_sigma_sq, float sqrt_chi_sq,
                        bool use_huber_loss);
    virtual ~reproj_edge_wrapper() = default;

    // True for panoramas; for pinhole models whether the point lies strictly in front.
    bool depth_is_positive() const;
    // Whether the error and its Jacobians are finite under the current estimates.
    bool projection_is_finite() const;

    // Created in the constructor and not deleted by the wrapper, so copies of a wrapper share one
    // edge.
    graphopt::Edge* edge_;
    const camera::base* camera_;
    std::shared_ptr<T> shot_;
    std::shared_ptr<data::landmark> lm_;
    unsigned int keypoint_index_;
    // Together with the camera model this tells the concrete type behind edge_; changing either
    // after construction would make the casts below invalid.
    bool is_monocular_;
};

template <typename T>
reproj_edge_wrapper<T>::reproj_edge_wrapper(const std::shared_ptr<T>& shot, shot_vertex* shot_vtx,
                                            const std::shared_ptr<data::landmark>& lm, landmark_vertex* lm_vtx,
                                            unsigned int idx, float obs_x, float obs_y, float obs_x_right,
                                            float inv_sigma_sq, float sqrt_chi_sq, bool use_huber_loss)
    : camera_(shot->camera_), shot_(shot), lm_(lm), keypoint_index_(idx), is_monocular_(obs_x_right < 0) {
    // The panorama case is tested first, so obs_x_right plays no part in the edge built for it.
    if (camera_->model_type_ == camera::model_type_t::Equirectangular) {
        auto* edge = new equirectangular_reproj_edge();
        edge->setMeasurement(Eigen::Vector2d(obs_x, obs_y));
        // The information matrix scales the squared error: with inv_sigma_sq = 0.25 an offset of 4
        // pixels counts as 16 * 0.25 = 4.
        edge->setInformation(Eigen::Matrix2d::Identity() * inv_sigma_sq);
        edge->cols_ = camera_->cols_;
        edge->rows_ = camera_->rows_;
        edge_ = edge;
    } else if (is_monocular_) {
        const pinhole_intrinsics k = intrinsics_of(camera_);
        auto* edge = new mono_perspective_reproj_edge();
        edge->setMeasurement(Eigen::Vector2d(obs_x, obs_y));
        edge->setInformation(Eigen::Matrix2d::Identity() * inv_sigma_sq);
        edge->fx_ = k.fx, edge->fy_ = k.fy, edge->cx_ = k.cx, edge->cy_ = k.cy;
        edge_ = edge;
    } else {
        const pinhole_intrinsics k = intrinsics_of(camera_);
        auto* edge = new stereo_perspective_reproj_edge();
        // The third component is the keypoint's x in the right image, which the edge predicts as u
        // - focal_x_baseline / z.
        edge->setMeasurement(Eigen::Vector3d(obs_x, obs_y, obs_x_right));
        edge->setInformation(Eigen::Matrix3d::Identity() * inv_sigma_sq);
        edge->fx_ = k.fx, edge->fy_ = k.fy, edge->cx_ = k.cx, edge->cy_ = k.cy;
        edge->focal_x_baseline_ = camera_->focal_x_baseline_;
        edge_ = edge;
    }
    // The slots are fixed by the edges, which read the landmark from vertex 0 and the pose from
    // vertex 1 and cast without a check.
    edge_->setVertex(0, lm_vtx);
    edge_->setVertex(1, shot_vtx);
    if (use_huber_loss) {
        auto* kernel = new graphopt::RobustKernelHuber();
        // The delta is compared with the error's square root, hence the root of the chi-square
        // limit and not the limit itself.
        kernel->setDelta(sqrt_chi_sq);
        edge_->setRobustKernel(kernel);
    }
}

template <typename T>
bool reproj_edge_wrapper<T>::depth_is_positive() const {
    switch (camera_->model_type_) {
        case camera::model_type_t::Perspective:
        case camera::model_type_t::Fisheye:
        case camera::model_type_t::RadialDivision:
            // The edge is a pinhole one here, and is_monocular_ decides between the two types just
            // as it did in the constructor.
            return is_monocular_ ? static_cast<const mono_perspective_reproj_edge*>(edge_)->depth_is_positive()
                                 : static_cast<const stereo_perspective_reproj_edge*>(edge_)->depth_is_positive();
        default:
            return true;
    }
}

template <typename T>
bool reproj_edge_wrapper<T>::projection_is_finite() const {
    if (camera_->model_type_ == camera::model_type_t::Equirectangular) {
        const Eigen::Vector3d p = static_cast<const equirectangular_reproj_edge*>(edge_)->point_in_camera();
        // The sum is the squared distance from the vertical axis. For p = (0, 1, 0) it is 0: the
        // pixel can still be computed, but the longitude derivative divides by it.
        return p.allFinite() && p(0) * p(0) + p(2) * p(2) > 0.0;
    }
    const Eigen::Vector3d p = is_monocular_
                                  ? static_cast<const mono_perspective_reproj_edge*>(edge_)->point_in_camera()
                                  : static_cast<const stereo_perspective_reproj_edge*>(edge_)->point_in_camera();
    // Negative depth passes, because the division still gives finite numbers; depth_is_positive()
    // is the check that turns such a point down.
    return p.allFinite() && p(2) != 0.0;
}

} // namespace se3
} // namespace internal
} // namespace optimize
} // namespace vslam
