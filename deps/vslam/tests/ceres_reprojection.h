// The synthetic scene as Ceres solves it, the reference the bundle adjusters
// are measured against: its reprojection error in the form Ceres
// differentiates automatically, and its initial parameter blocks.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>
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

// The scene's initial cameras (angle-axis rotation, then translation) and
// points as Ceres' parameter blocks.
struct ceres_parameters {
    std::vector<std::array<double, 6>> cams;
    std::vector<std::array<double, 3>> points;

    static ceres_parameters initial(const synthetic_scene& scene) {
        ceres_parameters p;
        p.cams.resize(scene.initial_poses.size());
        for (std::size_t i = 0; i < p.cams.size(); ++i) {
            const Eigen::AngleAxisd aa(scene.initial_poses[i].rotation());
            const Eigen::Vector3d v = aa.axis() * aa.angle();
            const Eigen::Vector3d& t = scene.initial_poses[i].translation();
            p.cams[i] = {v(0), v(1), v(2), t(0), t(1), t(2)};
        }
        p.points.resize(scene.initial_points.size());
        for (std::size_t j = 0; j < p.points.size(); ++j) {
            p.points[j] = {scene.initial_points[j](0), scene.initial_points[j](1), scene.initial_points[j](2)};
        }
        return p;
    }
};

} // namespace test
} // namespace vslam
