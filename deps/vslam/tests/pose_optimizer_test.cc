/*
 * Runs the pose optimizer on synthetic frames whose true pose and outliers are known. Each problem
 * places landmarks in front of (or, for a panorama, also behind) the camera, projects them with
 * noise, and starts the optimizer from a disturbed pose. The tests then compare the returned
 * inlier count, the outlier flags and the pose with what was planted, including too few
 * observations, zero passes and degenerate projections.
 */
#include <gtest/gtest.h>

#include <random>

#include "map_fixture.h"
#include "vslam/camera/equirectangular.h"
#include "vslam/optimize/pose_optimizer.h"

namespace {

using namespace vslam;

// Observations of random landmarks by a known pose, with pixel noise and planted outliers.
struct pose_problem {
    // Must be declared before `ref`, whose initializer calls into it.
    test::map_fixture f;
    camera::equirectangular equi{"equi", camera::color_order_t::Gray, 1920, 960, 30.0};
    // Points at `equi` or at the fixture's camera inside this same object, so a copied problem
    // would still refer to the source's camera.
    const camera::base* cam = nullptr;
    // Maps world to camera coordinates; its inverse is used to place the landmarks.
    graphopt::SE3Quat true_pose;
    data::frame_keypoints keypts;
    std::vector<std::shared_ptr<data::landmark>> landmarks;
    std::shared_ptr<data::keyframe> ref = f.keyframe(0, 1);

    // Builds `num` keypoints and landmarks with matching indices; `outliers` names the indices
    // whose pixel is displaced. The same arguments repeat the same problem.
    pose_problem(bool equirectangular, unsigned int num, const std::set<unsigned int>& outliers, unsigned int seed) {
        cam = equirectangular ? static_cast<const camera::base*>(&equi) : &f.camera;
        true_pose = graphopt::SE3Quat(
            Eigen::Quaterniond(Eigen::AngleAxisd(0.2, Eigen::Vector3d(0.3, 1, 0.1).normalized())),
            Eigen::Vector3d(0.1, -0.2, 0.3));
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::normal_distribution<double> n(0.0, 0.5);
        keypts.n_keypts = num;
        for (unsigned int i = 0; i < num; ++i) {
            // Drawn in camera coordinates with a depth between 3 and 5, so the perspective camera
            // never divides by a depth near zero.
            Eigen::Vector3d pc(2 * u(rng), 1.5 * u(rng), 4 + u(rng));
            if (equirectangular && i % 2 == 1) {
                pc = -pc;  // behind: seen by the panorama all the same
            }
            // Taken back to the world through the true pose, so that projecting with that pose
            // lands on the intended pixel before noise is added.
            const Eigen::Vector3d pw = true_pose.inverse().map(pc);
            Eigen::Vector2d px;
            float x_right;
            cam->reproject_to_image(true_pose.rotation().toRotationMatrix(), true_pose.translation(), pw, px,
                                    x_right);
            px += Eigen::Vector2d(n(rng), n(rng));
            if (outliers.count(i)) {
                // Shifts x by 20 to 60 pixels and y by -60 to -20, at least 28 pixels in all
                // against a noise deviation of 0.5, so an outlier cannot pass for noise. The extra
                // draws come from the shared generator, so changing the set also changes the
                // landmarks after it.
                px += Eigen::Vector2d(40 + 20 * u(rng), -40 + 20 * u(rng));
            }
            keypts.undist_keypts.emplace_back(static_cast<float>(px(0)), static_cast<float>(px(1)), 1.0f, -1.0f, 0.0f, 0);
            landmarks.push_back(std::make_shared<data::landmark>(i, pw, ref));
        }
    }

