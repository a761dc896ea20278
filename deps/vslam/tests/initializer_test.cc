/*
 * Checks the two-view map initializers against synthetic motion that is known exactly. The fixture
 * draws random points, projects them into two views, adds pixel noise and packs the results into a
 * reference and a current frame whose keypoints correspond index by index. An initializer is built
 * on the reference frame and then given the current frame with the match list, so its rotation,
 * translation and triangulation flags can be compared with the fixture's motion. Further tests
 * cover the refusals and midpoint triangulation without any frames.
 */
#include <gtest/gtest.h>

#include <random>

#include "map_fixture.h"
#include "vslam/camera/equirectangular.h"
#include "vslam/initialize/bearing_vector.h"
#include "vslam/initialize/rectilinear.h"

namespace {

using namespace vslam;

// Two views of random points; the current view rotated and moved sideways.
struct two_frames : test::map_fixture {
    camera::equirectangular equi{"equi", camera::color_order_t::Gray, 1920, 960, 30.0};
    Eigen::Matrix3d rot = Eigen::AngleAxisd(0.1, Eigen::Vector3d(0.1, 1.0, 0.2).normalized()).toRotationMatrix();
    Eigen::Vector3d trans = Eigen::Vector3d(-0.5, 0.05, 0.02);
    std::unique_ptr<data::frame> ref, cur;
    std::vector<int> matched;

    // The member initializers have already run, so the camera and the true motion are usable here.
    // A point is kept when both views see it, which makes keypoint i of either frame the same
    // point and the match list simply 0 to num - 1.
    two_frames(bool panorama, unsigned int num, unsigned int seed) {
        const camera::base* cam = panorama ? static_cast<const camera::base*>(&equi) : &camera;
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::normal_distribution<double> noise(0.0, 0.3);
        std::vector<cv::KeyPoint> k1, k2;
        while (k1.size() < num) {
            Eigen::Vector3d p(3 * u(rng), 2 * u(rng), 6 + 2 * u(rng));
            // Odd-numbered points lie behind the reference camera, at z from -8 to -4, where a
            // panorama still sees them. The parity follows accepted points, so a rejected draw is
            // repeated on the same side and the halves stay balanced.
            if (panorama && k1.size() % 2 == 1) {
                p = Eigen::Vector3d(6 * u(rng), 2 * u(rng), -6 - 2 * u(rng));
            }
            Eigen::Vector2d a, b;
            float xr;
            // The reference view is the world origin, which makes (rot, trans) the
            // reference-to-current motion itself.
            if (!cam->reproject_to_image(Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero(), p, a, xr) ||
                !cam->reproject_to_image(rot, trans, p, b, xr)) {
                continue;
            }
            k1.emplace_back(static_cast<float>(a(0) + noise(rng)), static_cast<float>(a(1) + noise(rng)), 1.0f);
            k2.emplace_back(static_cast<float>(b(0) + noise(rng)), static_cast<float>(b(1) + noise(rng)), 1.0f);
        }
        ref = std::make_unique<data::frame>(0.0, cam, &orb, record(cam, k1), std::unordered_map<unsigned int, data::marker_detection_2d>{});
        cur = std::make_unique<data::frame>(0.1, cam, &orb, record(cam, k2), std::unordered_map<unsigned int, data::marker_detection_2d>{});
        for (unsigned int i = 0; i < num; ++i) {
            matched.push_back(static_cast<int>(i));
        }
    }

    static data::frame_keypoints record(const camera::base* cam, const std::vector<cv::KeyPoint>& keypts) {
        data::frame_keypoints k;
        k.n_keypts = static_cast<unsigned int>(keypts.size());
        k.undist_keypts = keypts;
        k.descs = cv::Mat::zeros(static_cast<int>(keypts.size()), 32, CV_8UC1);
        cam->convert_keypoints_to_bearings(keypts, k.bearings);
        data::assign_keypoints_to_cells(cam, keypts, k.cell_indices);
        return k;
    }

