/*
 * Checks the triangulation of one point from two keyframes whose single keypoints and bearings are
 * computed from that point, so the right answer is known beforehand. The rows vary the baseline to
 * move the angle between the rays across the acceptance limit, and a panorama case covers a point
 * behind both cameras.
 */
#include <gtest/gtest.h>

#include "map_fixture.h"
#include "vslam/camera/equirectangular.h"
#include "vslam/module/keyframe_pair_triangulator.h"

namespace {

using namespace vslam;

// Two keyframes one unit apart along x looking down z, one keypoint each at the projection of a point.
struct pair_fixture : test::map_fixture {
    std::shared_ptr<data::keyframe> make(unsigned int id, const Eigen::Vector3d& centre, const Eigen::Vector3d& point,
                                         const camera::base* cam) {
        // An unrotated camera at centre has translation -centre: for centre (1, 0, 0) the point
        // (0.3, 0.2, 10) becomes (-0.7, 0.2, 10).
        const Eigen::Matrix4d pose = util::to_pose_matrix(Eigen::Matrix3d::Identity(), -centre);
        Eigen::Vector2d px;
        float x_right;
        cam->reproject_to_image(Eigen::Matrix3d::Identity(), -centre, point, px, x_right);
        data::frame_keypoints k;
        k.n_keypts = 1;
        k.descs = cv::Mat::zeros(1, 32, CV_8UC1);
        k.undist_keypts.emplace_back(static_cast<float>(px(0)), static_cast<float>(px(1)), 1.0f, -1.0f, 0.0f, 0);
        // Taken from the rounded float pixel, so that keypoint and bearing describe the same ray.
        cam->convert_keypoints_to_bearings(k.undist_keypts, k.bearings);
        return data::keyframe::create_from_stored(id, 0.0, pose, cam, &orb, k, {}, {});
    }
};

TEST(KeyframePairTriangulator, ParallaxDepthAndScaleTests) {
    struct row {
        double baseline;
        Eigen::Vector3d point;
        bool accepted;
        const char* what;
    };
    // At depth 10, baselines of 0.05 and 0.35 give atan(0.005) = 0.29 and atan(0.035) = 2.0
    // degrees, so the limit has to lie between them.
    const row rows[] = {
        {1.0, {0.3, 0.2, 10.0}, true, "ordinary parallax"},
        {0.05, {0.0, 0.0, 10.0}, false, "rays 0.3 degrees apart"},
        {0.35, {0.0, 0.0, 10.0}, true, "rays 2 degrees apart"},
    };
    for (const auto& r : rows) {
        pair_fixture f;
        auto k1 = f.make(1, Eigen::Vector3d::Zero(), r.point, &f.camera);
        auto k2 = f.make(2, Eigen::Vector3d(r.baseline, 0, 0), r.point, &f.camera);
        const module::keyframe_pair_triangulator triangulator(k1, k2, 1.0f);
        // A marker far from the expected points, which shows that a refused pair leaves pos alone.
        Eigen::Vector3d pos = Eigen::Vector3d::Constant(-99);
        EXPECT_EQ(triangulator.triangulate(0, 0, pos), r.accepted) << r.what;
        if (r.accepted) {
            EXPECT_LT((pos - r.point).norm(), 1e-3) << r.what;
        } else {
            EXPECT_EQ(pos, Eigen::Vector3d::Constant(-99)) << r.what;
        }
    }
}

TEST(KeyframePairTriangulator, PanoramaPointBehindIsKept) {
    pair_fixture f;
    const camera::equirectangular equi("e", camera::color_order_t::Gray, 1920, 960, 30.0);
    const Eigen::Vector3d point(0.5, 0.3, -6.0);
    auto k1 = f.make(1, Eigen::Vector3d::Zero(), point, &equi);
    auto k2 = f.make(2, Eigen::Vector3d(1.0, 0, 0), point, &equi);
    const module::keyframe_pair_triangulator triangulator(k1, k2, 1.0f);
    Eigen::Vector3d pos;
    EXPECT_TRUE(triangulator.triangulate(0, 0, pos));
    EXPECT_LT((pos - point).norm(), 1e-2);
    // The point's z is -6, which rules it out for a pinhole camera but not for a panorama, which
    // sees in all directions.
    EXPECT_TRUE(module::keyframe_pair_triangulator::depth_is_positive(point, Eigen::Matrix3d::Identity(),
                                                                      Eigen::Vector3d::Zero(), &equi));
    EXPECT_FALSE(module::keyframe_pair_triangulator::depth_is_positive(point, Eigen::Matrix3d::Identity(),
                                                                       Eigen::Vector3d::Zero(), &f.camera));
    EXPECT_FALSE(triangulator.scale_is_consistent(Eigen::Vector3d::Zero(), 1.0f, 1.0f));  // at a camera centre
}

} // namespace
