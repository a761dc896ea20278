/*
 * Runs the map initializer on synthetic frames and checks its return value, its state and what it
 * leaves in the map database. Monocular setup takes two calls, the first storing a reference frame
 * and the second building the map, while a depth frame can succeed in a single call.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include <yaml-cpp/yaml.h>

#include "map_fixture.h"
#include "room_map_fixture.h"
#include "vslam/module/initializer.h"

namespace vslam {
namespace {

using test::about;
using module::initializer_state;

TEST(Initializer, TwoPanoramasMakeAMapWithUnitMedianDepth) {
    test::room_map_fixture f;
    data::map_database map_db(15);
    module::initializer init(&map_db, f.bow_db.get(), YAML::Node{});
    const Eigen::Matrix3d rot_0 = Eigen::Matrix3d::Identity();
    const Eigen::Vector3d c_0(0.0, 0.0, 0.0);
    const Eigen::Matrix3d rot_1 = about(Eigen::Vector3d::UnitY(), 2.0);
    const Eigen::Vector3d c_1(0.3, 0.0, 0.1);
    auto first = f.frame_at(rot_0, c_0);
    first.timestamp_ = 1.0;
    first.id_ = 7;
    // False is no failure here: the first frame only becomes the reference, as the initializing
    // state shows.
    EXPECT_FALSE(init.initialize(camera::setup_type_t::Monocular, f.vocab.get(), first));
    EXPECT_EQ(init.get_state(), initializer_state::initializing);
    auto second = f.frame_at(rot_1, c_1);
    second.timestamp_ = 1.1;
    second.id_ = 8;
    ASSERT_TRUE(init.initialize(camera::setup_type_t::Monocular, f.vocab.get(), second));
    EXPECT_EQ(init.get_state(), initializer_state::succeeded);
    // The initial frame is the one that completed the map, id 8, not the reference with id 7.
    EXPECT_EQ(init.get_initial_frame_id(), 8u);
    EXPECT_DOUBLE_EQ(init.get_initial_frame_timestamp(), 1.1);
    EXPECT_EQ(map_db.get_num_keyframes(), 2u);
    EXPECT_GE(map_db.get_num_landmarks(), 50u);
    const auto keyfrms = map_db.get_all_keyframes();
    const auto init_keyfrm = map_db.get_keyframe(0);
    ASSERT_TRUE(init_keyfrm);
    // Two views from one camera do not fix the scale, so the map is scaled until the median depth
    // in the first keyframe is 1.
    EXPECT_NEAR(init_keyfrm->compute_median_depth(true), 1.0f, 1e-4f);
    EXPECT_EQ(map_db.get_spanning_roots().size(), 1u);
    // The second frame's pose: the true relative rotation, and a translation along the true direction.
    EXPECT_LT(test::rotation_error_deg(second.get_pose_cw(), rot_1), 0.3);
    const Eigen::Vector3d dir = second.get_trans_wc().normalized();
    // The true baseline is about 0.316 long, but only its direction can be recovered; a cosine of
    // 0.99 allows about 8 degrees. The first camera is at the origin without rotation, so both
    // directions share one frame.
    EXPECT_GT(dir.dot((c_1 - c_0).normalized()), 0.99);
}

TEST(Initializer, TooFewWindowMatchesDropTheReference) {
    test::room_map_fixture f;
    data::map_database map_db(15);
    module::initializer init(&map_db, f.bow_db.get(), YAML::Load("{min_num_valid_pts: 100000}"));
    auto first = f.frame_at(Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero());
    auto second = f.frame_at(about(Eigen::Vector3d::UnitY(), 2.0), Eigen::Vector3d(0.3, 0.0, 0.1));
    EXPECT_FALSE(init.initialize(camera::setup_type_t::Monocular, f.vocab.get(), first));
    EXPECT_FALSE(init.initialize(camera::setup_type_t::Monocular, f.vocab.get(), second));
    // A reference that matches too poorly is given up, so the state goes back to not_ready instead
    // of staying at initializing.
    EXPECT_EQ(init.get_state(), initializer_state::not_ready);
    EXPECT_EQ(map_db.get_num_keyframes(), 0u);
}

TEST(Initializer, DepthFramesNeedEnoughDepthsAndUnknownSetupsAreRefused) {
    const test::room_map_fixture room;
    // The two counts sit on either side of the limit: 49 usable depths are refused, 50 are
    // accepted.
    for (const unsigned int num_depths : {49u, 50u}) {
        test::map_fixture f;
        data::bow_database bow_db(nullptr);
        module::initializer init(&f.map_db, &bow_db, YAML::Node{});
        auto k = f.keypoints(std::vector<cv::Point2f>(60, cv::Point2f(300, 200)));
        // -1 stands for no depth, so the keypoints left at it yield no landmarks: 60 keypoints
        // with 50 depths make 50.
        k.depths.assign(60, -1.0f);
        k.x_rights.assign(60, -1.0f);
        for (unsigned int i = 0; i < num_depths; ++i) {
            k.depths[i] = 2.0f;
        }
        data::frame frm(0.0, &f.camera, &f.orb, k, {});
        const bool made = init.initialize(camera::setup_type_t::RGBD, room.vocab.get(), frm);
        EXPECT_EQ(made, num_depths == 50) << num_depths;
        EXPECT_EQ(init.get_state(), made ? initializer_state::succeeded : initializer_state::initializing);
        EXPECT_EQ(f.map_db.get_num_landmarks(), made ? 50u : 0u);
    }
    test::map_fixture f;
    data::bow_database bow_db(nullptr);
    module::initializer init(&f.map_db, &bow_db, YAML::Node{});
    data::frame frm;
    EXPECT_THROW(init.initialize(static_cast<camera::setup_type_t>(7), nullptr, frm), std::runtime_error);
}

} // namespace
} // namespace vslam
