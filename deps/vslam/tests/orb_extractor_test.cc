#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include <opencv2/core/utility.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "orb_pattern_probe.h"
#include "rendered_scene.h"
#include "vslam/feature/orb_extractor.h"
#include "vslam/feature/orb_params.h"
#include "vslam/feature/trigonometric.h"

namespace {

using namespace vslam;

struct view_pair {
    cv::Mat a, b;
    cv::Matx33d h;  // a -> b
};

view_pair warped(double angle_deg, double scale) {
    view_pair v;
    v.a = test::rendered_scene(3, 960, 720);
    const cv::Mat affine = cv::getRotationMatrix2D(cv::Point2f(480, 360), angle_deg, scale);
    v.h = cv::Matx33d::eye();
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c) {
            v.h(r, c) = affine.at<double>(r, c);
        }
    }
    cv::warpPerspective(v.a, v.b, cv::Mat(v.h), v.a.size(), cv::INTER_LINEAR);
    return v;
}

cv::Point2f map(const cv::Matx33d& h, const cv::Point2f& p) {
    const cv::Vec3d q = h * cv::Vec3d(p.x, p.y, 1.0);
    return {static_cast<float>(q[0] / q[2]), static_cast<float>(q[1] / q[2])};
}

struct scores {
    double repeatability;
    double matching;  // correct nearest-neighbour matches over the repeated keypoints
};

// Keypoints of view a whose image lies well inside view b: repeated when b has a keypoint within
// 3 pixels; matched correctly when the descriptor nearest neighbour is such a keypoint.
scores evaluate(const view_pair& v, const std::vector<cv::KeyPoint>& ka, const cv::Mat& da,
                const std::vector<cv::KeyPoint>& kb, const cv::Mat& db) {
    cv::BFMatcher matcher(cv::NORM_HAMMING);
    std::vector<cv::DMatch> matches;
    matcher.match(da, db, matches);
    std::size_t valid = 0, repeated = 0, correct = 0;
    for (std::size_t i = 0; i < ka.size(); ++i) {
        const cv::Point2f p = map(v.h, ka[i].pt);
        if (p.x < 40 || p.y < 40 || p.x > v.b.cols - 40 || p.y > v.b.rows - 40) {
            continue;
        }
        ++valid;
        bool found = false;
        for (const auto& k : kb) {
            found = found || cv::norm(k.pt - p) < 3.0;
        }
        repeated += found;
        correct += cv::norm(kb[matches[i].trainIdx].pt - p) < 3.0;
    }
    return {static_cast<double>(repeated) / valid, static_cast<double>(correct) / valid};
}

struct homography_case {
    const char* name;
    double angle_deg;
    double scale;
};

class OrbExtractorAgainstOpenCv : public ::testing::TestWithParam<homography_case> {};

TEST_P(OrbExtractorAgainstOpenCv, RepeatabilityAndMatchingUnderAHomography) {
    const view_pair v = warped(GetParam().angle_deg, GetParam().scale);
    const feature::orb_params params("orb", 1.2f, 8, 20, 7);
    feature::orb_extractor extractor(&params, 800, {});
    std::vector<cv::KeyPoint> ka, kb;
    cv::Mat da, db;
    extractor.extract(v.a, cv::noArray(), ka, da);
    extractor.extract(v.b, cv::noArray(), kb, db);
    ASSERT_GT(ka.size(), 300u);
    const scores ours = evaluate(v, ka, da, kb, db);

    // The peer with the same pyramid, patch, border and FAST threshold and our keypoint count.
    const auto orb = cv::ORB::create(static_cast<int>(ka.size()), 1.2f, 8, 19, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20);
    std::vector<cv::KeyPoint> pa, pb;
    cv::Mat pda, pdb;
    orb->detectAndCompute(v.a, cv::noArray(), pa, pda);
    orb->detectAndCompute(v.b, cv::noArray(), pb, pdb);
    const scores peer = evaluate(v, pa, pda, pb, pdb);

    RecordProperty("ours", std::to_string(ours.repeatability) + " / " + std::to_string(ours.matching));
    RecordProperty("opencv", std::to_string(peer.repeatability) + " / " + std::to_string(peer.matching));
    // One corner per quadtree node instead of a Harris-ranked quota: measured 0.77-0.85 of the
    // peer's repeatability, 0.70-0.76 of its matching score on these views.
    EXPECT_GE(ours.repeatability, 0.72 * peer.repeatability) << ours.repeatability << " vs " << peer.repeatability;
    EXPECT_GE(ours.matching, 0.62 * peer.matching) << ours.matching << " vs " << peer.matching;
}

