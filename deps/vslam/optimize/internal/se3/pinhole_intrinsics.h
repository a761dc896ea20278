/*
 * Reads the four pinhole parameters out of a camera after picking its concrete type from the model
 * tag.
 */
#pragma once

#include "vslam/camera/fisheye.h"
#include "vslam/camera/rectilinear.h"
#include "vslam/camera/radial_division.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace se3 {

// Filled by position in intrinsics_of(), so reordering the fields would silently mix up the
// values.
struct pinhole_intrinsics {
    double fx, fy, cx, cy;
};

// The intrinsics the perspective, fisheye and radial-division models hold alike.
inline pinhole_intrinsics intrinsics_of(const camera::base* camera) {
    switch (camera->model_type_) {
        case camera::model_type_t::Perspective: {
            const auto* c = static_cast<const camera::perspective*>(camera);
            return {c->fx_, c->fy_, c->cx_, c->cy_};
        }
        case camera::model_type_t::Fisheye: {
            const auto* c = static_cast<const camera::fisheye*>(camera);
            return {c->fx_, c->fy_, c->cx_, c->cy_};
        }
        // Any other model is cast to radial division, so callers have to branch off
        // equirectangular cameras beforehand.
        default: {
            const auto* c = static_cast<const camera::radial_division*>(camera);
            return {c->fx_, c->fy_, c->cx_, c->cy_};
        }
    }
}

} // namespace se3
} // namespace internal
} // namespace optimize
} // namespace vslam
