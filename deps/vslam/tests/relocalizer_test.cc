/*
 * Checks relocalisation of a frame against a mapped room through the bag-of-words database. Frames
 * are generated at a chosen rotation and camera centre, so the recovered pose can be measured
 * against the truth. Further tests cover repeatability with a fixed seed and the two ways of
 * failing, which treat the frame's pose flag differently.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <yaml-cpp/yaml.h>

#include "room_map_fixture.h"
#include "vslam/module/relocalizer.h"

namespace vslam {
namespace {

using test::about;
using test::room_map_fixture;
using test::rotation_error_deg;

// With a vocabulary trained on the room itself, and with the one the program ships (trained on
// other rooms).
TEST(Relocalizer, FindsTheFramePoseAgainstTheKeyframe) {
    for (const std::string vocabulary : {std::string(), std::string(SALVORA_PROGRAM_VOCABULARY)}) {
        SCOPED_TRACE(vocabulary.empty() ? "the room's vocabulary" : "the program's vocabulary");
        room_map_fixture f(vocabulary);
        const Eigen::Matrix3d rot_cw = about(Eigen::Vector3d::UnitY(), 14.0) * about(Eigen::Vector3d::UnitX(), 3.0);
        const Eigen::Vector3d center(0.45, 0.05, -0.1);
        auto frm = f.frame_at(rot_cw, center);
        module::relocalizer reloc(YAML::Node{});
        // Stops here on failure, since the pose checks below would have nothing to measure.
        ASSERT_TRUE(reloc.relocalize(f.bow_db.get(), frm));
        EXPECT_TRUE(frm.pose_is_valid_);
        EXPECT_LT(rotation_error_deg(frm.get_pose_cw(), rot_cw), 0.3);
        // Compares camera centres in world coordinates, not the translation of the world-to-camera
        // pose, which also depends on the rotation.
        EXPECT_LT((frm.get_trans_wc() - center).norm(), 0.05);
        unsigned int num_held = 0;
        for (const auto& lm : frm.get_landmarks()) {
            // Keypoints without a landmark appear as null entries and are not counted.
            num_held += lm ? 1 : 0;
        }
        std::printf("%s: relocalised %.3f deg, %.3f m from the truth, %u landmarks held\n",
                    vocabulary.empty() ? "room's vocabulary" : "program's vocabulary",
                    rotation_error_deg(frm.get_pose_cw(), rot_cw), (frm.get_trans_wc() - center).norm(), num_held);
        EXPECT_GE(num_held, 50u);
    }
}

TEST(Relocalizer, FixedSeedRunsRepeatExactly) {
    room_map_fixture f;
    const Eigen::Matrix3d rot_cw = about(Eigen::Vector3d::UnitY(), 6.0);
    const Eigen::Vector3d center(0.2, 0.15, -0.3);
    module::relocalizer reloc(YAML::Load("{use_fixed_seed: true}"));
    const auto first_input = f.frame_at(rot_cw, center);
    // Relocalising changes the frame, so each run gets its own copy of the same input. One
    // relocalizer serves both, so nothing left over from the first run may alter the second.
    auto first = first_input;
    auto second = first_input;
    ASSERT_TRUE(reloc.relocalize(f.bow_db.get(), first));
    ASSERT_TRUE(reloc.relocalize(f.bow_db.get(), second));
    EXPECT_EQ(first.get_pose_cw(), second.get_pose_cw());
}

TEST(Relocalizer, RejectsCandidatesAndLeavesFramesWithoutCandidates) {
    room_map_fixture f;
    auto frm = f.frame_at(about(Eigen::Vector3d::UnitY(), 12.0), Eigen::Vector3d(0.3, 0.1, -0.2));
    // Starts from a set pose, so that the flag turning false is the work of the call.
    frm.set_pose_cw(Eigen::Matrix4d::Identity());
    // Every candidate rejected: the pose is marked invalid.
    module::relocalizer strict(YAML::Load("{min_num_bow_matches: 100000}"));
    EXPECT_FALSE(strict.relocalize(f.bow_db.get(), frm));
    EXPECT_FALSE(frm.pose_is_valid_);
    // No candidate at all: the frame is left as it was.
    data::bow_database empty(f.vocab.get());
    // The strict run left the pose invalid; setting it again is what lets the last check show that
    // the flag was not touched.
    frm.set_pose_cw(Eigen::Matrix4d::Identity());
    module::relocalizer reloc(YAML::Node{});
    EXPECT_FALSE(reloc.relocalize(&empty, frm));
    EXPECT_TRUE(frm.pose_is_valid_);
}

} // namespace
} // namespace vslam
