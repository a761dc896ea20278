/*
 * Checks the similarity (rotation, translation and scale) that ties two keyframes seeing the same
 * points in drifted maps. A scene builder draws points in camera 2, maps them into camera 1 with a
 * known Sim3, projects both sets to noisy keypoints and hangs landmarks on the keyframes. The
 * tests start the optimizer from a disturbed transform and compare its result with the known one
 * or a closed-form alignment. The optimizer works in place on the transform and on the match list,
 * where null means no match, so checks for "no change" keep a copy first. Sim3's exponential and
 * logarithm are tested separately.
 */
#include <cmath>
#include <random>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "graph_optimizer/sim3.h"
#include "vslam/camera/equirectangular.h"
#include "vslam/optimize/transform_optimizer.h"
#include "map_fixture.h"

namespace vslam {
namespace {

// Builds a world-to-camera matrix from an axis-angle vector, whose length is the angle in radians
// and whose direction is the axis.
Eigen::Matrix4d pose(const Eigen::Vector3d& rot_vec, const Eigen::Vector3d& trans) {
    Eigen::Matrix4d p = Eigen::Matrix4d::Identity();
    p.block<3, 3>(0, 0) = Eigen::AngleAxisd(rot_vec.norm(), rot_vec.normalized()).toRotationMatrix();
    p.block<3, 1>(0, 3) = trans;
    return p;
}

// Projects a camera-frame point without calling the camera classes, so an error in their
// projection would not cancel out in the tests. On the 1920 x 960 panorama a point on the optical
// axis lands at (960, 480), and one straight to the right, with theta = pi/2, at column 1920 *
// 0.75 = 1440. The pinhole numbers have to agree with the camera passed in, as its intrinsics are
// not read here.
Eigen::Vector2d project(const camera::base* cam, const Eigen::Vector3d& p) {
    if (cam->model_type_ == camera::model_type_t::Equirectangular) {
        const double theta = std::atan2(p(0), p(2));
        const double phi = -std::asin(p(1) / p.norm());
        return {cam->cols_ * (0.5 + theta / (2.0 * M_PI)), cam->rows_ * (0.5 - phi / M_PI)};
    }
    return {500.0 * p(0) / p(2) + 320.0, 500.0 * p(1) / p(2) + 240.0};
}

// Two keyframes seeing the same points in two drifted maps related by a known similarity.
struct loop_scene : test::map_fixture {
    camera::equirectangular equi{"equi", camera::color_order_t::Gray, 1920, 960, 30.0};
    // Takes camera-2 coordinates to camera-1 coordinates: p1 = 1.3 * R * p2 + t. Comparisons in
    // the tests rely on this direction.
    graphopt::Sim3 true_sim3_12{Eigen::Quaterniond(Eigen::AngleAxisd(0.2, Eigen::Vector3d(0.3, 1.0, 0.1).normalized())),
                                Eigen::Vector3d(0.3, -0.1, 0.2), 1.3};
    std::shared_ptr<data::keyframe> keyfrm_1, keyfrm_2;
    std::vector<std::shared_ptr<data::landmark>> matches;
    // Camera-frame points of the inliers, for the closed-form peer.
    std::vector<Eigen::Vector3d> pts_1, pts_2;
    // Ground truth by match index: true where matches[i] was pointed at another point's landmark.
    std::vector<bool> planted_outlier;

