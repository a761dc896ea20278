/*
 * Checks local bundle adjustment on a prepared map with disturbed poses and planted outlier
 * observations, for pinhole and panoramic cameras. A run around keyframe 9 either writes back
 * refined poses and landmarks, erases outliers and returns true, or is stopped and must leave the
 * map as it was. The remaining tests cover stop requests from the caller or through an atomic
 * flag, points that can't be projected, and which keyframes are held fixed.
 */
#include <atomic>

#include <gtest/gtest.h>

#include "local_map_fixture.h"
#include "vslam/optimize/local_bundle_adjuster.h"

namespace {

using namespace vslam;
using test::local_map;

TEST(LocalBundleAdjuster, RefinesTheWindowAndErasesOutlyingObservations) {
    for (const bool equirectangular : {false, true}) {
        local_map m(equirectangular);
        // With nothing planted, the loop over outliers at the end would pass without checking
        // anything.
        ASSERT_FALSE(m.planted.empty());
        const double before = m.rotation_error_deg();
        const optimize::local_bundle_adjuster adjuster(YAML::Load("{}"), 5, 10);
        const Eigen::Matrix4d root_pose = m.keyfrms[0]->get_pose_cw();
        ASSERT_TRUE(adjuster.optimize(&m.map_db, m.keyfrms[9], nullptr));
        // The error must drop below a quarter of its starting value; 2 degrees before would have
        // to end under 0.5.
        EXPECT_LT(m.rotation_error_deg(), 0.25 * before) << equirectangular << " before " << before;
        EXPECT_EQ(m.keyfrms[0]->get_pose_cw(), root_pose);  // the spanning root is held fixed
        for (const auto& p : m.planted) {
            // Each planted pair is a keyframe index and a landmark index; that link must be gone
            // after the run.
            EXPECT_FALSE(m.observed(p.first, p.second)) << p.first << " " << p.second;
        }
    }
}

TEST(LocalBundleAdjuster, ForceStopBeforeTheFirstRunChangesNothing) {
    local_map m(true);
    const optimize::local_bundle_adjuster adjuster(YAML::Load("{}"), 5, 10);
    const Eigen::Matrix4d pose = m.keyfrms[5]->get_pose_cw();
    const Eigen::Vector3d pos = m.lms[3]->get_pos_in_world();
    // Raised before the call, so false must come back with the poses, positions and even the
    // planted outliers untouched.
    bool stop = true;
    EXPECT_FALSE(adjuster.optimize(&m.map_db, m.keyfrms[9], &stop));
    EXPECT_EQ(m.keyfrms[5]->get_pose_cw(), pose);
    EXPECT_EQ(m.lms[3]->get_pos_in_world(), pos);
    for (const auto& p : m.planted) {
        EXPECT_TRUE(m.observed(p.first, p.second));
    }
}

TEST(LocalBundleAdjuster, AbortFlagOfAnotherThreadIsHonoured) {
    // A raised abort flag stops the adjustment whether or not the caller hands its own stop flag;
    // a lowered one leaves the result of the plain call.
    struct abort_case {
        bool own_stop_flag;
        bool abort;
    };
    for (const auto& c : {abort_case{true, true}, abort_case{false, true}, abort_case{true, false}}) {
        // Built like the map under test and adjusted without any flags, it supplies the expected
        // result for the case in which the abort flag stays lowered.
        local_map reference(true);
        const optimize::local_bundle_adjuster adjuster(YAML::Load("{}"), 5, 10);
        ASSERT_TRUE(adjuster.optimize(&reference.map_db, reference.keyfrms[9], nullptr));

        local_map m(true);
        const Eigen::Matrix4d pose = m.keyfrms[5]->get_pose_cw();
        const Eigen::Vector3d pos = m.lms[3]->get_pos_in_world();
        bool stop = false;
        const std::atomic<bool> abort_flag{c.abort};
        const bool written =
            adjuster.optimize(&m.map_db, m.keyfrms[9], c.own_stop_flag ? &stop : nullptr, abort_flag);
        // The return value tells whether results were written to the map.
        EXPECT_EQ(written, !c.abort) << c.own_stop_flag << c.abort;
        if (c.abort) {
            EXPECT_EQ(m.keyfrms[5]->get_pose_cw(), pose);
            EXPECT_EQ(m.lms[3]->get_pos_in_world(), pos);
            for (const auto& p : m.planted) {
                EXPECT_TRUE(m.observed(p.first, p.second));
            }
            if (c.own_stop_flag) {
                // An abort is also passed on to the caller's own stop flag, which was false before
                // the call.
                EXPECT_TRUE(stop);
            }
        }
        else {
            EXPECT_TRUE(m.keyfrms[5]->get_pose_cw().isApprox(reference.keyfrms[5]->get_pose_cw(), 1e-9));
            EXPECT_TRUE(m.lms[3]->get_pos_in_world().isApprox(reference.lms[3]->get_pos_in_world(), 1e-9));
        }
    }
}

TEST(LocalBundleAdjuster, DegenerateProjectionsAreErasedAndTheResultStaysFinite) {
    for (const bool equirectangular : {false, true}) {
        local_map m(equirectangular);
        // Keyframe 5 moved to the world origin and one of its landmarks onto it: the point maps
        // exactly to the camera centre, zero depth for a pinhole camera, no direction for a panorama.
        std::size_t j = 0;
        // Finds the first landmark seen by keyframe 5; the search relies on there being one.
        while (!m.observed(5, j)) {
            ++j;
        }
        // A zero translation puts the camera centre at the origin whatever the rotation, so the
        // rotation can stay.
        m.keyfrms[5]->set_pose_cw(util::to_pose_matrix(m.keyfrms[5]->get_rotation(), Eigen::Vector3d::Zero()));
        m.lms[j]->set_pos_in_world(Eigen::Vector3d::Zero());
        const optimize::local_bundle_adjuster adjuster(YAML::Load("{}"), 5, 10);
        ASSERT_TRUE(adjuster.optimize(&m.map_db, m.keyfrms[9], nullptr));
        // The degenerate observation has to go, and the checks below make sure it left no NaN or
        // infinity in any pose or remaining landmark.
        EXPECT_FALSE(m.observed(5, j)) << equirectangular;
        for (const auto& k : m.keyfrms) {
            EXPECT_TRUE(k->get_pose_cw().allFinite());
        }
        for (const auto& lm : m.map_db.get_all_landmarks()) {
            EXPECT_TRUE(lm->get_pos_in_world().allFinite());
        }
    }
}

TEST(LocalBundleAdjuster, MonocularRuleFixesTwoKeyframes) {
    local_map m(false);
    const optimize::local_bundle_adjuster adjuster(YAML::Load("{use_additional_keyframes_for_monocular: true}"), 5, 10);
    std::vector<Eigen::Matrix4d> before;
    for (const auto& k : m.keyfrms) {
        before.push_back(k->get_pose_cw());
    }
    ASSERT_TRUE(adjuster.optimize(&m.map_db, m.keyfrms[9], nullptr));
    int unchanged = 0;
    for (std::size_t i = 0; i < m.keyfrms.size(); ++i) {
        // Exact comparison is intended: a fixed keyframe is not rewritten with a slightly
        // different pose, while an optimized one is expected to differ in at least some bits.
        unchanged += m.keyfrms[i]->get_pose_cw() == before[i] ? 1 : 0;
    }
    // The root (fixed as an observer) and one keyframe moved out of the window.
    EXPECT_EQ(unchanged, 2);
}

} // namespace