    // The product is the identity when the estimate is exact, so its angle is the whole error. An
    // estimate of 0.11 rad about the true axis of 0.1 rad leaves 0.01 rad, about 0.57 degrees.
    double rotation_error_deg(const initialize::base& init) const {
        return Eigen::AngleAxisd(init.get_rotation_ref_to_cur() * rot.transpose()).angle() * 180.0 / M_PI;
    }
};

TEST(MapInitializers, RecoverTheMotionOfBothModels) {
    struct row {
        bool panorama;
        const char* what;
    };
    for (const row r : {row{false, "perspective"}, row{true, "bearing vector"}}) {
        two_frames f(r.panorama, 200, 3);
        std::unique_ptr<initialize::base> init;
        if (r.panorama) {
            init = std::make_unique<initialize::bearing_vector>(*f.ref, 200, 50, 50, 1.0f, 4.0f, true);
        } else {
            init = std::make_unique<initialize::perspective>(*f.ref, 200, 50, 50, 1.0f, 4.0f, true);
        }
        ASSERT_TRUE(init->initialize(*f.cur, f.matched)) << r.what;
        // The motion comes from one minimal sample (no refit): the first bundle adjustment refines it.
        EXPECT_LT(f.rotation_error_deg(*init), 1.0) << r.what;
        // Two views don't fix the length of the translation, so just the directions are compared.
        // A dot product of 0.99 allows about 8 degrees.
        EXPECT_GT(init->get_translation_ref_to_cur().normalized().dot(f.trans.normalized()), 0.99) << r.what;
        const auto flags = init->get_triangulated_flags();
        EXPECT_GT(std::count(flags.begin(), flags.end(), true), 150) << r.what;
    }
}

TEST(MapInitializers, TooFewMatchesAndCamerasWithoutAMatrix) {
    two_frames f(false, 50, 4);
    std::vector<int> few(f.matched.size(), -1);
    // Entries 0 to 6 name a keypoint of the current frame; the other 43 keep -1, meaning no match.
    for (int i = 0; i < 7; ++i) {
        few[static_cast<std::size_t>(i)] = i;
    }
    initialize::perspective pinhole(*f.ref, 100, 10, 10, 1.0f, 4.0f, true);
    EXPECT_FALSE(pinhole.initialize(*f.cur, few));
    initialize::bearing_vector bearing(*f.ref, 100, 10, 10, 1.0f, 4.0f, true);
    EXPECT_FALSE(bearing.initialize(*f.cur, few));

    two_frames p(true, 20, 5);
    try {
        // The constructor itself has to throw; reaching the next line fails the test.
        initialize::perspective refused(*p.ref, 100, 10, 10, 1.0f, 4.0f, true);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot get a camera matrix from the camera model");
    }
    // Nothing moves: too little parallax, and the rotation reads as zero after the failure.
    two_frames still(true, 100, 6);
    initialize::bearing_vector no_parallax(*still.ref, 100, 10, 10, 1.0f, 4.0f, true);
    // The reference frame is passed as its own current frame, so matched bearings are identical
    // and nothing can be triangulated.
    EXPECT_FALSE(no_parallax.initialize(*still.ref, still.matched));
    EXPECT_TRUE(no_parallax.get_rotation_ref_to_cur().isZero());
}

TEST(MapInitializers, MidpointTriangulation) {
    const Eigen::Vector3d p(0.3, -0.2, 5.0);
    const Eigen::Matrix3d rot = Eigen::AngleAxisd(0.2, Eigen::Vector3d::UnitY()).toRotationMatrix();
    const Eigen::Vector3d trans(-1.0, 0.0, 0.1);
    // The same point in the coordinates of the second view. Both rays are free of noise and meet
    // in p, so the midpoint has to reproduce p, in first-view coordinates, almost to rounding.
    const Eigen::Vector3d q = rot * p + trans;
    EXPECT_LT((initialize::base::triangulate_midpoint(p.normalized(), q.normalized(), rot, trans) - p).norm(), 1e-9);
}

} // namespace
