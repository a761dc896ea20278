/*
 * Compares the global bundle adjuster with Ceres on the same synthetic map and checks what it
 * hands back and how it stops. map_cost() and ceres_cost() measure the same robust reprojection
 * cost, one at the map's current values and the other after Ceres has solved from them.
 * optimize_for_initialization() writes its result into the map, whereas optimize() fills the
 * caller's containers and leaves the map alone. The later tests cover erased keyframes, a stop
 * flag that is also set by the run itself, and an atomic abort flag.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <map>

#include <ceres/ceres.h>
#include <ceres/rotation.h>

#include "ceres_reprojection.h"
#include "local_map_fixture.h"
#include "vslam/data/bow_database.h"
#include "vslam/optimize/global_bundle_adjuster.h"

namespace {

using namespace vslam;
using test::local_map;
using test::synthetic_scene;

const double huber_width = std::sqrt(5.99146f);

// Takes the squared error and grows linearly with the error beyond the width, which limits the
// pull of outliers. Both branches meet at the threshold. An e2 of 4 stays 4, while an e2 of 100
// becomes 2 * 2.448 * 10 - 5.991, about 42.96.
double huber(double e2) {
    return e2 <= huber_width * huber_width ? e2 : 2.0 * huber_width * std::sqrt(e2) - huber_width * huber_width;
}

// Robust cost of the map's current poses and positions.
double map_cost(const local_map& m) {
    double cost = 0.0;
    for (const auto& lm : m.lms) {
        for (const auto& obs : lm->get_observations()) {
            // Observations hold weak references to their keyframes. The lock is not tested for
            // null, so the keyframes have to be alive while the cost is summed.
            const auto keyfrm = obs.first.lock();
            const Eigen::Vector3d p = keyfrm->get_rotation() * lm->get_pos_in_world() + keyfrm->get_translation();
            const cv::Point2f& px = keyfrm->frm_keypts_.undist_keypts.at(obs.second).pt;
            const Eigen::Vector2d e = Eigen::Vector2d(px.x, px.y) - synthetic_scene::project(m.scene.equirectangular, p);
            cost += huber(e.squaredNorm());
        }
    }
    return cost;
}

// The same problem solved by Ceres from the map's start values, the spanning root held.
double ceres_cost(const local_map& m) {
    // Sized once and never grown: the problem keeps raw pointers into this array and into points,
    // and a reallocation would leave them dangling.
    std::vector<std::array<double, 6>> cams(m.keyfrms.size());
    for (std::size_t i = 0; i < cams.size(); ++i) {
        const Eigen::AngleAxisd aa(m.keyfrms[i]->get_rotation());
        const Eigen::Vector3d v = aa.axis() * aa.angle();
        const Eigen::Vector3d t = m.keyfrms[i]->get_translation();
        // Rotation vector first, then translation, in the six-value block passed to the residual.
        cams[i] = {v(0), v(1), v(2), t(0), t(1), t(2)};
    }
    std::vector<std::array<double, 3>> points(m.lms.size());
    ceres::Problem problem;
    for (std::size_t j = 0; j < m.lms.size(); ++j) {
        const Eigen::Vector3d pos = m.lms[j]->get_pos_in_world();
        points[j] = {pos(0), pos(1), pos(2)};
        for (const auto& obs : m.lms[j]->get_observations()) {
            const auto keyfrm = obs.first.lock();
            const cv::Point2f& px = keyfrm->frm_keypts_.undist_keypts.at(obs.second).pt;
            auto* cost = new ceres::AutoDiffCostFunction<test::ceres_reprojection, 2, 6, 3>(
                new test::ceres_reprojection(Eigen::Vector2d(px.x, px.y), m.scene.equirectangular));
            // The block is looked up by keyframe id, so ids have to run from 0 in the order of
            // m.keyfrms. The problem takes ownership of the cost and loss objects, hence no
            // delete.
            problem.AddResidualBlock(cost, new ceres::HuberLoss(huber_width), cams[keyfrm->id_].data(),
                                     points[j].data());
        }
    }
    // Holding one pose removes the freedom to move and turn the whole scene. Its overall scale
    // stays free, but scaling the scene about this camera leaves every projection, and so the
    // cost, unchanged.
    problem.SetParameterBlockConstant(cams[0].data());
    ceres::Solver::Options options;
    options.linear_solver_type = ceres::SPARSE_SCHUR;
    options.max_num_iterations = 100;
    options.function_tolerance = 1e-12;
    options.gradient_tolerance = 1e-12;
    options.parameter_tolerance = 1e-12;
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    // Doubling makes the value comparable with map_cost(), which sums the terms without the half.
    return 2.0 * summary.final_cost;  // half the sum of the robust terms
}

TEST(GlobalBundleAdjuster, FinalCostWithinOnePercentOfCeres) {
    for (const bool equirectangular : {false, true}) {
        local_map m(equirectangular);
        const double initial = map_cost(m);
        // The order matters: both the initial cost and the Ceres result need the start values,
        // which the adjuster overwrites.
        const double peer = ceres_cost(m);
        const optimize::global_bundle_adjuster adjuster(100, true);
        adjuster.optimize_for_initialization(m.keyfrms, m.lms, {});
        const double ours = map_cost(m);
        RecordProperty(equirectangular ? "equirectangular_cost" : "perspective_cost",
                       std::to_string(ours) + " (ceres " + std::to_string(peer) + ")");
        // Guards against a comparison that passes merely because neither solver got anywhere.
        EXPECT_LT(ours, 0.5 * initial);
        EXPECT_LE(ours, peer * 1.01) << (equirectangular ? "equirectangular" : "perspective") << " ours " << ours
                                     << " ceres " << peer << " initial " << initial;
    }
}

// The results come back in the maps, the map itself stays as it was; the spanning root holds.
TEST(GlobalBundleAdjuster, ReturnsResultsWithoutTouchingTheMap) {
    local_map m(false);
    // Copies taken before the run, compared exactly below: even a tiny write to the map would
    // show.
    const Eigen::Matrix4d pose_5 = m.keyfrms[5]->get_pose_cw();
    const Eigen::Vector3d pos_3 = m.lms[3]->get_pos_in_world();
    const double before = m.rotation_error_deg();
    // A keyframe pending erasure gets no vertex and no output, yet its landmarks are listed.
    data::bow_database bow_db(nullptr);
    m.keyfrms[9]->prepare_for_erasing(&m.map_db, &bow_db);
    ASSERT_TRUE(m.keyfrms[9]->will_be_erased());

    std::unordered_set<unsigned int> keyfrm_ids, lm_ids;
    optimize::global_bundle_adjuster::landmark_positions positions;
    optimize::global_bundle_adjuster::keyframe_poses poses;
    const optimize::global_bundle_adjuster adjuster(20, true);
    ASSERT_TRUE(adjuster.optimize(m.keyfrms, keyfrm_ids, lm_ids, positions, poses));
    EXPECT_EQ(m.keyfrms[5]->get_pose_cw(), pose_5);
    EXPECT_EQ(m.lms[3]->get_pos_in_world(), pos_3);
    // Ten keyframes less the erased one leave ids 0 to 8.
    EXPECT_EQ(keyfrm_ids.size(), 9u);
    EXPECT_EQ(keyfrm_ids.count(9), 0u);
    EXPECT_EQ(poses.size(), 9u);
    EXPECT_LT((poses.at(0) - m.keyfrms[0]->get_pose_cw()).norm(), 1e-12);  // the spanning root holds

    // Landmarks that went with the erased keyframe are left out.
    for (const auto& lm : m.lms) {
        // Every landmark is checked one way or the other: a live one has to be listed and have a
        // position, an erased one has to have neither.
        EXPECT_EQ(lm_ids.count(lm->id_), lm->will_be_erased() ? 0u : 1u) << lm->id_;
        EXPECT_EQ(positions.count(lm->id_), lm_ids.count(lm->id_));
    }

    for (std::size_t i = 0; i < 9; ++i) {
        // The error is computed from the poses in the map, so the results have to be written into
        // it first. Only then does the comparison show that the returned poses are better than the
        // initial ones.
        m.keyfrms[i]->set_pose_cw(Eigen::Matrix4d(poses.at(static_cast<unsigned int>(i))));
    }
    EXPECT_LT(m.rotation_error_deg(), 0.5 * before);
}

TEST(GlobalBundleAdjuster, ForceStopLeavesTheOutputsUntouched) {
    local_map m(true);
    // Starts with an id that is not in the map, so that a run which clears or fills the set before
    // noticing the stop would be caught.
    std::unordered_set<unsigned int> keyfrm_ids{77}, lm_ids;
    optimize::global_bundle_adjuster::landmark_positions positions;
    optimize::global_bundle_adjuster::keyframe_poses poses;
    const optimize::global_bundle_adjuster adjuster(20, false);
    bool stop = true;
    EXPECT_FALSE(adjuster.optimize(m.keyfrms, keyfrm_ids, lm_ids, positions, poses, &stop));
    EXPECT_EQ(keyfrm_ids, std::unordered_set<unsigned int>{77});
    EXPECT_TRUE(lm_ids.empty());
    EXPECT_TRUE(poses.empty());

    const Eigen::Matrix4d pose = m.keyfrms[4]->get_pose_cw();
    // This variant returns nothing, so an unchanged pose is the evidence that it stopped without
    // writing.
    adjuster.optimize_for_initialization(m.keyfrms, m.lms, {}, &stop);
    EXPECT_EQ(m.keyfrms[4]->get_pose_cw(), pose);
}

// The gain test ends the run through the caller's flag: the flag then reads
// true, yet the run was not stopped from outside and its results count.
TEST(GlobalBundleAdjuster, RunEndedByTheGainTestKeepsItsResults) {
    local_map m(false);
    std::unordered_set<unsigned int> keyfrm_ids, lm_ids;
    optimize::global_bundle_adjuster::landmark_positions positions;
    optimize::global_bundle_adjuster::keyframe_poses poses;
    const optimize::global_bundle_adjuster adjuster(200, false);
    // Nothing else in this test sets the flag, so finding it true afterwards means the run set it.
    // A caller therefore has to go by the return value, not by the flag, to tell whether the
    // results count.
    bool stop = false;
    ASSERT_TRUE(adjuster.optimize(m.keyfrms, keyfrm_ids, lm_ids, positions, poses, &stop));
    EXPECT_TRUE(stop) << "the run should have ended by its gain test";
    // No keyframe is erased in this map, so the results have to cover all keyframes and landmarks.
    EXPECT_EQ(poses.size(), m.keyfrms.size());
    EXPECT_EQ(keyfrm_ids.size(), m.keyfrms.size());
    EXPECT_EQ(positions.size(), m.lms.size());
}

TEST(GlobalBundleAdjuster, AbortFlagOfAnotherThreadStopsTheRunAndAnUnsetOneChangesNothing) {
    local_map m(true);
    const optimize::global_bundle_adjuster adjuster(20, false);
    std::atomic<bool> abort{true};
    std::unordered_set<unsigned int> keyfrm_ids, lm_ids;
    optimize::global_bundle_adjuster::landmark_positions positions;
    optimize::global_bundle_adjuster::keyframe_poses poses;
    EXPECT_FALSE(adjuster.optimize(m.keyfrms, keyfrm_ids, lm_ids, positions, poses, abort));
    EXPECT_TRUE(keyfrm_ids.empty() && lm_ids.empty() && positions.empty() && poses.empty());

    // Unset, the run gives what the run without a flag gives.
    abort = false;
    // The same containers can be used again because the aborted run left them empty, and the same
    // map because optimize() doesn't change it.
    ASSERT_TRUE(adjuster.optimize(m.keyfrms, keyfrm_ids, lm_ids, positions, poses, abort));
    std::unordered_set<unsigned int> plain_keyfrm_ids, plain_lm_ids;
    optimize::global_bundle_adjuster::landmark_positions plain_positions;
    optimize::global_bundle_adjuster::keyframe_poses plain_poses;
    ASSERT_TRUE(adjuster.optimize(m.keyfrms, plain_keyfrm_ids, plain_lm_ids, plain_positions, plain_poses));
    EXPECT_EQ(keyfrm_ids, plain_keyfrm_ids);
    EXPECT_EQ(lm_ids, plain_lm_ids);
    for (const auto& [id, pose] : plain_poses) {
        // Compared without tolerance, so the run has to be repeatable to the last bit for the same
        // input.
        EXPECT_EQ(poses.at(id), pose);
    }
}

} // namespace