    loop_scene(const camera::base* cam_1, const camera::base* cam_2, std::size_t num, double outlier_ratio,
               double pixel_noise) {
        // The fixed seed repeats the same scene from run to run. Points, noise and the choice of
        // outliers share this generator, so an extra draw changes whatever is drawn after it.
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> lateral(-1.5, 1.5), depth(4.0, 8.0), unit(0.0, 1.0);
        std::normal_distribution<double> noise(0.0, pixel_noise);
        const Eigen::Matrix4d pose_1 = pose({0.05, -0.1, 0.02}, {0.1, 0.2, -0.3});
        const Eigen::Matrix4d pose_2 = pose({-0.02, 0.3, 0.05}, {-0.4, 0.1, 0.5});
        std::vector<cv::KeyPoint> kp_1, kp_2;
        for (std::size_t i = 0; i < num; ++i) {
            const Eigen::Vector3d p2(lateral(rng), lateral(rng), depth(rng));
            const Eigen::Vector3d p1 = true_sim3_12.map(p2);
            pts_1.push_back(p1);
            pts_2.push_back(p2);
            const Eigen::Vector2d u1 = project(cam_1, p1) + noise_scale(cam_1) * Eigen::Vector2d(noise(rng), noise(rng));
            const Eigen::Vector2d u2 = project(cam_2, p2) + noise_scale(cam_2) * Eigen::Vector2d(noise(rng), noise(rng));
            kp_1.emplace_back(cv::Point2f(u1.x(), u1.y()), 1.0f, -1.0f, 0.0f, 0);
            kp_2.emplace_back(cv::Point2f(u2.x(), u2.y()), 1.0f, -1.0f, 0.0f, 0);
        }
        keyfrm_1 = data::keyframe::create_from_stored(1, 0.1, pose_1, cam_1, &orb, keypoints_of(kp_1), {}, {});
        keyfrm_2 = data::keyframe::create_from_stored(2, 0.2, pose_2, cam_2, &orb, keypoints_of(kp_2), {}, {});
        const Eigen::Matrix3d r1 = pose_1.block<3, 3>(0, 0), r2 = pose_2.block<3, 3>(0, 0);
        const Eigen::Vector3d t1 = pose_1.block<3, 1>(0, 3), t2 = pose_2.block<3, 1>(0, 3);
        std::vector<std::shared_ptr<data::landmark>> lms_2;
        for (unsigned int i = 0; i < num; ++i) {
            // Undoes p_cam = r * p_world + t, so that the keyframe's pose takes the landmark back
            // to pts_1[i]. Even ids go to keyframe 1 and odd ones to keyframe 2, which keeps them
            // distinct. Landmark and keyframe are linked in both directions under keypoint index
            // i.
            auto lm_1 = landmark(2 * i, r1.transpose() * (pts_1[i] - t1), keyfrm_1);
            lm_1->add_observation(keyfrm_1, i);
            keyfrm_1->add_landmark(lm_1, i);
            auto lm_2 = landmark(2 * i + 1, r2.transpose() * (pts_2[i] - t2), keyfrm_2);
            lm_2->add_observation(keyfrm_2, i);
            keyfrm_2->add_landmark(lm_2, i);
            lms_2.push_back(lm_2);
        }
        // Outliers: a keypoint of keyframe 1 matched to some other landmark of keyframe 2.
        matches = lms_2;
        planted_outlier.assign(num, false);
        for (std::size_t i = 0; i < num; ++i) {
            if (unit(rng) < outlier_ratio) {
                // Half a list further on is another point's landmark: with 80 points, match 10
                // gets landmark 50 and match 60 gets landmark 20. Keyframe 2 does observe that
                // landmark, so only the geometry can give the match away.
                matches[i] = lms_2[(i + num / 2) % num];
                planted_outlier[i] = true;
            }
        }
    }

    // Pixel noise of the same angular size in both camera models (the pinhole focal length is 500).
    static double noise_scale(const camera::base* cam) {
        // A 1920-pixel panorama has 1920 / (2 * pi) = 305.6 pixels per radian, so the factor is
        // about 0.61 and a noise of 0.5 pixels becomes about 0.31.
        return cam->model_type_ == camera::model_type_t::Equirectangular ? cam->cols_ / (2.0 * M_PI) / 500.0 : 1.0;
    }

    // The descriptors are blank because the matches are handed over ready made; one row per
    // keypoint keeps the counts in step.
    static data::frame_keypoints keypoints_of(const std::vector<cv::KeyPoint>& kps) {
        data::frame_keypoints k;
        k.n_keypts = static_cast<unsigned int>(kps.size());
        k.undist_keypts = kps;
        k.descs = cv::Mat::zeros(static_cast<int>(kps.size()), 32, CV_8UC1);
        return k;
    }

