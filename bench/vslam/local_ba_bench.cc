// Local bundle adjustment of a 10-keyframe window (150 landmarks, panorama and pinhole) against
// Ceres solving the same reprojection problem from the same start with the same fixed poses.
#include <benchmark/benchmark.h>

#include <ceres/ceres.h>

#include "ceres_reprojection.h"
#include "local_map_fixture.h"
#include "vslam/optimize/local_bundle_adjuster.h"

namespace {

using vslam::test::local_map;
using vslam::test::ceres_parameters;
using vslam::test::ceres_reprojection;
using vslam::test::synthetic_scene;

// Times one call of the adjuster per iteration for a pinhole (argument 0) or equirectangular
// (argument 1) map. Each iteration gets a newly built map, so no solve starts from an earlier
// result; building and destroying it happen with the clock paused.
void BM_LocalBundleAdjuster(benchmark::State& state) {
    const bool equirectangular = state.range(0) != 0;
    const vslam::optimize::local_bundle_adjuster adjuster(YAML::Load("{}"), 5, 10);
    for (auto _ : state) {
        state.PauseTiming();
        auto map = std::make_unique<local_map>(equirectangular);
        state.ResumeTiming();
        benchmark::DoNotOptimize(adjuster.optimize(&map->map_db, map->keyfrms[9], nullptr));
        state.PauseTiming();
        map.reset();
        state.ResumeTiming();
    }
}

void BM_Ceres(benchmark::State& state) {
    const bool equirectangular = state.range(0) != 0;
    const synthetic_scene scene = synthetic_scene::make(equirectangular, 10, 150, 0.5, 11);
    for (auto _ : state) {
        // Ceres writes its solution into these blocks, so each iteration starts again from the
        // initial values. They are declared before the problem, which keeps raw pointers to them,
        // and must not be reallocated before Solve ends.
        ceres_parameters parameters = ceres_parameters::initial(scene);
        auto& cams = parameters.cams;
        auto& points = parameters.points;
        ceres::Problem problem;
        for (const auto& obs : scene.observations) {
            // Two residuals from a six-value camera block and a three-value point block. The
            // problem takes ownership of the cost and loss objects, so nothing is deleted here.
            auto* cost = new ceres::AutoDiffCostFunction<ceres_reprojection, 2, 6, 3>(
                new ceres_reprojection(obs.pixel, equirectangular));
            // HuberLoss takes a bound on the residual's length, hence the root: up to about 2.45
            // the cost is quadratic, beyond that it grows linearly.
            problem.AddResidualBlock(cost, new ceres::HuberLoss(std::sqrt(5.99146)), cams[obs.camera].data(),
                                     points[obs.point].data());
        }
        // The spanning root is fixed in the local window.
        problem.SetParameterBlockConstant(cams[0].data());
        ceres::Solver::Options options;
        options.linear_solver_type = ceres::SPARSE_SCHUR;
        options.max_num_iterations = 15;
        ceres::Solver::Summary summary;
        ceres::Solve(options, &problem, &summary);
        benchmark::DoNotOptimize(summary.final_cost);
    }
}

} // namespace

BENCHMARK(BM_LocalBundleAdjuster)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ceres)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
