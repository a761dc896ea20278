/*
 * Generates a bundle-adjustment problem with known truth. make() places the cameras, scatters
 * points around the origin and passes each point through a true pose and project() to get a noisy
 * pixel. True and initial lists share their indices, and an observation refers to its camera and
 * point by them. One generator serves all the draws, so adding or moving a draw changes the rest
 * of the scene.
 */
#pragma once

#include <random>
#include <vector>

#include <Eigen/Core>
#include <Eigen/StdVector>

#include "graph_optimizer/se3_quat.h"

namespace vslam {
namespace test {

// Cameras on a ring looking at a cloud of points, with noisy observations and perturbed
// initial estimates: the fixture of the bundle-adjustment tests and benchmark.
struct synthetic_scene {
    static constexpr double fx = 500.0, fy = 500.0, cx = 320.0, cy = 240.0;
    static constexpr unsigned int cols = 1920, rows = 960;
    // Two exact poses settle position, orientation and scale, which the pixels alone leave open.
    static constexpr std::size_t num_fixed = 2;

    struct observation {
        std::size_t camera;
        std::size_t point;
        Eigen::Vector2d pixel;
        EIGEN_MAKE_ALIGNED_OPERATOR_NEW
    };

    bool equirectangular = false;
    std::vector<graphopt::SE3Quat, Eigen::aligned_allocator<graphopt::SE3Quat>> true_poses, initial_poses;
    std::vector<Eigen::Vector3d, Eigen::aligned_allocator<Eigen::Vector3d>> true_points, initial_points;
    std::vector<observation, Eigen::aligned_allocator<observation>> observations;

    // In a panorama the +z direction maps to the centre (960, 480) and +x to column 0.75 * 1920 =
    // 1440. The point must not be the camera centre, and the perspective branch also needs a
    // non-zero depth.
    static Eigen::Vector2d project(bool equi, const Eigen::Vector3d& p) {
        if (equi) {
            const double lon = std::atan2(p(0), p(2));
            const double lat = std::asin(p(1) / p.norm());
            return {(lon / (2 * M_PI) + 0.5) * cols, (0.5 + lat / M_PI) * rows};
        }
        return {fx * p(0) / p(2) + cx, fy * p(1) / p(2) + cy};
    }

    // Needs at least two cameras, because the arc of -0.6 to 0.6 radians is divided by num_cameras
    // - 1.
    static synthetic_scene make(bool equi, std::size_t num_cameras, std::size_t num_points, double pixel_noise,
                                unsigned int seed) {
        synthetic_scene s;
        s.equirectangular = equi;
        std::mt19937 rng(seed);
        std::normal_distribution<double> n(0.0, 1.0);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (std::size_t i = 0; i < num_cameras; ++i) {
            // Cameras on an arc at distance 6 from the origin, looking at it.
            const double a = -0.6 + 1.2 * static_cast<double>(i) / static_cast<double>(num_cameras - 1);
            // For a = 0 the camera stands at z = -6 and looks along +z. Turning it by -a gives the
            // viewing direction (-sin a, 0, cos a), back towards the middle of the arc.
            const Eigen::Vector3d centre(6 * std::sin(a), 0.3 * u(rng), -6 * std::cos(a));
            const Eigen::Matrix3d r_wc = Eigen::AngleAxisd(-a, Eigen::Vector3d::UnitY()).toRotationMatrix();
            const Eigen::Matrix3d r_cw = r_wc.transpose();
            s.true_poses.emplace_back(r_cw, -r_cw * centre);
            graphopt::Vector6d noise;
            noise << 0.01 * n(rng), 0.01 * n(rng), 0.01 * n(rng), 0.05 * n(rng), 0.05 * n(rng), 0.05 * n(rng);
            // The noise is drawn for the fixed cameras too, so num_fixed does not shift the random
            // sequence.
            s.initial_poses.push_back(i < num_fixed ? s.true_poses.back()
                                                    : graphopt::SE3Quat::exp(noise) * s.true_poses.back());
        }
        for (std::size_t j = 0; j < num_points; ++j) {
            const Eigen::Vector3d p(1.5 * u(rng), 1.0 * u(rng), 1.5 * u(rng));
            s.true_points.push_back(p);
            s.initial_points.push_back(p + 0.05 * Eigen::Vector3d(n(rng), n(rng), n(rng)));
            for (std::size_t i = 0; i < num_cameras; ++i) {
                const Eigen::Vector3d pc = s.true_poses[i].map(p);
                const Eigen::Vector2d px = project(equi, pc);
                // Only perspective views can miss a point; in panoramas 10 cameras and 100 points
                // give 1000 observations. The check precedes the noise, so a stored pixel may lie
                // slightly outside the image.
                if (!equi && (pc(2) <= 0 || px(0) < 0 || px(0) > 640 || px(1) < 0 || px(1) > 480)) {
                    continue;
                }
                s.observations.push_back({i, j, px + pixel_noise * Eigen::Vector2d(n(rng), n(rng))});
            }
        }
        return s;
    }
};

} // namespace test
} // namespace vslam