    graphopt::Sim3 perturbed() const {
        // Multiplying from the left applies the disturbance in camera 1's frame, after the true
        // transform: 0.03 rad (about 1.7 degrees) about z, a few hundredths of shift, and a scale
        // of 1.05 * 1.3 = 1.365.
        const graphopt::Sim3 delta(Eigen::Quaterniond(Eigen::AngleAxisd(0.03, Eigen::Vector3d::UnitZ())),
                                   Eigen::Vector3d(0.05, 0.02, -0.04), 1.05);
        return delta * true_sim3_12;
    }
};

// Angle in radians of the rotation that leads from a to b; zero when they agree.
double angle_between(const Eigen::Quaterniond& a, const Eigen::Quaterniond& b) {
    return Eigen::AngleAxisd(a.inverse() * b).angle();
}

TEST(Sim3Map, ExponentialAndLogarithmAreInverse) {
    // Layout: rotation vector in 0-2, upsilon in 3-5, logarithm of the scale in 6. The cases are a
    // general motion, a zero log scale, a nearly vanishing angle, and both zero, where a formula
    // that divides by the angle or the log scale needs its limit.
    const std::vector<graphopt::Vector7d> cases = {
        (graphopt::Vector7d() << 0.3, -0.2, 0.5, 1.0, -2.0, 0.5, 0.4).finished(),
        (graphopt::Vector7d() << 0.3, -0.2, 0.5, 1.0, -2.0, 0.5, 0.0).finished(),
        (graphopt::Vector7d() << 1e-7, 0.0, 0.0, 1.0, 2.0, 3.0, -0.3).finished(),
        (graphopt::Vector7d() << 0.0, 0.0, 0.0, 1.0, 2.0, 3.0, 0.0).finished(),
    };
    for (const auto& v : cases) {
        const graphopt::Sim3 s(v);
        EXPECT_LT((s.log() - v).norm(), 1e-9) << v.transpose();
        // The translation of exp is the integral of s^u R(u) upsilon: check it by quadrature.
        Eigen::Vector3d integral = Eigen::Vector3d::Zero();
        // The midpoint rule's error falls with the square of the step, here 1/2000, which puts it
        // well under the 1e-6 allowed below.
        constexpr int steps = 2000;
        for (int k = 0; k < steps; ++k) {
            const double u = (k + 0.5) / steps;
            const Eigen::Vector3d w = u * v.head<3>();
            // A zero vector has no axis, so the case without rotation takes the identity directly.
            const Eigen::Matrix3d r = w.norm() > 0 ? Eigen::AngleAxisd(w.norm(), w.normalized()).toRotationMatrix()
                                                   : Eigen::Matrix3d::Identity();
            integral += std::exp(u * v(6)) * r * v.segment<3>(3) / steps;
        }
        EXPECT_LT((s.translation() - integral).norm(), 1e-6) << v.transpose();
        const graphopt::Sim3 id = s * s.inverse();
        EXPECT_LT(id.translation().norm(), 1e-12);
        EXPECT_NEAR(id.scale(), 1.0, 1e-12);
    }
}

struct camera_case {
    // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    bool equirectangular_1;
    bool equirectangular_2;
};

class TransformOptimizer : public ::testing::TestWithParam<camera_case> {};

// The refined transform agrees with the closed-form alignment of the inlier point sets, and the
// planted outliers are struck out.
TEST_P(TransformOptimizer, AgreesWithUmeyamaAndRejectsOutliers) {
    // The cameras are declared before the scene, whose keyframes are built from raw pointers to
    // them, and so outlive it.
    test::map_fixture cams;
    camera::equirectangular equi{"equi", camera::color_order_t::Gray, 1920, 960, 30.0};
    const camera::base* cam_1 = GetParam().equirectangular_1 ? static_cast<const camera::base*>(&equi) : &cams.camera;
    const camera::base* cam_2 = GetParam().equirectangular_2 ? static_cast<const camera::base*>(&equi) : &cams.camera;
    loop_scene scene(cam_1, cam_2, 80, 0.3, 0.5);

    // Only true inliers go into the closed form, as its least squares cannot discount a wrong
    // pair. Camera 2's points are the source and camera 1's the target, which gives the same
    // direction as true_sim3_12.
    Eigen::Matrix3Xd src(3, 0), dst(3, 0);
    for (std::size_t i = 0; i < scene.pts_1.size(); ++i) {
        if (!scene.planted_outlier[i]) {
            src.conservativeResize(3, src.cols() + 1);
            dst.conservativeResize(3, dst.cols() + 1);
            src.col(src.cols() - 1) = scene.pts_2[i];
            dst.col(dst.cols() - 1) = scene.pts_1[i];
        }
    }
    const Eigen::Matrix4d peer = Eigen::umeyama(src, dst, true);
    // The upper-left block is scale times rotation. A rotation's columns have unit length, so the
    // length of one column is the scale, which must be divided out before the block can become a
    // quaternion.
    const double peer_scale = peer.block<3, 3>(0, 0).col(0).norm();
    const Eigen::Quaterniond peer_rot(Eigen::Matrix3d(peer.block<3, 3>(0, 0) / peer_scale));

    optimize::transform_optimizer optimizer(false, 10);
    graphopt::Sim3 sim3 = scene.perturbed();
    // Refines sim3 in place, clears the matches it rejects and returns how many it kept.
    const unsigned int inliers = optimizer.optimize(scene.keyfrm_1, scene.keyfrm_2, scene.matches, sim3, 10.0f);

    std::size_t kept_outliers = 0, num_planted = 0, lost_inliers = 0;
    for (std::size_t i = 0; i < scene.matches.size(); ++i) {
        num_planted += scene.planted_outlier[i];
        kept_outliers += scene.planted_outlier[i] && scene.matches[i];
        lost_inliers += !scene.planted_outlier[i] && !scene.matches[i];
    }
    EXPECT_EQ(kept_outliers, 0u);
    // A true match may fall to unlucky pixel noise, so two losses are tolerated, but no surviving
    // outlier.
    EXPECT_LE(lost_inliers, 2u);
    // With no outlier kept, the right side is the number of entries still set, so the returned
    // count has to agree with the list.
    EXPECT_EQ(inliers, scene.matches.size() - num_planted - lost_inliers);

    EXPECT_LT(angle_between(sim3.rotation(), peer_rot) * 180.0 / M_PI, 0.1);
    EXPECT_NEAR(sim3.scale(), peer_scale, 0.01 * peer_scale);
    EXPECT_LT((sim3.translation() - peer.block<3, 1>(0, 3)).norm(), 0.02);
}

INSTANTIATE_TEST_SUITE_P(Cameras, TransformOptimizer,
                         ::testing::Values(camera_case{"perspective", false, false},
                                           camera_case{"equirectangular", true, true},
                                           camera_case{"mixed", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TransformOptimizerScale, FixedScaleKeepsTheInputScale) {
    test::map_fixture cams;
    loop_scene scene(&cams.camera, &cams.camera, 60, 0.0, 0.3);
    optimize::transform_optimizer optimizer(true, 10);
    graphopt::Sim3 sim3 = scene.perturbed();
    const double scale_in = sim3.scale();
    // The correct rotation and translation are out of reach at the wrong scale, so loosen the test.
    optimizer.optimize(scene.keyfrm_1, scene.keyfrm_2, scene.matches, sim3, 1e6f);
    // Exact equality: the scale of about 1.365 must come back as the same double. The check after
    // it shows that the rotation did move, so an early return would not pass.
    EXPECT_EQ(sim3.scale(), scale_in);
    EXPECT_GT(angle_between(sim3.rotation(), scene.perturbed().rotation()), 0.0);
}

TEST(TransformOptimizerMatches, UnusableMatchesChangeNothing) {
    test::map_fixture cams;
    loop_scene scene(&cams.camera, &cams.camera, 30, 0.0, 0.0);
    // Keyframe 2 does not observe the landmark, or a landmark is about to be erased.
    auto unobserved = scene.landmark(1000, Eigen::Vector3d(0, 0, 5), scene.keyfrm_2);
    std::vector<std::shared_ptr<data::landmark>> matches(scene.matches.size());
    matches[0] = unobserved;
    matches[1] = scene.matches[1];
    matches[1]->prepare_for_erasing(&scene.map_db);
    const auto before = matches;
    optimize::transform_optimizer optimizer(false, 10);
    graphopt::Sim3 sim3 = scene.perturbed();
    const graphopt::Vector7d log_in = sim3.log();
    EXPECT_EQ(optimizer.optimize(scene.keyfrm_1, scene.keyfrm_2, matches, sim3, 10.0f), 0u);
    // Unusable matches are skipped, not cleared: the list keeps the same pointers, and the
    // transform the same values.
    EXPECT_EQ(matches, before);
    EXPECT_EQ(sim3.log(), log_in);
}

TEST(TransformOptimizerMatches, TooFewInliersLeaveTheTransform) {
    test::map_fixture cams;
    loop_scene scene(&cams.camera, &cams.camera, 30, 0.0, 0.0);
    std::vector<std::shared_ptr<data::landmark>> matches(scene.matches.size());
    // Nine matches fall one short of the ten needed. The scene has no noise, so it is their number
    // and not their error that turns them away.
    for (int i = 0; i < 9; ++i) {
        matches[i] = scene.matches[i];
    }
    optimize::transform_optimizer optimizer(false, 10);
    graphopt::Sim3 sim3 = scene.perturbed();
    const graphopt::Vector7d log_in = sim3.log();
    EXPECT_EQ(optimizer.optimize(scene.keyfrm_1, scene.keyfrm_2, matches, sim3, 10.0f), 0u);
    EXPECT_EQ(sim3.log(), log_in);

    // All ten entries are set again, so the outcome does not depend on what the first call did to
    // the list. sim3 still holds the disturbed start, as just checked.
    for (int i = 0; i < 10; ++i) {
        matches[i] = scene.matches[i];
    }
    EXPECT_EQ(optimizer.optimize(scene.keyfrm_1, scene.keyfrm_2, matches, sim3, 10.0f), 10u);
    EXPECT_LT(angle_between(sim3.rotation(), scene.true_sim3_12.rotation()), 1e-6);
}

} // namespace
} // namespace vslam
