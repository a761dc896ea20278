// The synthetic scene's reprojection error in the form Ceres differentiates
// automatically: the reference the bundle adjusters are measured against.
// Camera parameters: an angle-axis rotation, then the translation.
#pragma once

#include <cmath>

#include <Eigen/Core>
#include <ceres/ceres.h>
#include <ceres/rotation.h>

#include "synthetic_scene.h"

namespace vslam {
namespace test {

struct ceres_reprojection {
    ceres_reprojection(const Eigen::Vector2d& obs, bool equirectangular) : obs_(obs), equi_(equirectangular) {}

    template <typename T>
    bool operator()(const T* const cam, const T* const point, T* residual) const {
        T p[3];
        ceres::AngleAxisRotatePoint(cam, point, p);
        p[0] += cam[3];
        p[1] += cam[4];
        p[2] += cam[5];
        if (equi_) {
            const T lon = ceres::atan2(p[0], p[2]);
            const T lat = ceres::asin(p[1] / ceres::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
            residual[0] = T(obs_(0)) - (lon / T(2.0 * M_PI) + T(0.5)) * T(synthetic_scene::cols);
            residual[1] = T(obs_(1)) - (T(0.5) + lat / T(M_PI)) * T(synthetic_scene::rows);
        } else {
            residual[0] = T(obs_(0)) - (T(synthetic_scene::fx) * p[0] / p[2] + T(synthetic_scene::cx));
            residual[1] = T(obs_(1)) - (T(synthetic_scene::fy) * p[1] / p[2] + T(synthetic_scene::cy));
        }
        return true;
    }

    Eigen::Vector2d obs_;
    bool equi_;
};

} // namespace test
} // namespace vslam
