/*
 * Runs the RANSAC solvers for two-view geometry and for camera pose on synthetic data whose true
 * motion is known. two_views and pnp_problem draw points from a seeded generator, project them
 * with pixel noise and derive the bearings from those same pixels, so pixel-based and
 * bearing-based solvers see the same errors. A result is reduced to a rotation and judged by its
 * angle to the truth, with OpenCV run on the same pixels for comparison. The remaining tests cover
 * sampling, the inlier gate, degenerate input, too few matches and lists of unequal length.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <Eigen/QR>
#include <opencv2/calib3d.hpp>
#include <opencv2/core/eigen.hpp>

#include "vslam/camera/rectilinear.h"
#include "vslam/feature/trigonometric.h"
#include "vslam/solve/common.h"
#include "vslam/solve/essential_solver.h"
#include "vslam/solve/fundamental_solver.h"
#include "vslam/solve/homography_solver.h"
#include "vslam/solve/pnp_solver.h"
#include "vslam/util/converter.h"
#include "vslam/util/random_array.h"

namespace {

using namespace vslam;
using eigen_alloc_vector_3d = camera::eigen_alloc_vector_3d;

// Focal length 500 and centre (320, 240) are repeated in camera_matrix() and in the projections of
// both generators; change them together, or bearings and pixels no longer describe the same rays.
// The static object gives callers a reference that stays valid.
const camera::perspective& pinhole() {
    static const camera::perspective cam("cam", camera::setup_type_t::Monocular, camera::color_order_t::Gray, 640, 480,
                                         30.0, 500.0, 500.0, 320.0, 240.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 40.0);
    return cam;
}

cv::Mat camera_matrix() {
    return (cv::Mat_<double>(3, 3) << 500, 0, 320, 0, 500, 240, 0, 0, 1);
}

// a * b^T is the rotation that leads from b to a, so the result is 0 for equal matrices, at most
// 180, and the same with the arguments swapped.
double rotation_error_deg(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b) {
    return Eigen::AngleAxisd(a * b.transpose()).angle() * 180.0 / M_PI;
}

// Two views of random (or planar) points with pixel noise; a share of the current pixels replaced at random.
struct two_views {
    // Takes coordinates of view 1 to view 2: q = rot_21 * p + trans_21. View 1 sits at the origin.
    Eigen::Matrix3d rot_21;
    Eigen::Vector3d trans_21;
    // The keypoint, pixel and bearing lists run in parallel: index i is the same point in each,
    // and match i is the pair (i, i).
    std::vector<cv::KeyPoint> keypts_1, keypts_2;
    std::vector<cv::Point2f> pts_1, pts_2;
    eigen_alloc_vector_3d bearings_1, bearings_2;
    std::vector<std::pair<int, int>> matches;
    eigen_alloc_vector_3d points_w;

    // Draws candidates until 400 are visible in both views, so rejected ones do not reduce the
    // count.
    two_views(bool planar, double outlier_ratio, unsigned int seed) {
        rot_21 = Eigen::AngleAxisd(0.15, Eigen::Vector3d(0.2, 1.0, 0.1).normalized()).toRotationMatrix();
        trans_21 = Eigen::Vector3d(-0.6, 0.1, 0.05);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::uniform_real_distribution<float> px(0.0f, 640.0f);
        std::uniform_real_distribution<float> py(0.0f, 480.0f);
        std::normal_distribution<double> noise(0.0, 0.5);
        while (pts_1.size() < 400) {
            const double depth = 5.0 + 2.0 * u(rng);
            Eigen::Vector3d p(2.5 * u(rng), 2.0 * u(rng), depth);
            if (planar) {
                // With x between -2.5 and 2.5 the depth stays between 4.25 and 5.75. Points on one
                // plane are what lets a single homography relate the two views.
                p(2) = 5.0 + 0.3 * p(0);  // a tilted plane
            }
            const Eigen::Vector3d q = rot_21 * p + trans_21;
            const cv::Point2f a(static_cast<float>(500 * p(0) / p(2) + 320 + noise(rng)),
                                static_cast<float>(500 * p(1) / p(2) + 240 + noise(rng)));
            cv::Point2f b(static_cast<float>(500 * q(0) / q(2) + 320 + noise(rng)),
                          static_cast<float>(500 * q(1) / q(2) + 240 + noise(rng)));
            // The test is made on the noisy pixels, before any of them is replaced. Depth in view
            // 1 needs no check, as it is at least 3 by construction.
            if (q(2) <= 0 || a.x < 0 || a.x > 640 || a.y < 0 || a.y > 480 || b.x < 0 || b.x > 640 || b.y < 0 ||
                b.y > 480) {
                continue;
            }
            // Decided after the visibility test, so the ratio applies to the accepted points: 0.3
            // gives about 120 outliers among 400. A ratio of 0 never replaces a pixel, since the
            // draw is not below 0.
            if (std::uniform_real_distribution<double>(0, 1)(rng) < outlier_ratio) {
                b = cv::Point2f(px(rng), py(rng));
            }
            points_w.push_back(p);
            pts_1.push_back(a);
            pts_2.push_back(b);
            keypts_1.emplace_back(a, 1.0f);
            keypts_2.emplace_back(b, 1.0f);
            // Computed after the replacement, so an outlier pixel has an outlier bearing too.
            bearings_1.push_back(pinhole().convert_point_to_bearing(a));
            bearings_2.push_back(pinhole().convert_point_to_bearing(b));
            matches.emplace_back(static_cast<int>(matches.size()), static_cast<int>(matches.size()));
        }
    }

    // Of several motion hypotheses, the one that puts most points in front of both cameras.
    Eigen::Matrix3d most_points_in_front(const solve::essential_solver::rotation_list& rots,
                                         const eigen_alloc_vector_3d& transes) const {
        std::size_t best = 0;
        // Starting at -1 lets the first hypothesis win even when it puts no point in front; on a
        // tie the earlier one stays. The list must not be empty, because the result is read from
        // it by index.
        int best_count = -1;
        for (std::size_t h = 0; h < rots.size(); ++h) {
            int count = 0;
            for (std::size_t i = 0; i < bearings_1.size(); ++i) {
                // Depths s1, s2 with s2 b2 = s1 R b1 + t, least squares.
                Eigen::Matrix<double, 3, 2> a;
                // Rearranged, the equation reads s1 R b1 - s2 b2 = -t, which gives these two
                // columns and the right-hand side -t. Three equations for two unknowns are solved
                // by QR.
                a.col(0) = rots[h] * bearings_1[i];
                a.col(1) = -bearings_2[i];
                const Eigen::Vector2d s = a.colPivHouseholderQr().solve(-transes[h]);
                // Only the signs count, so it does not matter that the translation is known up to
                // a positive scale. Outliers may vote for a wrong hypothesis, but the majority
                // decides.
                count += (s(0) > 0 && s(1) > 0) ? 1 : 0;
            }
            if (count > best_count) {
                best_count = count;
                best = h;
            }
        }
        return rots[best];
    }
};

// Picks the hypothesis with the help of the truth, so it measures whether the right rotation is
// among the candidates, not whether it could be told apart. An empty list gives 180, the largest
// possible error.
double closest_rotation_error(const std::vector<Eigen::Matrix3d, Eigen::aligned_allocator<Eigen::Matrix3d>>& rots,
                              const Eigen::Matrix3d& truth) {
    double best = 180.0;
    for (const auto& r : rots) {
        best = std::min(best, rotation_error_deg(r, truth));
    }
    return best;
}

double opencv_essential_error(const two_views& v) {
    cv::Mat mask;
    // RANSAC with 0.999 confidence and a threshold of 1 pixel. The inlier mask goes on into
    // recoverPose, so that outliers have no say in choosing among the decompositions.
    const cv::Mat e = cv::findEssentialMat(v.pts_1, v.pts_2, camera_matrix(), cv::RANSAC, 0.999, 1.0, mask);
    cv::Mat r, t;
    cv::recoverPose(e, v.pts_1, v.pts_2, camera_matrix(), r, t, mask);
    Eigen::Matrix3d rot;
    cv::cv2eigen(r, rot);
    // recoverPose returns the rotation from the first view to the second, the same direction as
    // rot_21.
    return rotation_error_deg(rot, v.rot_21);
}

TEST(RandomSampling, FixedSeedDrawsRepeatAndIndicesAreDistinctInRange) {
    // The standard default seed: the twister's first output is the well-known 3499211612.
    EXPECT_EQ(util::make_random_engine(true)(), 3499211612u);

    // Two engines with the fixed seed must stay in step over all the draws, not just agree on the
    // first one.
    auto engine_1 = util::make_random_engine(true);
    auto engine_2 = util::make_random_engine(true);
    for (int draw = 0; draw < 50; ++draw) {
        // Both bounds are inclusive: 3 to 40 offers 38 values for 8 distinct draws.
        const std::vector<unsigned int> a = util::draw_random_indices(8, 3, 40, engine_1);
        EXPECT_EQ(a, util::draw_random_indices(8, 3, 40, engine_2));
        ASSERT_EQ(a.size(), 8u);
        std::vector<unsigned int> sorted = a;
        std::sort(sorted.begin(), sorted.end());
        // After sorting, equal indices would be neighbours.
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
        EXPECT_GE(sorted.front(), 3u);
        EXPECT_LE(sorted.back(), 40u);
    }

    // A count equal to the range's size gives a permutation of the whole range.
    std::vector<unsigned int> all = util::draw_random_indices(10, 0, 9, engine_1);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<unsigned int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// As every caller runs it: the best minimal set of 500, no refit over the inliers, under the wide
// gate of about 2.22 degrees. Measured with 30 % outliers: 3.5, 0.8 and 1.9 degrees off against
// OpenCV's refined 0.6, 0.6 and 0.4 (a refit under that gate takes near outliers in).
TEST(EssentialSolver, BestMinimalSetRotationWithinFourDegrees) {
    for (const unsigned int seed : {1u, 2u, 3u}) {
        const two_views v(false, 0.3, seed);
        solve::essential_solver solver(v.bearings_1, v.bearings_2, v.matches, true);
        solver.find_via_ransac(500, false);
        ASSERT_TRUE(solver.is_valid());
        solve::essential_solver::rotation_list rots;
        eigen_alloc_vector_3d transes;
        solve::essential_solver::decompose_essential(solver.best_essential(), rots, transes);
        const double ours = rotation_error_deg(v.most_points_in_front(rots, transes), v.rot_21);
        // The OpenCV error is only recorded for comparison; the limit below is absolute.
        const double peer = opencv_essential_error(v);
        RecordProperty("rotation_error_deg_seed_" + std::to_string(seed),
                       std::to_string(ours) + " (opencv " + std::to_string(peer) + ")");
        EXPECT_LT(ours, 4.0) << seed;
    }
}

TEST(EssentialSolver, MinimalCountsDecompositionAndPoses) {
    const two_views v(false, 0.0, 4);
    // Seven matches are too few for the eight-point method, and exactly eight must be reported as
    // invalid as well. With seven the cost stays at 0.
    const std::vector<std::pair<int, int>> seven(v.matches.begin(), v.matches.begin() + 7);
    const std::vector<std::pair<int, int>> eight(v.matches.begin(), v.matches.begin() + 8);
    solve::essential_solver few(v.bearings_1, v.bearings_2, seven, true);
    few.find_via_ransac(10, false);
    EXPECT_FALSE(few.is_valid());
    EXPECT_EQ(few.best_cost(), 0.0f);
    solve::essential_solver exact(v.bearings_1, v.bearings_2, eight, true);
    exact.find_via_ransac(10, false);
    EXPECT_FALSE(exact.is_valid());

    solve::essential_solver::rotation_list rots;
    eigen_alloc_vector_3d transes;
    // With the first pose at the identity, the relative motion is rot_21 and trans_21 themselves,
    // so the decomposition can be compared with them directly.
    const Eigen::Matrix3d e = solve::essential_solver::essential_from_poses(
        Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero(), v.rot_21, v.trans_21);
    ASSERT_TRUE(solve::essential_solver::decompose_essential(e, rots, transes));
    // Two rotations, each paired with both signs of the translation. The determinant of 1 rules
    // out reflections, and the translation has unit length because an essential matrix carries no
    // scale.
    ASSERT_EQ(rots.size(), 4u);
    for (std::size_t h = 0; h < 4; ++h) {
        EXPECT_NEAR(rots[h].determinant(), 1.0, 1e-9);
        EXPECT_NEAR(transes[h].norm(), 1.0, 1e-9);
    }
    EXPECT_LT(closest_rotation_error(rots, v.rot_21), 1e-6);
    // Equal poses have no baseline, and a zero translation makes the essential matrix vanish.
    EXPECT_TRUE(solve::essential_solver::essential_from_poses(v.rot_21, v.trans_21, v.rot_21, v.trans_21).isZero());
}

// The epipolar gate is the polynomial cosine at one degree (0.99925208), about 2.22 degrees: a
// bearing 2 degrees off its epipolar plane is an inlier, one 2.5 degrees off is not and costs
// 1 - 0.99925208.
TEST(EssentialSolver, TheGateIsThePolynomialCosineOfOneDegree) {
    // The gate must come from the same approximation as in the solver: the true cosine of one
    // degree is about 0.99985, which would correspond to a much narrower gate.
    const float gate = feature::fast_cos(static_cast<float>(M_PI / 180.0));
    EXPECT_NEAR(gate, 0.99925208f, 1e-7f);
    // With E = [t]x for t along x, the epipolar plane of (0, 0, 1) is the x-z plane.
    const Eigen::Matrix3d e = util::skew_symmetric(Eigen::Vector3d::UnitX());
    const struct {
        double degrees;
        bool inlier;
    } cases[] = {{0.0, true}, {1.5, true}, {2.0, true}, {2.5, false}, {10.0, false}};
    for (const auto& c : cases) {
        const double a = c.degrees * M_PI / 180.0;
        const eigen_alloc_vector_3d bearings_1{Eigen::Vector3d::UnitZ()};
        const eigen_alloc_vector_3d bearings_2{Eigen::Vector3d(0.0, std::sin(a), std::cos(a))};
        const std::vector<std::pair<int, int>> match{{0, 0}};
        const solve::essential_solver solver(bearings_1, bearings_2, match, true);
        std::vector<bool> flags;
        // A negative start value shows whether the cost was written.
        float cost = -1.0f;
        EXPECT_EQ(solver.score_hypothesis(e, flags, cost), c.inlier ? 1u : 0u) << c.degrees;
        ASSERT_EQ(flags.size(), 1u);
        EXPECT_EQ(flags[0], c.inlier) << c.degrees;
        if (!c.inlier) {
            // Exact comparison works here, since subtracting a float this close to 1 from 1 loses
            // no digits. The cost is about 0.00074792, however far off the bearing is.
            EXPECT_EQ(cost, static_cast<float>(1.0 - gate)) << c.degrees;
        }
    }
}

TEST(FundamentalSolver, RotationNoWorseThanOpenCv) {
    for (const unsigned int seed : {1u, 2u, 3u}) {
        const two_views v(false, 0.3, seed);
        // This solver works on pixels and is not given the camera matrix; the matrix enters only
        // in the decomposition, once for each view.
        solve::fundamental_solver solver(v.keypts_1, v.keypts_2, v.matches, 1.0f, true);
        solver.find_via_ransac(500, true);
        ASSERT_TRUE(solver.is_valid());
        Eigen::Matrix3d k;
        cv::cv2eigen(camera_matrix(), k);
        solve::essential_solver::rotation_list rots;
        eigen_alloc_vector_3d transes;
        solve::fundamental_solver::decompose_fundamental(solver.best_fundamental(), k, k, rots, transes);
        const double ours = rotation_error_deg(v.most_points_in_front(rots, transes), v.rot_21);
        const double peer = opencv_essential_error(v);
        RecordProperty("rotation_error_deg_seed_" + std::to_string(seed),
                       std::to_string(ours) + " (opencv " + std::to_string(peer) + ")");
        // The peer estimates an essential matrix with known intrinsics from the same pixels. Ours
        // may be at most 0.1 degrees worse.
        EXPECT_LE(ours, peer + 0.1) << seed;
    }
}

TEST(HomographySolver, RotationNoWorseThanOpenCv) {
    for (const unsigned int seed : {1u, 2u, 3u}) {
        // Planar points, without which one homography could not explain the inliers.
        const two_views v(true, 0.3, seed);
        solve::homography_solver solver(v.keypts_1, v.keypts_2, v.matches, 1.0f, true);
        solver.find_via_ransac(500, true);
        ASSERT_TRUE(solver.is_valid());
        Eigen::Matrix3d k;
        cv::cv2eigen(camera_matrix(), k);
        solve::essential_solver::rotation_list rots;
        eigen_alloc_vector_3d transes, normals;
        ASSERT_TRUE(solve::homography_solver::decompose_homography(solver.best_homography(), k, k, rots, transes, normals));
        // Eight motion hypotheses are expected, each with a unit translation and a plane normal
        // that does not point towards negative z.
        ASSERT_EQ(rots.size(), 8u);
        for (std::size_t h = 0; h < 8; ++h) {
            EXPECT_GE(normals[h](2), 0.0);
            EXPECT_NEAR(transes[h].norm(), 1.0, 1e-6);
        }
        // Both sides are judged by their closest candidate, so the comparison does not depend on
        // how either would choose among its hypotheses.
        const double ours = closest_rotation_error(rots, v.rot_21);

        // RANSAC with a reprojection threshold of 3 pixels.
        const cv::Mat h = cv::findHomography(v.pts_1, v.pts_2, cv::RANSAC, 3.0);
        std::vector<cv::Mat> cv_rots, cv_transes, cv_normals;
        cv::decomposeHomographyMat(h, camera_matrix(), cv_rots, cv_transes, cv_normals);
        solve::essential_solver::rotation_list peer_rots;
        for (const auto& r : cv_rots) {
            Eigen::Matrix3d rot;
            cv::cv2eigen(r, rot);
            peer_rots.push_back(rot);
        }
        const double peer = closest_rotation_error(peer_rots, v.rot_21);
        RecordProperty("rotation_error_deg_seed_" + std::to_string(seed),
                       std::to_string(ours) + " (opencv " + std::to_string(peer) + ")");
        EXPECT_LE(ours, peer + 0.1) << seed;
    }
}

// Normalisation scales by the spread of the coordinates. Here x is 100 for each of the 20 points,
// so its deviation is 0 and no scale exists; the function must return false and the solvers must
// end without a valid result.
TEST(Normalization, ZeroDeviationIsAnInvalidResult) {
    std::vector<cv::KeyPoint> line;
    for (int i = 0; i < 20; ++i) {
        line.emplace_back(100.0f, 10.0f * i, 1.0f);  // all on one vertical line
    }
    std::vector<cv::Point2f> normalized;
    Eigen::Matrix3d transform;
    EXPECT_FALSE(solve::normalize_keypoints(line, normalized, transform));

    const two_views v(false, 0.0, 6);
    std::vector<std::pair<int, int>> matches;
    for (int i = 0; i < 20; ++i) {
        matches.emplace_back(i, i);
    }
    // The line serves as the first view here and as the second view for the fundamental solver
    // below, so a degenerate list is tried on either side.
    solve::homography_solver homography(line, v.keypts_2, matches, 1.0f, true);
    homography.find_via_ransac(50, true);
    EXPECT_FALSE(homography.is_valid());
    EXPECT_EQ(homography.best_cost(), 0.0f);
    solve::fundamental_solver fundamental(v.keypts_1, line, matches, 1.0f, true);
    fundamental.find_via_ransac(50, true);
    EXPECT_FALSE(fundamental.is_valid());
}

// A known world-to-camera pose with 300 points and their noisy pixels. The lists run in parallel,
// and the OpenCV copies hold the same values in single precision.
struct pnp_problem {
    Eigen::Matrix3d rot_cw;
    Eigen::Vector3d trans_cw;
    eigen_alloc_vector_3d bearings, points;
    std::vector<cv::KeyPoint> keypts;
    std::vector<cv::Point3f> cv_points;
    std::vector<cv::Point2f> cv_pixels;

    pnp_problem(double outlier_ratio, unsigned int seed) {
        rot_cw = Eigen::AngleAxisd(0.4, Eigen::Vector3d(1.0, -0.5, 0.3).normalized()).toRotationMatrix();
        trans_cw = Eigen::Vector3d(0.3, -0.2, 1.0);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::normal_distribution<double> noise(0.0, 0.5);
        while (points.size() < 300) {
            // Drawn in camera coordinates with depths from 3 to 7, so a point is never behind the
            // camera; the pose is undone further down to get its world position.
            const Eigen::Vector3d pc(2.0 * u(rng), 1.5 * u(rng), 5.0 + 2.0 * u(rng));
            cv::Point2f px(static_cast<float>(500 * pc(0) / pc(2) + 320 + noise(rng)),
                           static_cast<float>(500 * pc(1) / pc(2) + 240 + noise(rng)));
            if (px.x < 0 || px.x > 640 || px.y < 0 || px.y > 480) {
                continue;
            }
            if (std::uniform_real_distribution<double>(0, 1)(rng) < outlier_ratio) {
                // Replaced by a pixel spread evenly over the 640 x 480 image, while the 3D point
                // stays as it was.
                px = cv::Point2f(static_cast<float>(320 + 320 * u(rng)), static_cast<float>(240 + 240 * u(rng)));
            }
            // Inverse of pc = R * pw + t.
            const Eigen::Vector3d pw = rot_cw.transpose() * (pc - trans_cw);
            points.push_back(pw);
            bearings.push_back(pinhole().convert_point_to_bearing(px));
            // The last argument is octave 0, which selects the first entry of the scale factors
            // handed to the solver.
            keypts.emplace_back(px, 1.0f, -1.0f, 0.0f, 0);
            cv_points.emplace_back(static_cast<float>(pw(0)), static_cast<float>(pw(1)), static_cast<float>(pw(2)));
            cv_pixels.push_back(px);
        }
    }
};

TEST(PnpSolver, RotationNoWorseThanOpenCvEpnpRansac) {
    for (const unsigned int seed : {1u, 2u, 3u}) {
        const pnp_problem p(0.3, seed);
        solve::pnp_solver solver(p.bearings, p.keypts, p.points, {1.0f, 1.2f}, 10, true, 10);
        solver.find_via_ransac(100, true);
        ASSERT_TRUE(solver.is_valid());
        const double ours = rotation_error_deg(solver.best_rotation_cw(), p.rot_cw);

        cv::Mat rvec, tvec, r;
        // No initial guess, 100 iterations, an 8 pixel threshold and 0.99 confidence, with EPnP as
        // the pose method.
        cv::solvePnPRansac(p.cv_points, p.cv_pixels, camera_matrix(), cv::noArray(), rvec, tvec, false, 100, 8.0,
                           0.99, cv::noArray(), cv::SOLVEPNP_EPNP);
        // OpenCV returns a rotation vector; Rodrigues turns it into the matrix needed for the
        // angle.
        cv::Rodrigues(rvec, r);
        Eigen::Matrix3d rot;
        cv::cv2eigen(r, rot);
        const double peer = rotation_error_deg(rot, p.rot_cw);
        RecordProperty("rotation_error_deg_seed_" + std::to_string(seed),
                       std::to_string(ours) + " (opencv " + std::to_string(peer) + ")");
        EXPECT_LE(ours, peer + 0.1) << seed;
    }
}

TEST(PnpSolver, ExactPoseFromFourPointsAndTooFewMatches) {
    // An outlier ratio of 0 leaves the half-pixel noise in place, which is why the rotation from
    // four points is allowed up to 1 degree of error.
    const pnp_problem p(0.0, 9);
    eigen_alloc_vector_3d b(p.bearings.begin(), p.bearings.begin() + 4);
    eigen_alloc_vector_3d w(p.points.begin(), p.points.begin() + 4);
    Eigen::Matrix3d rot;
    Eigen::Vector3d trans;
    const double err = solve::pnp_solver::compute_pose(b, w, rot, trans, 10);
    EXPECT_LT(err, 1e-4);
    EXPECT_LT(rotation_error_deg(rot, p.rot_cw), 1.0);

    // Four correspondences suffice for compute_pose above, but the RANSAC run over the same four
    // must not report a valid result.
    solve::pnp_solver too_few(b, {p.keypts.begin(), p.keypts.begin() + 4}, w, {1.0f}, 10, true, 10);
    too_few.find_via_ransac(10, false);
    EXPECT_FALSE(too_few.is_valid());
    EXPECT_THROW(solve::pnp_solver(b, {cv::KeyPoint(0, 0, 1, -1, 0, 5)}, w, {1.0f}, 10, true, 10), std::out_of_range);
}

// Five entries against six must throw for each list in turn. The solver refuses them in its
// constructor, before any RANSAC run, and compute_pose checks for itself because it can be called
// without a solver.
TEST(PnpSolver, ListsOfDifferentLengthsAreRefused) {
    const pnp_problem p(0.0, 9);
    const eigen_alloc_vector_3d b(p.bearings.begin(), p.bearings.begin() + 6);
    const eigen_alloc_vector_3d w(p.points.begin(), p.points.begin() + 6);
    const std::vector<cv::KeyPoint> k(p.keypts.begin(), p.keypts.begin() + 6);
    const eigen_alloc_vector_3d w_short(w.begin(), w.begin() + 5);
    const std::vector<cv::KeyPoint> k_short(k.begin(), k.begin() + 5);
    EXPECT_THROW(solve::pnp_solver(b, k, w_short, {1.0f}, 3, true, 10), std::out_of_range);
    EXPECT_THROW(solve::pnp_solver(b, k_short, w, {1.0f}, 3, true, 10), std::out_of_range);
    Eigen::Matrix3d rot;
    Eigen::Vector3d trans;
    EXPECT_THROW(solve::pnp_solver::compute_pose(b, w_short, rot, trans, 10), std::out_of_range);
    const eigen_alloc_vector_3d b_short(b.begin(), b.begin() + 5);
    EXPECT_THROW(solve::pnp_solver::compute_pose(b_short, w, rot, trans, 10), std::out_of_range);
}

} // namespace