INSTANTIATE_TEST_SUITE_P(Homographies, OrbExtractorAgainstOpenCv,
                         ::testing::Values(homography_case{"identity", 0.0, 1.0},
                                           homography_case{"rotated_20", 20.0, 1.0},
                                           homography_case{"rotated_90", 90.0, 1.0},
                                           homography_case{"rotated_scaled", 30.0, 0.8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OrbExtractor, KeypointsDescriptorsAndMasks) {
    const feature::orb_params params("orb", 1.2f, 8, 20, 7);
    const cv::Mat image = test::rendered_scene(5, 640, 480);

    // An empty image leaves the outputs as they were.
    feature::orb_extractor extractor(&params, 800, {});
    std::vector<cv::KeyPoint> keypts(3);
    cv::Mat desc(3, 32, CV_8U, cv::Scalar(1));
    extractor.extract(cv::Mat(), cv::noArray(), keypts, desc);
    EXPECT_EQ(keypts.size(), 3u);
    EXPECT_EQ(desc.rows, 3);

    extractor.extract(image, cv::noArray(), keypts, desc);
    ASSERT_FALSE(keypts.empty());
    EXPECT_EQ(desc.rows, static_cast<int>(keypts.size()));
    EXPECT_EQ(desc.cols, 32);
    int last_octave = 0;
    for (const auto& k : keypts) {
        EXPECT_GE(k.octave, last_octave);  // levels ascending
        last_octave = k.octave;
        EXPECT_EQ(k.size, static_cast<float>(static_cast<unsigned int>(31 * params.level_scales_[k.octave])));
        EXPECT_GE(k.angle, 0.0f);
        EXPECT_LT(k.angle, 360.0f);
    }

    // A fully masked image gives no keypoints and an empty descriptor matrix.
    extractor.extract(image, cv::Mat::zeros(image.size(), CV_8UC1), keypts, desc);
    EXPECT_TRUE(keypts.empty());
    EXPECT_TRUE(desc.empty());

    // Rectangles mask their region; a caller's mask overrides them.
    feature::orb_extractor masked(&params, 800, {{0.0f, 0.5f, 0.0f, 1.0f}});
    masked.extract(image, cv::noArray(), keypts, desc);
    ASSERT_FALSE(keypts.empty());
    for (const auto& k : keypts) {
        EXPECT_GT(k.pt.x, 0.5f * image.cols - 1.0f);
    }
    masked.extract(image, cv::Mat(image.size(), CV_8UC1, cv::Scalar(255)), keypts, desc);
    bool any_left = false;
    for (const auto& k : keypts) {
        any_left = any_left || k.pt.x < 0.4f * image.cols;
    }
    EXPECT_TRUE(any_left);

    // A rectangle of fewer than four values is refused.
    feature::orb_extractor short_rect(&params, 800, {{0.0f, 0.5f, 0.0f}});
    EXPECT_THROW(short_rect.extract(image, cv::noArray(), keypts, desc), std::out_of_range);
}

// Images too small for the pyramid, images and masks it cannot read, and rectangles far outside
// the image: no exception, and no keypoints where nothing can be detected.
TEST(OrbExtractor, ImagesItCannotReadOrScaleGiveNoKeypoints) {
    const cv::Mat scene = test::rendered_scene(5, 640, 480);
    const auto noise = [](int cols, int rows) {
        cv::Mat m(rows, cols, CV_8UC1);
        cv::randu(m, 0, 255);
        return m;
    };
    cv::Mat wide16;
    scene.convertTo(wide16, CV_16U, 256);
    cv::Mat colour;
    cv::cvtColor(scene, colour, cv::COLOR_GRAY2BGR);
    const struct {
        const char* what;
        unsigned int levels;
        cv::Mat image, mask;
        std::vector<std::vector<float>> rectangles;
        bool keypoints;
    } cases[] = {
        {"the scene", 8, scene, {}, {}, true},
        {"1 x 1", 8, noise(1, 1), {}, {}, false},
        {"100000 x 1", 8, noise(100000, 1), {}, {}, false},
        {"1 x 100000", 8, noise(1, 100000), {}, {}, false},
        // Its levels from 38 on round to no pixel; the lower ones hold corners.
        {"64 levels of the scene", 64, scene, {}, {}, true},
        {"colour", 8, colour, {}, {}, false},
        {"16-bit", 8, wide16, {}, {}, false},
        {"a mask of another size", 8, scene, cv::Mat(10, 10, CV_8UC1, cv::Scalar(255)), {}, false},
        {"a colour mask", 8, scene, cv::Mat(scene.size(), CV_8UC3, cv::Scalar::all(255)), {}, false},
        {"a rectangle far past every edge", 8, scene, {}, {{-1e30f, 1e30f, -1e30f, 1e30f}}, false},
        {"an infinite rectangle", 8, scene, {}, {{-INFINITY, INFINITY, -INFINITY, INFINITY}}, false},
    };
    for (const auto& c : cases) {
        const feature::orb_params params("orb", 1.2f, c.levels, 20, 7);
        feature::orb_extractor extractor(&params, 800, c.rectangles);
        std::vector<cv::KeyPoint> keypts(3);
        cv::Mat desc(3, 32, CV_8U, cv::Scalar(1));
        ASSERT_NO_THROW(extractor.extract(c.image, c.mask, keypts, desc)) << c.what;
        EXPECT_EQ(!keypts.empty(), c.keypoints) << c.what;
        EXPECT_EQ(desc.rows, static_cast<int>(keypts.size())) << c.what;
    }
}

// A quadtree node stops splitting once its area in level-0 pixels, (area s) s, is at most
// min_size. A 238 x 238 image has a 198 x 198 level at s = 1.2 whose 160 x 160 detection area
// halves into 20 x 20 nodes: 400 level pixels measure 576.00006 level-0 pixels (400 x 1.44f
// would be 576 exactly), so with min_size 576 they still split, as with 575, and not with 577.
TEST(OrbExtractor, NodeAreaIsScaledOncePerAxis) {
    const feature::orb_params params("orb", 1.2f, 2, 20, 7);
    const cv::Mat image = test::rendered_scene(5, 238, 238);
    const auto level_one_keypoints = [&](unsigned int min_size) {
        feature::orb_extractor extractor(&params, min_size, {});
        std::vector<cv::KeyPoint> keypts;
        cv::Mat desc;
        extractor.extract(image, cv::noArray(), keypts, desc);
        return std::count_if(keypts.begin(), keypts.end(), [](const cv::KeyPoint& k) { return k.octave == 1; });
    };
    const auto at_575 = level_one_keypoints(575);
    EXPECT_EQ(level_one_keypoints(576), at_575);
    EXPECT_LT(level_one_keypoints(577), at_575);
}

// The cells, levels and keypoints are spread over threads: one thread or many give the same
// keypoints in the same order and the same descriptors, with and without a mask.
TEST(OrbExtractor, TheSameOnAnyNumberOfThreads) {
    const feature::orb_params params("orb", 1.2f, 8, 20, 7);
    const cv::Mat image = test::rendered_scene(9, 960, 480);
    cv::Mat mask(image.size(), CV_8UC1, cv::Scalar(255));
    mask(cv::Rect(100, 50, 300, 200)).setTo(0);
    const int threads = cv::getNumThreads();
    for (const cv::Mat& m : {cv::Mat(), mask}) {
        std::vector<std::vector<cv::KeyPoint>> keypts;
        std::vector<cv::Mat> descs;
        for (int n : {1, 3, 8, 64}) {
            cv::setNumThreads(n);
            feature::orb_extractor extractor(&params, 800, {});
            keypts.emplace_back();
            descs.emplace_back();
            extractor.extract(image, m, keypts.back(), descs.back());
        }
        cv::setNumThreads(threads);
        ASSERT_GT(keypts[0].size(), 500u);
        for (std::size_t k = 1; k < keypts.size(); ++k) {
            ASSERT_EQ(keypts[k].size(), keypts[0].size());
            for (std::size_t i = 0; i < keypts[0].size(); ++i) {
                EXPECT_EQ(keypts[k][i].pt, keypts[0][i].pt) << i;
                EXPECT_EQ(keypts[k][i].angle, keypts[0][i].angle) << i;
                EXPECT_EQ(keypts[k][i].octave, keypts[0][i].octave) << i;
                EXPECT_EQ(keypts[k][i].response, keypts[0][i].response) << i;
            }
            EXPECT_EQ(cv::norm(descs[k], descs[0], cv::NORM_INF), 0.0);
        }
    }
}

TEST(OrbPatch, DiscTable) {
    const feature::orb_patch patch;
    const std::array<int, 16> expected = {15, 15, 15, 15, 14, 14, 14, 13, 13, 12, 11, 10, 9, 8, 6, 3};
    EXPECT_EQ(patch.u_max(), expected);
}

// The kept table is the one cv::ORB's output gives today.
TEST(OrbPatch, PatternIsTheOneProbedFromOpenCv) {
    std::array<tools::probed_pair, 256> probed;
    std::string error;
    ASSERT_TRUE(tools::probe_orb_pattern(probed, error)) << error;
    const auto& pattern = feature::orb_patch::pattern();
    for (int bit = 0; bit < 256; ++bit) {
        const auto& p = pattern[bit];
        const auto& q = probed[bit];
        EXPECT_EQ(std::make_tuple(p.x1, p.y1, p.x2, p.y2), std::make_tuple(q.x1, q.y1, q.x2, q.y2)) << bit;
    }
}

// The descriptors of the extractor's own keypoints (every level) against cv::ORB's on the same
// keypoints and image. The two rotate the pattern alike but for the cosine: ours is the
// polynomial approximation, cv::ORB's the library's, and the two can round a rotated point to
// neighbouring pixels. Keypoints whose 512 rotated points land on the same pixels either way get
// the same descriptors but for the rare tests of two near-equal pixels, where cv::ORB's blur of
// its bordered pyramid and the blur of the level's own copy round one grey level apart; the
// others differ besides in the tests whose points moved.
TEST(OrbPatch, DescriptorsEqualOpenCvsOnTheSameKeypoints) {
    const feature::orb_params params("orb", 1.2f, 8, 20, 7);
    feature::orb_extractor extractor(&params, 800, {});
    const cv::Mat image = test::rendered_scene(7, 640, 480);
    std::vector<cv::KeyPoint> keypts;
    cv::Mat ours;
    extractor.extract(image, cv::noArray(), keypts, ours);
    ASSERT_GT(keypts.size(), 500u);
    const auto orb = cv::ORB::create(static_cast<int>(keypts.size()), 1.2f, 8, 19, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20);
    // cv::ORB drops keypoints near the image border and keeps the others in order.
    std::vector<cv::KeyPoint> peer_keypts = keypts;
    cv::Mat peer;
    orb->compute(image, peer_keypts, peer);
    ASSERT_GT(peer_keypts.size(), keypts.size() * 9 / 10);

    const auto& pattern = feature::orb_patch::pattern();
    std::size_t same_points = 0, equal = 0, equal_above_0 = 0, unmoved_tests = 0, unmoved_differing = 0;
    for (std::size_t i = 0, j = 0; i < keypts.size() && j < peer_keypts.size(); ++i) {
        if (keypts[i].pt != peer_keypts[j].pt) {
            continue;
        }
        const float angle = static_cast<float>(keypts[i].angle * M_PI / 180.0);
        const float c = feature::fast_cos(angle), sn = feature::fast_cos(1.5707964f - angle);
        const float peer_angle = keypts[i].angle * static_cast<float>(CV_PI / 180.f);
        const float pc = std::cos(peer_angle), ps = std::sin(peer_angle);
        const auto moves = [&](int x, int y) {
            return cvRound(x * sn + y * c) != cvRound(x * ps + y * pc) || cvRound(x * c - y * sn) != cvRound(x * pc - y * ps);
        };
        int moved = 0, differing = 0;
        for (int bit = 0; bit < 256; ++bit) {
            const auto& p = pattern[bit];
            const bool bit_moved = moves(p.x1, p.y1) || moves(p.x2, p.y2);
            moved += bit_moved;
            const bool differs = ((ours.at<uchar>(i, bit / 8) ^ peer.at<uchar>(j, bit / 8)) >> (bit % 8)) & 1;
            differing += differs;
            unmoved_tests += !bit_moved;
            unmoved_differing += differs && !bit_moved;
        }
        same_points += moved == 0;
        equal += differing == 0;
        equal_above_0 += differing == 0 && keypts[i].octave > 0;
        ++j;
    }
    std::printf("%zu of %zu keypoints rotate alike, %zu descriptors equal (%zu above level 0), %zu of %zu "
                "unmoved tests differ\n",
                same_points, peer_keypts.size(), equal, equal_above_0, unmoved_differing, unmoved_tests);
    EXPECT_GT(same_points, peer_keypts.size() / 4);
    EXPECT_LT(unmoved_differing, unmoved_tests / 200);
    EXPECT_GT(equal, peer_keypts.size() / 2);
}

// The vectorised descriptor against the plain definition: pixel at row round(x s + y c) and
// column round(x c - y s) from the centre, bit j of byte b set when pair 8b + j's first point is darker.
TEST(OrbPatch, DescriptorFollowsTheRotatedPattern) {
    const feature::orb_patch patch;
    cv::Mat blurred;
    cv::GaussianBlur(test::rendered_scene(9, 200, 200), blurred, cv::Size(7, 7), 2, 2, cv::BORDER_REFLECT_101);
    for (const float angle : {0.0f, 12.5f, 45.0f, 90.0f, 133.3f, 270.0f, 359.9f}) {
        const cv::KeyPoint keypt(cv::Point2f(100.4f, 99.6f), 31.0f, angle);
        std::array<uchar, 32> desc{};
        patch.describe(blurred, keypt, desc.data());
        const float a_rad = static_cast<float>(angle * M_PI / 180.0);
        const float c = feature::fast_cos(a_rad), sn = feature::fast_cos(1.5707964f - a_rad);
        const auto pixel = [&](int x, int y) {
            return blurred.at<uchar>(100 + cvRound(x * sn + y * c), 100 + cvRound(x * c - y * sn));
        };
        const auto& pattern = feature::orb_patch::pattern();
        for (int bit = 0; bit < 256; ++bit) {
            const auto& p = pattern[bit];
            const bool expected = pixel(p.x1, p.y1) < pixel(p.x2, p.y2);
            EXPECT_EQ(((desc[bit / 8] >> (bit % 8)) & 1) != 0, expected) << angle << " " << bit;
        }
    }
}

// The vectorised orientation against the plain intensity centroid over the disc of radius 15
// (rows -15 ... 15, row v from -u_max[|v|] to u_max[|v|]), on noise and on a scene, keypoints
// at the nearest the extractor puts them to the border (16 texels) and inside.
TEST(OrbPatch, OrientationIsTheIntensityCentroidOfTheDisc) {
    const feature::orb_patch patch;
    const cv::Mat noise = [] {
        cv::Mat m(64, 80, CV_8UC1);
        cv::randu(m, 0, 256);
        return m;
    }();
    const cv::Mat scene = test::rendered_scene(5, 80, 64);
    for (const cv::Mat* image : {&noise, &scene}) {
        for (const cv::Point2f centre : {cv::Point2f(16.0f, 16.0f), cv::Point2f(63.4f, 47.0f), cv::Point2f(40.2f, 30.6f)}) {
            const int cx = cvRound(centre.x), cy = cvRound(centre.y);
            int m_01 = 0, m_10 = 0;
            for (int v = -15; v <= 15; ++v) {
                const int d = v == 0 ? 15 : patch.u_max()[std::abs(v)];
                for (int u = -d; u <= d; ++u) {
                    const int value = image->at<uchar>(cy + v, cx + u);
                    m_10 += u * value;
                    m_01 += v * value;
                }
            }
            const cv::KeyPoint keypt(centre, 31.0f);
            EXPECT_EQ(patch.orientation(*image, keypt), cv::fastAtan2(static_cast<float>(m_01), static_cast<float>(m_10)))
                << (image == &noise ? "noise" : "scene") << " at " << centre;
        }
    }
}

} // namespace
