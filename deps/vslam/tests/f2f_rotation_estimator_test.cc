/*
 * Tests the rotation estimator on synthetic matches whose true rotation is known. bearing_pairs
 * builds both frames' bearings and keypoints plus the match list, and its estimate method hands
 * them to the estimator. The tests cover accuracy with outliers, repeatability, the choice among
 * equal hypotheses, refusals, the still-camera shortcut and the inlier count. Fixed seeds make the
 * data of each test repeatable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <Eigen/Geometry>
#include <opencv2/core.hpp>

#include "vslam/module/f2f_rotation_estimator.h"

namespace vslam {
namespace {

// The angle of the rotation that leads from a to b, so 0 when they agree, whatever their axes.
double angle_deg(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b) {
    return Eigen::AngleAxisd(a.transpose() * b).angle() * 180.0 / M_PI;
}

// The product applies roll to a vector first, then pitch, then yaw; another order gives another
// rotation.
Eigen::Matrix3d ypr(double yaw_deg, double pitch_deg, double roll_deg) {
    const double d = M_PI / 180.0;
    return (Eigen::AngleAxisd(yaw_deg * d, Eigen::Vector3d::UnitY()) *
            Eigen::AngleAxisd(pitch_deg * d, Eigen::Vector3d::UnitX()) *
            Eigen::AngleAxisd(roll_deg * d, Eigen::Vector3d::UnitZ()))
        .toRotationMatrix();
}

// Matched bearings of two frames: inliers turned by the rotation with angular noise, outliers random.
struct bearing_pairs {
    // The previous arrays share one index and the current arrays another; matched[k] gives the
    // current index for previous k, or -1 for none.
    std::vector<cv::Point2f> prev_pts;
    camera::eigen_alloc_vector_3d prev_bearings;
    std::vector<cv::KeyPoint> cur_keypts;
    camera::eigen_alloc_vector_3d cur_bearings;
    std::vector<int> matched;

    bearing_pairs(const Eigen::Matrix3d& rot, unsigned int num_inliers, unsigned int num_outliers,
                  double noise_deg, unsigned int seed, float motion_px = 10.0f) {
        std::mt19937 gen(seed);
        std::normal_distribution<double> normal(0.0, 1.0);
        // Normalising three independent normal values gives directions spread evenly over the
        // sphere.
        const auto random_unit = [&] { return Eigen::Vector3d(normal(gen), normal(gen), normal(gen)).normalized(); };
        const unsigned int n = num_inliers + num_outliers;
        for (unsigned int k = 0; k < n; ++k) {
            const Eigen::Vector3d p = random_unit();
            Eigen::Vector3d c;
            if (k < num_inliers) {
                // The mean of the absolute normal value is about 0.8, so a noise_deg of 0.1 turns
                // the inliers by about 0.064 degrees on average.
                const Eigen::AngleAxisd jitter(noise_deg * M_PI / 180.0 * std::abs(normal(gen)) / 1.25, random_unit());
                c = jitter * (rot * p);
            }
            else {
                c = random_unit();
            }
            // The pixel positions are not projections of the bearings. They only carry the motion,
            // by motion_px on both axes, so a test can set pixel motion and rotation apart from
            // each other.
            prev_pts.emplace_back(100.0f + k, 50.0f);
            prev_bearings.push_back(p);
            cur_keypts.emplace_back(cv::Point2f(100.0f + k + motion_px, 50.0f + motion_px), 1.0f);
            cur_bearings.push_back(c.normalized());
        }
        // Shuffle the current side so that matches are not the identity permutation.
        std::vector<int> order(n);
        for (unsigned int k = 0; k < n; ++k) {
            // Reverses the order: with n = 100, previous 0 is matched to current 99. Code that
            // ignored matched would pair the wrong bearings.
            order[k] = static_cast<int>(n - 1 - k);
        }
        camera::eigen_alloc_vector_3d shuffled(n);
        std::vector<cv::KeyPoint> shuffled_keypts(n);
        matched.assign(n + 3, -1);  // three unmatched previous keypoints at the end
        for (unsigned int k = 0; k < n; ++k) {
            shuffled[order[k]] = cur_bearings[k];
            shuffled_keypts[order[k]] = cur_keypts[k];
            matched[k] = order[k];
        }
        cur_bearings = shuffled;
        cur_keypts = shuffled_keypts;
        // Fills the previous side up to the n + 3 entries of matched, so that all three arrays
        // keep the same length.
        for (int extra = 0; extra < 3; ++extra) {
            prev_pts.emplace_back(0.0f, 0.0f);
            prev_bearings.push_back(Eigen::Vector3d::UnitZ());
        }
    }

    bool estimate(module::f2f_rotation_estimator& estimator, Eigen::Matrix3d& rot) const {
        return estimator.estimate(prev_pts, prev_bearings, cur_keypts, cur_bearings, matched, rot);
    }
};

TEST(F2fRotationEstimator, RecoversKnownRotationsDespiteOutliers) {
    struct row {
        double yaw, pitch, roll;
        unsigned int inliers, outliers;
        double noise_deg, max_error_deg;
    };
    const row rows[] = {
        {5.0, 0.0, 0.0, 200, 0, 0.0, 1e-4},   {2.0, -3.0, 1.5, 140, 60, 0.1, 0.05},
        {-10.0, 4.0, -6.0, 70, 30, 0.1, 0.05}, {30.0, 20.0, 10.0, 300, 100, 0.05, 0.03},
        {0.5, 0.2, 0.0, 50, 20, 0.1, 0.08},
    };
    unsigned int seed = 1;
    for (const auto& r : rows) {
        const Eigen::Matrix3d truth = ypr(r.yaw, r.pitch, r.roll);
        // A new seed for each row gives each its own bearings and noise.
        const bearing_pairs data(truth, r.inliers, r.outliers, r.noise_deg, seed++);
        // The arguments are 100 hypotheses, an inlier bound of 0.5 degrees and a stillness
        // threshold of 0.1 pixels.
        module::f2f_rotation_estimator estimator(100, 0.5f, 0.1f);
        Eigen::Matrix3d rot = Eigen::Matrix3d::Identity();
        ASSERT_TRUE(data.estimate(estimator, rot)) << r.yaw;
        EXPECT_LT(angle_deg(rot, truth), r.max_error_deg) << r.yaw << " " << r.pitch << " " << r.roll;
        // A determinant of 1 rules out a reflection, which a least-squares fit of directions can
        // produce.
        EXPECT_NEAR(rot.determinant(), 1.0, 1e-9);
        // The three unmatched keypoints must be dropped: 140 inliers and 60 outliers give 200
        // pairs from 203 entries.
        EXPECT_EQ(estimator.matched_pairs().size(), r.inliers + r.outliers);
    }
}

TEST(F2fRotationEstimator, RepeatsItselfForTheSameInput) {
    const bearing_pairs data(ypr(3.0, 1.0, -2.0), 60, 60, 0.2, 7);
    module::f2f_rotation_estimator estimator(100, 0.5f, 0.1f);
    Eigen::Matrix3d first = Eigen::Matrix3d::Identity();
    Eigen::Matrix3d second = Eigen::Matrix3d::Identity();
    ASSERT_TRUE(data.estimate(estimator, first));
    // The same estimator runs again, so the second call must not depend on random state or buffers
    // left by the first. The comparison is exact, without tolerance.
    ASSERT_TRUE(data.estimate(estimator, second));
    EXPECT_EQ(first, second);
}

// The hypotheses are scored at once; the one kept must be the first with the most inliers in
// drawing order, as the plain loop over them keeps it: the same mask and the same rotation.
TEST(F2fRotationEstimator, KeepsTheFirstBestHypothesisInDrawingOrder) {
    using pairs = module::f2f_rotation_estimator::index_pairs;
    // Two equal groups of pairs turned by two rotations 20 degrees apart: a hypothesis drawn from
    // either group counts its group, so the best count is reached by hypotheses of both.
    bearing_pairs data(ypr(6.0, -2.0, 3.0), 60, 0, 0.0, 11);
    const bearing_pairs other(ypr(-14.0, -2.0, 3.0), 60, 0, 0.0, 13);
    // Counts the current side, which has 60 entries; the previous side still has 63 with its
    // unmatched ones.
    const auto n_first = static_cast<int>(data.cur_bearings.size());
    for (std::size_t k = 0; k < other.cur_bearings.size(); ++k) {
        data.cur_bearings.push_back(other.cur_bearings[k]);
        data.cur_keypts.push_back(other.cur_keypts[k]);
    }
    // Cuts off the three unmatched entries, so that the second group starts at index 60 on both
    // sides.
    data.prev_pts.resize(n_first);
    data.prev_bearings.resize(n_first);
    data.matched.resize(n_first);
    for (int k = 0; k < static_cast<int>(other.cur_bearings.size()); ++k) {
        data.prev_pts.push_back(other.prev_pts[k]);
        data.prev_bearings.push_back(other.prev_bearings[k]);
        // The second group's current indices move behind the first group's: its match 59 becomes
        // 119.
        data.matched.push_back(other.matched[k] + n_first);
    }
    module::f2f_rotation_estimator estimator(100, 0.5f, 0.1f);
    Eigen::Matrix3d rot = Eigen::Matrix3d::Identity();
    ASSERT_TRUE(data.estimate(estimator, rot));

    const pairs& all = estimator.matched_pairs();
    const auto n = static_cast<unsigned int>(all.size());
    // A default-constructed generator starts from a fixed state. The loop below repeats the
    // estimator's draws, so the generator, the order a, b, c and the redraws must be the same in
    // both; one extra draw would shift all later samples.
    cv::RNG rng;
    unsigned int best = 0;
    std::vector<std::uint8_t> mask, kept(n, 0);
    for (int iter = 0; iter < 100; ++iter) {
        const unsigned int a = rng.next() % n;
        unsigned int b = rng.next() % n;
        // The three pairs must differ, as a repeated pair would add nothing to the fit.
        while (b == a) {
            b = rng.next() % n;
        }
        unsigned int c = rng.next() % n;
        while (c == a || c == b) {
            c = rng.next() % n;
        }
        const pairs sample = {all[a], all[b], all[c]};
        const Eigen::Matrix3d hypothesis =
            module::f2f_rotation_estimator::solve_rotation(data.prev_bearings, data.cur_bearings, sample);
        const unsigned int count = module::f2f_rotation_estimator::count_inliers(
            hypothesis, data.prev_bearings, data.cur_bearings, all, 0.5f, mask);
        // The strict comparison keeps the earlier hypothesis when a later one reaches the same
        // count.
        if (count > best) {
            best = count;
            kept = mask;
        }
    }
    EXPECT_EQ(estimator.inlier_mask(), kept);
    // The winning sample only selects the inliers; the rotation is solved again from all of them
    // and then refined. Exact equality needs the same steps on the same pairs in the same order.
    const Eigen::Matrix3d ransac =
        module::f2f_rotation_estimator::solve_rotation(data.prev_bearings, data.cur_bearings, all, &kept);
    EXPECT_EQ(rot, module::f2f_rotation_estimator::refine(ransac, data.prev_bearings, data.cur_bearings, all, kept));
}

TEST(F2fRotationEstimator, RefusesWhatItCannotMeasure) {
    struct row {
        const char* name;
        unsigned int inliers, outliers, iterations;
    };
    // 19 pairs are too few; 0 iterations test nothing; 15 of 100 is under a fifth of the pairs.
    const row rows[] = {{"nineteen pairs", 19, 0, 100}, {"no iterations", 100, 0, 0}, {"under a fifth", 15, 85, 100}};
    for (const auto& r : rows) {
        const bearing_pairs data(ypr(4.0, 2.0, 0.0), r.inliers, r.outliers, 0.0, 3);
        module::f2f_rotation_estimator estimator(r.iterations, 0.5f, 0.1f);
        // Starts from a rotation other than the identity, so that a refusal which resets the
        // output is noticed too.
        Eigen::Matrix3d rot = ypr(1.0, 1.0, 1.0);
        EXPECT_FALSE(data.estimate(estimator, rot)) << r.name;
        EXPECT_EQ(rot, ypr(1.0, 1.0, 1.0)) << r.name << ": the rotation is left alone";
    }
}

TEST(F2fRotationEstimator, StillCameraGivesExactlyTheIdentity) {
    struct row {
        float motion_px;
        bool still;
    };
    // Under the threshold; under twice it but with a large mean drift (0.15 px): not still.
    for (const row& r : {row{0.05f, true}, row{0.0f, true}, row{0.12f, false}, row{5.0f, false}}) {
        // The bearings turn by 2 degrees in every row while the keypoints move by motion_px on
        // both axes, so only the pixel motion decides. The distances are about 0.07, 0, 0.17 and
        // 7.07 pixels against the threshold of 0.1.
        const bearing_pairs data(ypr(2.0, 0.0, 0.0), 100, 0, 0.0, 5, r.motion_px);
        module::f2f_rotation_estimator estimator(100, 0.5f, 0.1f);
        Eigen::Matrix3d rot = ypr(9.0, 0.0, 0.0);
        ASSERT_TRUE(data.estimate(estimator, rot)) << r.motion_px;
        if (r.still) {
            // The identity must be exact although the bearings say 2 degrees, which shows that
            // stillness overrides the fit.
            EXPECT_EQ(rot, Eigen::Matrix3d::Identity()) << r.motion_px;
        }
        else {
            EXPECT_LT(angle_deg(rot, ypr(2.0, 0.0, 0.0)), 1e-4) << r.motion_px;
        }
    }
}

TEST(F2fRotationEstimator, InlierCountRejectsOpposedRaysAndIsStrict) {
    camera::eigen_alloc_vector_3d prev{Eigen::Vector3d::UnitZ(), Eigen::Vector3d::UnitZ(), Eigen::Vector3d::UnitZ()};
    // Half a degree in radians; the second and third pairs lie 0.45 and 0.55 degrees apart, on
    // either side of the bound, and the first pair is opposed.
    const double t = 0.5 * M_PI / 180.0;
    camera::eigen_alloc_vector_3d cur{-Eigen::Vector3d::UnitZ(), Eigen::Vector3d(std::sin(0.9 * t), 0.0, std::cos(0.9 * t)),
                                      Eigen::Vector3d(std::sin(1.1 * t), 0.0, std::cos(1.1 * t))};
    const module::f2f_rotation_estimator::index_pairs pairs{{0, 0}, {1, 1}, {2, 2}};
    std::vector<std::uint8_t> mask;
    // Even a bound of 180 degrees must not let the opposed pair in, so two of three count.
    EXPECT_EQ(module::f2f_rotation_estimator::count_inliers(Eigen::Matrix3d::Identity(), prev, cur, pairs, 180.0f, mask), 2u);
    EXPECT_EQ(mask[0], 0);
    // At 0.5 degrees only the pair 0.45 degrees apart remains, and the mask must be rewritten from
    // the call before.
    EXPECT_EQ(module::f2f_rotation_estimator::count_inliers(Eigen::Matrix3d::Identity(), prev, cur, pairs, 0.5f, mask), 1u);
    EXPECT_EQ(mask, (std::vector<std::uint8_t>{0, 1, 0}));
}

} // namespace
} // namespace vslam
