/*
 * Solves one synthetic scene with the graph optimiser and with Ceres, and compares the squared
 * reprojection error each of them ends at. Both start from the scene's initial poses and points
 * and hold the first num_fixed cameras still, so the two costs describe the same problem. Ceres
 * serves as the reference, and the comparison runs once for the perspective and once for the
 * equirectangular model.
 */
#include <gtest/gtest.h>

#include <random>

#include <ceres/ceres.h>

#include "graph_optimizer/optimization_algorithm_levenberg.h"
#include "graph_optimizer/sparse_optimizer.h"
#include "ceres_reprojection.h"
#include "synthetic_scene.h"
#include "vslam/optimize/internal/landmark_vertex.h"
#include "vslam/optimize/internal/se3/equirectangular_reproj_edge.h"
#include "vslam/optimize/internal/se3/mono_rectilinear_reproj_edge.h"

namespace {

using namespace vslam::optimize::internal;
using vslam::test::ceres_parameters;
using vslam::test::ceres_reprojection;
using vslam::test::synthetic_scene;

double ceres_cost(const synthetic_scene& scene) {
    ceres_parameters parameters = ceres_parameters::initial(scene);
    auto& cams = parameters.cams;
    auto& points = parameters.points;
    ceres::Problem problem;
    for (const auto& obs : scene.observations) {
        // The problem takes ownership of the cost function, which in turn owns the functor, so
        // neither is deleted here. Ceres knows parameter blocks by address: cams and points must
        // not be resized while the problem is in use.
        auto* cost = new ceres::AutoDiffCostFunction<ceres_reprojection, 2, 6, 3>(
            new ceres_reprojection(obs.pixel, scene.equirectangular));
        problem.AddResidualBlock(cost, nullptr, cams[obs.camera].data(), points[obs.point].data());
    }
    // A block can be set constant only once a residual block has introduced it, so this has to
    // follow the loop above.
    for (std::size_t i = 0; i < synthetic_scene::num_fixed; ++i) {
        problem.SetParameterBlockConstant(cams[i].data());
    }
    ceres::Solver::Options options;
    options.linear_solver_type = ceres::SPARSE_SCHUR;
    options.max_num_iterations = 100;
    options.function_tolerance = 1e-12;
    options.gradient_tolerance = 1e-12;
    options.parameter_tolerance = 1e-12;
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    return 2.0 * summary.final_cost;  // ceres reports half the sum of squares
}

double our_cost(const synthetic_scene& scene, int iterations, double& initial) {
    graphopt::SparseOptimizer optimizer;
    optimizer.setAlgorithm(std::make_unique<graphopt::OptimizationAlgorithmLevenberg>());
    std::vector<se3::shot_vertex*> shots;
    // One counter numbers cameras and landmarks alike, because vertex ids must be unique across
    // the graph: with n poses the first landmark gets id n.
    int id = 0;
    for (std::size_t i = 0; i < scene.initial_poses.size(); ++i) {
        auto* v = new se3::shot_vertex();
        v->setId(id++);
        v->setEstimate(scene.initial_poses[i]);
        v->setFixed(i < synthetic_scene::num_fixed);
        optimizer.addVertex(v);
        shots.push_back(v);
    }
    std::vector<landmark_vertex*> points;
    for (const auto& p : scene.initial_points) {
        auto* v = new landmark_vertex();
        v->setId(id++);
        v->setEstimate(p);
        // Landmarks are marked for elimination, which leaves a smaller system in the camera poses
        // alone.
        v->setMarginalized(true);
        optimizer.addVertex(v);
        points.push_back(v);
    }
    for (const auto& obs : scene.observations) {
        graphopt::Edge* edge = nullptr;
        if (scene.equirectangular) {
            auto* e = new se3::equirectangular_reproj_edge();
            e->cols_ = synthetic_scene::cols;
            e->rows_ = synthetic_scene::rows;
            e->setMeasurement(obs.pixel);
            edge = e;
        } else {
            auto* e = new se3::mono_perspective_reproj_edge();
            e->fx_ = synthetic_scene::fx, e->fy_ = synthetic_scene::fy;
            e->cx_ = synthetic_scene::cx, e->cy_ = synthetic_scene::cy;
            e->setMeasurement(obs.pixel);
            edge = e;
        }
        // Both edge types take the landmark in slot 0 and the camera in slot 1.
        edge->setVertex(0, points[obs.point]);
        edge->setVertex(1, shots[obs.camera]);
        optimizer.addEdge(edge);
    }
    optimizer.initializeOptimization();
    // The errors must be evaluated before activeChi2 can sum them, so that initial holds the cost
    // of the starting estimates.
    optimizer.computeActiveErrors();
    initial = optimizer.activeChi2();
    EXPECT_GT(optimizer.optimize(iterations), 0);
    return optimizer.activeChi2();
}

TEST(BundleAdjustment, FinalCostWithinOnePercentOfCeres) {
    for (const bool equirectangular : {false, true}) {
        const synthetic_scene scene = synthetic_scene::make(equirectangular, 12, 300, 1.0, 42);
        double initial = 0.0;
        const double ours = our_cost(scene, 50, initial);
        const double peer = ceres_cost(scene);
        RecordProperty(equirectangular ? "equirectangular_cost" : "perspective_cost",
                       std::to_string(ours) + " (ceres " + std::to_string(peer) + ")");
        // Starting from a cost of 1000 the result must fall below 100, and if Ceres reaches 50 it
        // may be at most 50.5.
        EXPECT_LT(ours, 0.1 * initial);
        EXPECT_LE(ours, peer * 1.01) << (equirectangular ? "equirectangular" : "perspective") << " ours " << ours
                                     << " ceres " << peer << " initial " << initial;
    }
}

} // namespace
