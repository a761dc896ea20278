// One pose optimisation (4 passes of 10 iterations) of a 1920 x 960 panorama frame that sees
// 4000 landmarks, one in ten an outlier: the size of a tracked frame at that resolution.
#include <benchmark/benchmark.h>

#include <random>

#include "map_fixture.h"
#include "vslam/camera/equirectangular.h"
#include "vslam/optimize/pose_optimizer.h"

namespace {

using namespace vslam;

// Builds a synthetic frame with a known pose, then times the optimiser from a slightly wrong
// start, for 300 and 4000 landmarks. The fixed seed makes every run see the same data, and the
// scene is built before the loop.
void BM_PoseOptimizer(benchmark::State& state) {
    const auto num = static_cast<unsigned int>(state.range(0));
    test::map_fixture f;
    const camera::equirectangular cam{"equi", camera::color_order_t::Gray, 1920, 960, 30.0};
    const auto ref = f.keyframe(0, 1);
    const graphopt::SE3Quat true_pose(
        Eigen::Quaterniond(Eigen::AngleAxisd(0.2, Eigen::Vector3d(0.3, 1, 0.1).normalized())),
        Eigen::Vector3d(0.1, -0.2, 0.3));
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::normal_distribution<double> n(0.0, 0.5);
    data::frame_keypoints keypts;
    keypts.n_keypts = num;
    std::vector<std::shared_ptr<data::landmark>> landmarks;
    for (unsigned int i = 0; i < num; ++i) {
        // Drawn in camera coordinates on all sides of the camera, as a panorama can see behind
        // itself; the inverse pose then gives the world position.
        Eigen::Vector3d pc(4 * u(rng), 2 * u(rng), 4 * u(rng));
        const Eigen::Vector3d pw = true_pose.inverse().map(pc);
        Eigen::Vector2d px;
        float x_right;
        cam.reproject_to_image(true_pose.rotation().toRotationMatrix(), true_pose.translation(), pw, px, x_right);
        px += Eigen::Vector2d(n(rng), n(rng));
        // Indices 3, 13, 23 and so on become outliers, 400 of 4000: x moves by 20 to 60 pixels, y
        // by -60 to -20.
        if (i % 10 == 3) {
            px += Eigen::Vector2d(40 + 20 * u(rng), -40 + 20 * u(rng));
        }
        keypts.undist_keypts.emplace_back(static_cast<float>(px(0)), static_cast<float>(px(1)), 1.0f, -1.0f, 0.0f,
                                          static_cast<int>(i % 4));
        // Landmark i belongs to keypoint i, so both lists must grow together.
        landmarks.push_back(std::make_shared<data::landmark>(i, pw, ref));
    }
    graphopt::Vector6d d;
    d << 0.002, -0.001, 0.0015, 0.01, 0.005, -0.008;
    // The small twist is applied on top of the true pose. start is const, so each iteration solves
    // from the same error.
    const Eigen::Matrix4d start = (graphopt::SE3Quat::exp(d) * true_pose).to_homogeneous_matrix();
    const optimize::pose_optimizer optimizer(4, 10);
    graphopt::SE3Quat pose;
    std::vector<bool> flags;
    for (auto _ : state) {
        benchmark::DoNotOptimize(optimizer.optimize_impl(start, keypts, &f.orb, &cam, landmarks, pose, flags));
    }
}
BENCHMARK(BM_PoseOptimizer)->Arg(300)->Arg(4000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