    // Applies a fixed small motion on the left of the true pose, that is, in the camera frame.
    // Nothing random is involved, so repeated calls return the same matrix and can be compared.
    Eigen::Matrix4d perturbed_pose() const {
        graphopt::Vector6d d;
        d << 0.02, -0.01, 0.015, 0.05, 0.03, -0.04;
        return (graphopt::SE3Quat::exp(d) * true_pose).to_homogeneous_matrix();
    }
};

TEST(PoseOptimizer, PlantedOutliersAreClassifiedAndThePoseRecovered) {
    std::set<unsigned int> every_tenth, every_tenth_later;
    // Plants outliers at 3, 13, ... 1993 and drops landmarks at 7, 17, ... 1997, 200 of each.
    for (unsigned int i = 3; i < 2000; i += 10) {
        every_tenth.insert(i);
        every_tenth_later.insert(i + 4);
    }
    // A small frame, and one large enough to be judged on the worker threads; keypoints without a
    // landmark put the observations out of step with the keypoint indices.
    const struct {
        unsigned int observations;
        std::set<unsigned int> planted;
        // Must share no index with `planted`, because the expected inlier count subtracts both
        // sizes: 100 - 10 - 3 = 87 and 2000 - 200 - 200 = 1600.
        std::set<unsigned int> without_landmark;
    } cases[] = {{100, {3, 11, 17, 25, 40, 41, 42, 63, 77, 90}, {0, 12, 50}}, {2000, every_tenth, every_tenth_later}};
    for (const auto& c : cases) {
        for (const bool equirectangular : {false, true}) {
            pose_problem p(equirectangular, c.observations, c.planted, 5);
            for (const unsigned int i : c.without_landmark) {
                p.landmarks[i] = nullptr;
            }
            const optimize::pose_optimizer optimizer(4, 10);
            graphopt::SE3Quat pose;
            // Starts with the wrong size and stale true values, to show that the optimizer resizes
            // and resets the flags.
            std::vector<bool> flags(3, true);
            const unsigned int inliers =
                optimizer.optimize_impl(p.perturbed_pose(), p.keypts, &p.f.orb, p.cam, p.landmarks, pose, flags);
            ASSERT_EQ(flags.size(), c.observations);
            EXPECT_EQ(inliers, c.observations - c.planted.size() - c.without_landmark.size()) << equirectangular;
            for (unsigned int i = 0; i < c.observations; ++i) {
                // Keypoints without a landmark are expected to be false too: the flag marks a
                // rejected observation, not a missing one.
                EXPECT_EQ(flags[i], c.planted.count(i) == 1) << i;
            }
            // Angle in radians of the rotation left over between estimate and truth; 2e-3 is about
            // 0.11 degrees.
            const double rot_err = Eigen::AngleAxisd(pose.rotation() * p.true_pose.rotation().conjugate()).angle();
            EXPECT_LT(rot_err, 2e-3) << equirectangular;
            EXPECT_LT((pose.translation() - p.true_pose.translation()).norm(), 2e-2) << equirectangular;
        }
    }
}

TEST(PoseOptimizer, ValidObservationCountsAndSkippedLandmarks) {
    pose_problem p(false, 12, {}, 9);
    const optimize::pose_optimizer optimizer(4, 10);
    // Only keypoints 0..4 keep a usable landmark: 5 valid observations run the passes.
    for (unsigned int i = 5; i < 12; ++i) {
        if (i % 2 == 0) {
            p.landmarks[i] = nullptr;
        } else {
            // The pointer stays non-null here, so the optimizer has to check the landmark's erased
            // state as well as null.
            p.landmarks[i]->prepare_for_erasing(&p.f.map_db);
        }
    }
    graphopt::SE3Quat pose;
    std::vector<bool> flags;
    EXPECT_EQ(optimizer.optimize_impl(p.perturbed_pose(), p.keypts, &p.f.orb, p.cam, p.landmarks, pose, flags), 5u);
    EXPECT_EQ(std::count(flags.begin(), flags.end(), true), 0);

    // Leaves four valid observations, one below the five that were enough above. The result is
    // then 0 and the pose output is not written, though the flags still get one entry per
    // keypoint.
    p.landmarks[4] = nullptr;
    // A translation far from any plausible result, so that a write to the pose would show.
    const graphopt::SE3Quat untouched(Eigen::Quaterniond::Identity(), Eigen::Vector3d(7, 7, 7));
    pose = untouched;
    EXPECT_EQ(optimizer.optimize_impl(p.perturbed_pose(), p.keypts, &p.f.orb, p.cam, p.landmarks, pose, flags), 0u);
    EXPECT_EQ(pose.translation(), untouched.translation());
    EXPECT_EQ(flags.size(), 12u);
}

// With zero passes nothing is judged, so all 8 observations count as inliers and the starting pose
// is returned, equal up to the rounding of the conversion from matrix to quaternion and back.
TEST(PoseOptimizer, NoPassesWriteTheInitialPose) {
    pose_problem p(false, 8, {}, 2);
    const optimize::pose_optimizer optimizer(0, 10);
    graphopt::SE3Quat pose;
    std::vector<bool> flags;
    EXPECT_EQ(optimizer.optimize_impl(p.perturbed_pose(), p.keypts, &p.f.orb, p.cam, p.landmarks, pose, flags), 8u);
    EXPECT_TRUE(pose.to_homogeneous_matrix().isApprox(p.perturbed_pose()));
}

TEST(PoseOptimizer, DegenerateProjectionsAreOutliersAndKeepThePoseFinite) {
    for (const bool equirectangular : {false, true}) {
        pose_problem p(equirectangular, 30, {}, 4);
        const Eigen::Matrix4d initial = p.perturbed_pose();
        // The bad landmarks are placed relative to the initial pose, not the true one, so the
        // projection is already degenerate when the optimizer first evaluates it.
        const graphopt::SE3Quat init_se3 = util::matrix_to_se3(initial);
        // Landmark 0 at the camera centre, landmark 1 at zero depth (on the vertical axis for a panorama).
        p.landmarks[0]->set_pos_in_world(init_se3.inverse().map(Eigen::Vector3d::Zero()));
        p.landmarks[1]->set_pos_in_world(init_se3.inverse().map(Eigen::Vector3d(0.0, 1.0, 0.0)));
        const optimize::pose_optimizer optimizer(4, 10);
        graphopt::SE3Quat pose;
        std::vector<bool> flags;
        const unsigned int inliers =
            optimizer.optimize_impl(initial, p.keypts, &p.f.orb, p.cam, p.landmarks, pose, flags);
        EXPECT_TRUE(flags[0] && flags[1]) << equirectangular;
        // The 30 observations less the two degenerate ones.
        EXPECT_EQ(inliers, 28u) << equirectangular;
        EXPECT_TRUE(pose.to_homogeneous_matrix().allFinite());
        const double rot_err = Eigen::AngleAxisd(pose.rotation() * p.true_pose.rotation().conjugate()).angle();
        // The bound is looser than in the outlier test, where at least 87 observations fix the
        // pose instead of 28.
        EXPECT_LT(rot_err, 5e-3) << equirectangular;
    }
}

} // namespace
