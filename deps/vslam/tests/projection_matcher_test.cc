/*
 * Checks the projection, robust, fuse and area matchers on synthetic data whose right answers are
 * known in advance. Most tests build a seeded scene in which landmark id, keyframe keypoint index
 * and 3D point index are the same number, while a truth table maps the frame's keypoints back to
 * landmark ids. The matcher's output is then scored through that table, with bounds on the share
 * of correct matches instead of exact lists wherever noise is involved. The area matcher is also
 * held to exact results, first on small hand-made frames and then against a plain sequential
 * reference run on crowded random ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <opencv2/core.hpp>

#include "map_fixture.h"
#include "vslam/match/area.h"
#include "vslam/match/fuse.h"
#include "vslam/match/robust.h"
#include "vslam/solve/essential_solver.h"
#include "vslam/match/projection.h"

namespace {

using namespace vslam;

// Cross-product matrix: the result times v equals t × v. For t = (1, 0, 0) it maps (0, 0.6, 0.8)
// to (0, -0.8, 0.6).
Eigen::Matrix3d solve_skew(const Eigen::Vector3d& t) {
    Eigen::Matrix3d m;
    m << 0, -t(2), t(1), t(2), 0, -t(0), -t(1), t(0), 0;
    return m;
}

// Landmarks seen by a keyframe with random descriptors; a frame from a nearby pose sees them
// with a few descriptor bits flipped and one pixel of noise, among distractor keypoints.
struct projection_scene : test::map_fixture {
    std::shared_ptr<data::keyframe> keyfrm;
    // Held by pointer because the frame can be built only at the end of the constructor, once the
    // visible pixels and their descriptors are collected.
    std::unique_ptr<data::frame> frm;
    std::vector<int> truth;  // frame keypoint -> landmark id, -1 for distractors
    // World-to-camera pose of the frame; tests reuse it to place further frames and keyframes at
    // the same view.
    Eigen::Matrix4d frame_pose;

    // Every random value comes from one generator in a fixed sequence, so adding, removing or
    // moving a draw changes everything drawn after it and with it the numbers the tests see.
    explicit projection_scene(unsigned int seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::normal_distribution<double> noise(0.0, 1.0);
        std::uniform_int_distribution<int> byte(0, 255), bit(0, 255);
        const unsigned int num = 300;
        std::vector<Eigen::Vector3d> points;
        std::vector<cv::Point2f> kf_pixels;
        cv::Mat kf_descs(num, 32, CV_8UC1);
        for (unsigned int i = 0; i < num; ++i) {
            // The ranges keep each point inside the keyframe's image: with depth at least 5, x
            // stays within 320 ± 300 and y within 240 ± 200. No point has to be dropped here,
            // which is why keypoint i can stand for point i.
            Eigen::Vector3d p(3 * u(rng), 2 * u(rng), 6 + u(rng));
            points.push_back(p);
            // Pinhole projection with focal length 500 and centre (320, 240): the point (1.2, 0.6,
            // 6) lands on pixel (420, 290). The frame's pixels below use the same constants.
            kf_pixels.emplace_back(static_cast<float>(500 * p(0) / p(2) + 320), static_cast<float>(500 * p(1) / p(2) + 240));
            for (int c = 0; c < 32; ++c) {
                kf_descs.at<std::uint8_t>(static_cast<int>(i), c) = static_cast<std::uint8_t>(byte(rng));
            }
        }
        data::frame_keypoints k = keypoints(kf_pixels);
        k.descs = kf_descs;
        keyfrm = data::keyframe::create_from_stored(0, 0.0, Eigen::Matrix4d::Identity(), &camera, &orb, k, {}, {});
        for (unsigned int i = 0; i < num; ++i) {
            // The landmark takes id i and is observed at keypoint i. The truth table and the
            // tests' id comparisons depend on this equality.
            auto lm = landmark(i, points[i], keyfrm);
            lm->connect_to_keyframe(keyfrm, i);
            lm->compute_descriptor();
            lm->update_mean_normal_and_distance_range();
        }
        // Turning by 0.05 rad and shifting moves the view noticeably: the point (0, 0, 6) goes
        // from x = 320 in the keyframe to about x = 361 here. That is far more than the one pixel
        // of noise, so old pixel positions are no substitute for projecting with the pose.
        frame_pose = util::to_pose_matrix(Eigen::AngleAxisd(0.05, Eigen::Vector3d::UnitY()).toRotationMatrix(),
                                          Eigen::Vector3d(0.2, 0.0, 0.1));
        std::vector<cv::Point2f> pixels;
        std::vector<cv::Mat> descs;
        for (unsigned int i = 0; i < num; ++i) {
            const Eigen::Vector3d q = frame_pose.block<3, 3>(0, 0) * points[i] + frame_pose.block<3, 1>(0, 3);
            const cv::Point2f px(static_cast<float>(500 * q(0) / q(2) + 320 + noise(rng)),
                                 static_cast<float>(500 * q(1) / q(2) + 240 + noise(rng)));
            // Points that leave the image are skipped, so from the first skip on frame indices no
            // longer follow landmark ids in a fixed pattern and have to be looked up in truth.
            if (px.x < 1 || px.x > 639 || px.y < 1 || px.y > 479) {
                continue;
            }
            // A row of a cv::Mat shares its data with the matrix. Without the clone the bit flips
            // below would change the keyframe's descriptors too and the two would stay identical.
            cv::Mat d = kf_descs.row(static_cast<int>(i)).clone();
            // The ten positions may repeat, and flipping a bit twice restores it, so the distance
            // to the original is at most 10 and is even. Position 13, for example, flips bit 5 of
            // byte 1.
            for (int f = 0; f < 10; ++f) {
                const int b = bit(rng);
                d.at<std::uint8_t>(0, b / 8) ^= static_cast<std::uint8_t>(1u << (b % 8));
            }
            // Pixel, descriptor and truth entry are pushed together so that one index serves all
            // three. With the distractor following at once, even indices are true keypoints and
            // odd ones distractors.
            pixels.push_back(px);
            descs.push_back(d);
            truth.push_back(static_cast<int>(i));
            // a distractor next to it
            pixels.emplace_back(px.x + 3.0f, px.y - 2.0f);
            // The distractor lies about 3.6 pixels from the true keypoint, so position alone
            // hardly separates the two. Its descriptor is drawn independently and differs from the
            // true one in about 128 of 256 bits.
            cv::Mat r(1, 32, CV_8UC1);
            for (int c = 0; c < 32; ++c) {
                r.at<std::uint8_t>(0, c) = static_cast<std::uint8_t>(byte(rng));
            }
            descs.push_back(r);
            truth.push_back(-1);
        }
        data::frame_keypoints fk = keypoints(pixels);
        // Stacks the single rows into one matrix, row j belonging to keypoint j.
        cv::vconcat(descs, fk.descs);
        frm = std::make_unique<data::frame>(0.1, &camera, &orb, fk, std::unordered_map<unsigned int, data::marker_detection_2d>{});
        frm->set_pose_cw(frame_pose);
    }
};

TEST(ProjectionMatcher, FrameAndKeyframePrecisionAndRecall) {
    projection_scene s(3);
    const match::projection matcher(0.9f, false);
    // The call writes the landmarks into the frame as well as counting them. The repeated call at
    // the end passes the same arguments, so its expected zero rests on what this one left in the
    // frame.
    const unsigned int num = matcher.match_frame_and_keyframe(*s.frm, s.keyfrm, {}, 10.0f, 100);
    unsigned int correct = 0, possible = 0;
    for (unsigned int j = 0; j < s.truth.size(); ++j) {
        possible += s.truth[j] >= 0 ? 1 : 0;
        const auto lm = s.frm->get_landmark(j);
        // The sign of truth is tested before the cast, since -1 would turn into a huge unsigned
        // id. A landmark placed on a distractor is not counted as correct but is part of num, so
        // it lowers the precision.
        correct += (lm && s.truth[j] >= 0 && lm->id_ == static_cast<unsigned int>(s.truth[j])) ? 1 : 0;
    }
    // If nothing matched, this is 0/0, a NaN, and the comparison below fails as it should.
    const double precision = static_cast<double>(correct) / num;
    const double recall = static_cast<double>(correct) / possible;
    RecordProperty("precision_recall", std::to_string(precision) + " " + std::to_string(recall));
    EXPECT_GT(precision, 0.98);
    EXPECT_GT(recall, 0.95);
    // Already matched landmarks are not matched again.
    EXPECT_EQ(matcher.match_frame_and_keyframe(*s.frm, s.keyfrm, {}, 10.0f, 100), 0u);
}

TEST(ProjectionMatcher, LastFrameLandmarksFollowIntoTheCurrentFrame) {
    projection_scene s(4);
    const match::projection keyframe_matcher(0.9f, false);
    // Gives the last frame its landmarks; without this step there would be nothing to carry over.
    keyframe_matcher.match_frame_and_keyframe(*s.frm, s.keyfrm, {}, 10.0f, 100);
    // The current frame is the same view again: the last frame's landmarks land on the same keypoints.
    data::frame curr(0.2, &s.camera, &s.orb, s.frm->keypts_, {});
    curr.set_pose_cw(s.frame_pose);
    const match::projection matcher(0.9f, true);
    const unsigned int num = matcher.match_current_and_last_frames(curr, *s.frm, 7.0f);
    unsigned int same = 0, tracked = 0;
    for (unsigned int j = 0; j < s.truth.size(); ++j) {
        tracked += s.frm->get_landmark(j) ? 1 : 0;
        // Requires a landmark on the last frame first, so that two empty keypoints do not count as
        // agreement.
        same += (s.frm->get_landmark(j) && curr.get_landmark(j) == s.frm->get_landmark(j)) ? 1 : 0;
    }
    // Equality with the returned count means that no match went to a wrong keypoint; the next line
    // bounds how many may be lost.
    EXPECT_EQ(num, same);
    EXPECT_GT(same, 0.95 * tracked);
}

// A keyframe against itself under the identity: every landmark lands on its own keypoint in
// both directions. Pairs already known take part in neither pass; a list of known pairs shorter
// than the keyframe's landmarks is refused before anything is written.
TEST(ProjectionMatcher, KeyframesBySim3KeepMutualMatchesOnly) {
    projection_scene s(5);
    const match::projection matcher(0.75f, false);
    const auto lms = s.keyfrm->get_landmarks();
    std::vector<std::shared_ptr<data::landmark>> matched(lms.size());
    // One pair is given as known. It must survive the call unchanged but not be counted, hence the
    // size minus one below.
    matched[5] = lms[5];
    const unsigned int num = matcher.match_keyframes_by_Sim3(s.keyfrm, s.keyfrm, matched, 1.0f,
                                                             Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero(), 7.5f);
    EXPECT_EQ(num, lms.size() - 1);
    for (std::size_t i = 0; i < lms.size(); ++i) {
        EXPECT_EQ(matched[i], lms[i]) << i;
    }

    // Starts with null entries only, so that a single write before the exception would show up in
    // the check after it.
    std::vector<std::shared_ptr<data::landmark>> short_list(lms.size() - 1);
    EXPECT_THROW(matcher.match_keyframes_by_Sim3(s.keyfrm, s.keyfrm, short_list, 1.0f, Eigen::Matrix3d::Identity(),
                                                 Eigen::Vector3d::Zero(), 7.5f),
                 std::out_of_range);
    EXPECT_TRUE(std::all_of(short_list.begin(), short_list.end(), [](const auto& lm) { return !lm; }));
}

TEST(RobustMatcher, BruteForceVerifiedByTheEssentialMatrix) {
    projection_scene s(6);
    std::vector<std::shared_ptr<data::landmark>> matched;
    const match::robust matcher(0.8f, false);
    const unsigned int num = matcher.match_frame_and_keyframe(*s.frm, s.keyfrm, matched, true);
    // An assertion, not an expectation, because the loop uses one index for both matched and
    // truth.
    ASSERT_EQ(matched.size(), s.frm->keypts_.n_keypts);
    unsigned int correct = 0;
    for (unsigned int j = 0; j < matched.size(); ++j) {
        // For a distractor truth is -1, which equals no landmark id of the scene, so a match there
        // is never counted as correct.
        correct += (matched[j] && s.truth[j] == static_cast<int>(matched[j]->id_)) ? 1 : 0;
    }
    EXPECT_GT(num, 250u);
    EXPECT_GT(correct, 0.98 * num);
    std::vector<std::shared_ptr<data::landmark>> unverified;
    std::vector<std::pair<int, int>> brute;
    // With verification switched off, matching two keyframes has to give the same count as the
    // bare brute-force search.
    EXPECT_EQ(matcher.match_keyframes(s.keyfrm, s.keyfrm, unverified, false),
              matcher.match_by_brute_force(s.keyfrm->frm_keypts_, s.keyfrm, brute));
    // A bearing in its epipolar plane passes for any positive scale.
    const Eigen::Matrix3d e = solve_skew(Eigen::Vector3d(1, 0, 0));
    EXPECT_TRUE(match::robust::satisfies_epipolar_constraint(Eigen::Vector3d(1, 0, 0), Eigen::Vector3d(0, 0.6, 0.8), e, 1.0f));
}

TEST(RobustMatcher, TriangulationPairsSatisfyTheEpipolarConstraint) {
    test::map_fixture f;
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> byte(0, 255);
    // The second camera stands 0.5 to the right of the first without turning. A point keeps its
    // image row and moves left by 250 / depth pixels, 50 at depth 5, so the epipolar lines are the
    // image rows.
    const Eigen::Matrix4d pose_2 = util::to_pose_matrix(Eigen::Matrix3d::Identity(), Eigen::Vector3d(-0.5, 0, 0));
    std::vector<cv::Point2f> px_1, px_2;
    cv::Mat descs(100, 32, CV_8UC1);
    for (int i = 0; i < 100; ++i) {
        const Eigen::Vector3d p(2 * u(rng), 1.5 * u(rng), 5 + u(rng));
        px_1.emplace_back(static_cast<float>(500 * p(0) / p(2) + 320), static_cast<float>(500 * p(1) / p(2) + 240));
        px_2.emplace_back(static_cast<float>(500 * (p(0) - 0.5) / p(2) + 320), static_cast<float>(500 * p(1) / p(2) + 240));
        for (int c = 0; c < 32; ++c) {
            descs.at<std::uint8_t>(i, c) = static_cast<std::uint8_t>(byte(rng));
        }
    }
    auto k1 = f.keypoints(px_1);
    auto k2 = f.keypoints(px_2);
    // Both views get equal descriptors, so the true partner of a keypoint is at distance 0 while
    // the others are random to it.
    k1.descs = descs;
    k2.descs = descs.clone();
    wordtree::FeatureVector node;
    for (unsigned int i = 0; i < 100; ++i) {
        // All keypoints of both keyframes share one node, so grouping by node rules out no pair
        // and the choice is left to descriptors and geometry.
        node[7].push_back(i);
    }
    auto kf_1 = data::keyframe::create_from_stored(1, 0.0, Eigen::Matrix4d::Identity(), &f.camera, &f.orb, k1, {}, node);
    auto kf_2 = data::keyframe::create_from_stored(2, 0.1, pose_2, &f.camera, &f.orb, k2, {}, node);
    const Eigen::Matrix3d e_12 = solve::essential_solver::essential_from_poses(
        kf_2->get_rotation(), kf_2->get_translation(), kf_1->get_rotation(), kf_1->get_translation());
    std::vector<std::pair<int, int>> matches;
    const match::robust matcher(0.0f, false);
    const unsigned int num = matcher.match_for_triangulation(kf_1, kf_2, e_12, matches);
    EXPECT_GT(num, 90u);
    for (const auto& m : matches) {
        // Both pixel lists were filled from the same point in the same pass, so a correct pair has
        // equal indices.
        EXPECT_EQ(m.first, m.second);
    }
    // Keypoints that already carry a landmark are never paired.
    kf_1->add_landmark(f.landmark(0, Eigen::Vector3d(0, 0, 5), kf_1), 0);
    // The vector still holds the first call's pairs, so a pair (0, 0) left over from then would
    // fail the loop below just as a new one would.
    matcher.match_for_triangulation(kf_1, kf_2, e_12, matches);
    for (const auto& m : matches) {
        EXPECT_NE(m.first, 0);
    }
}

TEST(FuseMatcher, DuplicatesAndNewConnections) {
    projection_scene s(7);
    // A second keyframe at the frame's pose: half its keypoints carry copies of the landmarks.
    auto target = data::keyframe::create_from_stored(1, 0.1, s.frame_pose, &s.camera, &s.orb, s.frm->keypts_, {}, {});
    std::vector<std::shared_ptr<data::landmark>> originals;
    unsigned int copies = 0;
    for (unsigned int j = 0; j < s.truth.size(); ++j) {
        if (s.truth[j] < 0) {
            continue;
        }
        originals.push_back(s.map_db.get_landmark(static_cast<unsigned int>(s.truth[j])));
        // True keypoints have even indices, so this picks every second one. The copy's id is 1000
        // + j, clear of the originals' ids below 300, and gives the keypoint back by subtraction:
        // id 1008 sits at keypoint 8.
        if (j % 4 == 0) {
            auto copy = s.landmark(1000 + j, originals.back()->get_pos_in_world(), target);
            copy->connect_to_keyframe(target, j);
            ++copies;
        }
    }
    std::map<std::shared_ptr<data::landmark>, std::shared_ptr<data::landmark>, data::id_less> duplicated;
    std::unordered_map<unsigned int, std::shared_ptr<data::landmark>> new_connections;
    const match::fuse matcher(0.6f);
    const unsigned int count = matcher.detect_duplication(target, target->get_rotation(), target->get_translation(),
                                                          originals, 3.0f, duplicated, new_connections, true);
    EXPECT_EQ(count, duplicated.size() + new_connections.size());
    EXPECT_GT(duplicated.size(), 0.9 * copies);
    for (const auto& d : duplicated) {
        // The copy at keypoint j duplicates the landmark seen at j.
        EXPECT_EQ(s.truth.at(d.second->id_ - 1000u), static_cast<int>(d.first->id_));
    }
    for (const auto& c : new_connections) {
        // Here the key is a keypoint index of the target keyframe and the value the landmark to be
        // attached to it.
        EXPECT_EQ(s.truth[c.first], static_cast<int>(c.second->id_));
    }
    // Landmarks the keyframe already observes are never reported.
    std::vector<std::shared_ptr<data::landmark>> own = {target->get_landmark(0)};
    EXPECT_EQ(matcher.detect_duplication(target, target->get_rotation(), target->get_translation(), own, 3.0f,
                                         duplicated, new_connections, true),
              0u);
}

TEST(AreaMatcher, FollowsKeypointsInsideTheWindow) {
    projection_scene s(5);
    // The keyframe's keypoints as the initial frame, the scene's frame as the later one.
    const data::frame initial(0.0, &s.camera, &s.orb, s.keyfrm->frm_keypts_, {});
    std::vector<cv::Point2f> last;
    // The search starts at each keypoint's own position in the initial frame; the true counterpart
    // is shifted by some 40 pixels for a point in mid-view, within the window of 100.
    for (const auto& k : initial.keypts_.undist_keypts) {
        last.push_back(k.pt);
    }
    std::vector<int> matched;
    const match::area matcher(0.9f, true);
    const unsigned int num = matcher.match_in_consistent_area(initial, *s.frm, last, matched, 100);
    ASSERT_EQ(matched.size(), initial.keypts_.n_keypts);
    unsigned int correct = 0, counted = 0;
    for (unsigned int i = 0; i < matched.size(); ++i) {
        if (matched[i] < 0) {
            continue;
        }
        ++counted;
        // The initial keypoint i shows landmark i, so the match is right when the truth entry of
        // the later keypoint is i itself.
        correct += s.truth[static_cast<std::size_t>(matched[i])] == static_cast<int>(i) ? 1 : 0;
        // The list of positions is input and output: a matched entry is overwritten with the later
        // keypoint's position, a plain copy, which allows exact comparison.
        EXPECT_EQ(last[i], s.frm->keypts_.undist_keypts[static_cast<std::size_t>(matched[i])].pt);
    }
    EXPECT_EQ(num, counted);
    EXPECT_GT(correct, 0.98 * counted);
    EXPECT_GT(counted, 200u);

}

// One keypoint of a hand-built frame: its angle, octave and how many leading descriptor bits are
// set, so that the distance of two keypoints is the difference of their bit counts.
struct area_keypoint {
    float angle;
    int octave;
    int bits;
};

data::frame area_frame(const test::map_fixture& f, const std::vector<area_keypoint>& wanted) {
    data::frame_keypoints k;
    k.n_keypts = static_cast<unsigned int>(wanted.size());
    k.descs = cv::Mat::zeros(static_cast<int>(wanted.size()), 32, CV_8UC1);
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        // Keypoints stand one pixel apart on a row: near enough to share any search window used on
        // them, yet distinct, so that a returned position tells which one was matched.
        k.undist_keypts.emplace_back(cv::Point2f(320.0f + static_cast<float>(i), 240.0f), 7.0f, wanted[i].angle, 0.0f,
                                     wanted[i].octave);
        // Sets bits from the lowest up, so 10 gives one full byte and two bits of the next.
        // Smaller counts are subsets of larger ones, which makes 10 against 20 a distance of 10.
        // The count must not exceed 256, the width of a row.
        for (int b = 0; b < wanted[i].bits; ++b) {
            k.descs.at<std::uint8_t>(static_cast<int>(i), b / 8) |= static_cast<std::uint8_t>(1u << (b % 8));
        }
    }
    // Bearings and cells are derived from the keypoints, so they are filled in after the list is
    // complete.
    f.camera.convert_keypoints_to_bearings(k.undist_keypts, k.bearings);
    data::assign_keypoints_to_cells(&f.camera, k.undist_keypts, k.cell_indices);
    return data::frame(0.0, &f.camera, &f.orb, k, {});
}

TEST(AreaMatcher, DistanceRatioOrientationAndTakeOverRules) {
    struct area_case {
        const char* name;
        std::vector<area_keypoint> initial, later;
        // For each initial keypoint the index of its later keypoint, or -1 for no match.
        std::vector<int> expected;
    };
    // In the ratio cases 40 exceeds 0.9 × 44 = 39.6 and is refused, but stays below 0.9 × 45 =
    // 40.5. In the take-over case the second keypoint is 10 bits from the later one against 20 for
    // the first, so it wins; in the next case both are at 20 and the first keeps it. Across the
    // wrap, 350 and 10 degrees are only 20 apart.
    const std::vector<area_case> cases = {
        {"distance 50 is accepted", {{0, 0, 0}}, {{0, 0, 50}}, {0}},
        {"distance 51 is not", {{0, 0, 0}}, {{0, 0, 51}}, {-1}},
        {"a lone candidate at 30 is accepted", {{0, 0, 0}}, {{0, 0, 30}}, {0}},
        {"40 against 44 fails the ratio 0.9", {{0, 0, 0}}, {{0, 0, 44}, {0, 0, 40}}, {-1}},
        {"40 against 45 passes it", {{0, 0, 0}}, {{0, 0, 45}, {0, 0, 40}}, {1}},
        {"a strictly closer later keypoint takes the match over", {{0, 0, 0}, {0, 0, 10}}, {{0, 0, 20}}, {-1, 0}},
        {"an equally close one does not", {{0, 0, 0}, {0, 0, 40}}, {{0, 0, 20}}, {0, -1}},
        {"angles 30 degrees apart are compared", {{10, 0, 0}}, {{40, 0, 5}}, {0}},
        {"angles 30.5 degrees apart are not", {{10, 0, 0}}, {{40.5f, 0, 5}}, {-1}},
        {"angles across the wrap are compared", {{350, 0, 0}}, {{10, 0, 5}}, {0}},
        {"keypoints of octave 1 are never matched", {{0, 1, 0}}, {{0, 0, 0}}, {-1}},
    };
    const test::map_fixture f;
    const match::area matcher(0.9f, true);
    for (const auto& c : cases) {
        const data::frame initial = area_frame(f, c.initial);
        const data::frame later = area_frame(f, c.later);
        // Last positions away from the initial keypoints, so that only a match moves them.
        std::vector<cv::Point2f> last(c.initial.size(), cv::Point2f(330.0f, 250.0f));
        // Deliberately filled with wrong values and too long for every case, so the call has to
        // resize and reset the list.
        std::vector<int> matched = {7, 7, 7};
        const unsigned int num = matcher.match_in_consistent_area(initial, later, last, matched, 100);
        EXPECT_EQ(matched, c.expected) << c.name;
        unsigned int expected_num = 0;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const cv::Point2f want =
                c.expected[i] < 0 ? cv::Point2f(330.0f, 250.0f) : later.keypts_.undist_keypts[c.expected[i]].pt;
            EXPECT_EQ(last[i], want) << c.name << " keypoint " << i;
            // Counts final matches only: after a take-over the count is 1, not 2.
            expected_num += c.expected[i] < 0 ? 0 : 1;
        }
        EXPECT_EQ(num, expected_num) << c.name;
    }

    // A window far from every later keypoint finds nothing.
    const data::frame initial = area_frame(f, {{0, 0, 0}});
    const data::frame later = area_frame(f, {{0, 0, 0}});
    std::vector<cv::Point2f> far = {cv::Point2f(600.0f, 450.0f)};
    std::vector<int> matched;
    EXPECT_EQ(matcher.match_in_consistent_area(initial, later, far, matched, 10), 0u);
    EXPECT_EQ(matched, std::vector<int>{-1});

    // A list of last positions shorter than the initial keypoints is a range error.
    std::vector<cv::Point2f> none;
    EXPECT_THROW(matcher.match_in_consistent_area(initial, later, none, matched, 100), std::out_of_range);
}

// The matcher as its rules read, one initial keypoint after the other, searching the whole
// later frame: the answer the matcher must give however it divides the work.
unsigned int area_matches_in_order(const data::frame& initial, const data::frame& later, float lowe_ratio,
                                   std::vector<cv::Point2f>& last, std::vector<int>& matched, float margin) {
    const auto& k1 = initial.keypts_;
    const auto& k2 = later.keypts_;
    matched.assign(k1.undist_keypts.size(), -1);
    std::vector<int> owner(k2.undist_keypts.size(), -1);
    // 256 is the largest distance two 32-byte descriptors can have, so an unowned keypoint is open
    // to every smaller distance.
    std::vector<unsigned int> owner_dist(k2.undist_keypts.size(), 256);
    unsigned int num = 0;
    for (std::size_t i = 0; i < k1.undist_keypts.size(); ++i) {
        // With a lone candidate second stays 256, and 0.9 × 256 = 230.4 lies far above the limit
        // of 50, so the ratio cannot refuse it.
        unsigned int best = 256, second = 256;
        int best_j = -1;
        // The octave test sits in the loop condition: for an initial keypoint of another octave
        // the loop never runs and best_j stays -1.
        for (std::size_t j = 0; j < k2.undist_keypts.size() && k1.undist_keypts[i].octave == 0; ++j) {
            // Measured from last, which is not updated until all keypoints are done, so earlier
            // matches do not move later windows. An offset of exactly the margin is already
            // outside.
            const cv::Point2f d = k2.undist_keypts[j].pt - last[i];
            if (k2.undist_keypts[j].octave != 0 || std::abs(d.x) >= margin || std::abs(d.y) >= margin) {
                continue;
            }
            // Brings the difference into -180 to 180 degrees: 350 - 10 = 340 becomes -20. Exactly
            // 30 still passes.
            const double turn = std::remainder(k1.undist_keypts[i].angle - k2.undist_keypts[j].angle, 360.0);
            if (std::abs(turn) > 30.0) {
                continue;
            }
            const unsigned int h = static_cast<unsigned int>(cv::norm(k1.descs.row(static_cast<int>(i)),
                                                                      k2.descs.row(static_cast<int>(j)), cv::NORM_HAMMING));
            // A later keypoint held at an equal or smaller distance drops out altogether, not even
            // counting as second best. Earlier claims can thus change the ratio test of later
            // keypoints, which is what makes the result depend on the order.
            if (owner_dist[j] <= h) {
                continue;
            }
            // On a tie the first candidate stays best and the other becomes second. Two at 20
            // therefore fail the ratio, as 20 > 0.9 × 20, while two at 0 pass it and the lower
            // index wins.
            if (h < best) {
                second = best;
                best = h;
                best_j = static_cast<int>(j);
            } else if (h < second) {
                second = h;
            }
        }
        if (best_j < 0 || best > 50 || static_cast<float>(best) > lowe_ratio * static_cast<float>(second)) {
            continue;
        }
        // The previous owner loses its match for good and is not searched again, even if it had
        // another candidate. The decrement here and the increment below leave the count unchanged
        // by a take-over.
        if (owner[best_j] >= 0) {
            matched[owner[best_j]] = -1;
            --num;
        }
        matched[i] = best_j;
        owner[best_j] = static_cast<int>(i);
        owner_dist[best_j] = best;
        ++num;
    }
    // Positions are written only once ownership is final, so a keypoint that lost its match keeps
    // its old position.
    for (std::size_t i = 0; i < matched.size(); ++i) {
        if (matched[i] >= 0) {
            last[i] = k2.undist_keypts[matched[i]].pt;
        }
    }
    return num;
}

// Many initial keypoints crowd round few later ones with near descriptors, so that later
// keypoints are taken over again and again, far apart in the initial keypoints' order.
TEST(AreaMatcher, CrowdedClaimsFollowTheInitialKeypointsOrder) {
    const test::map_fixture f;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> x(60.0f, 580.0f), y(60.0f, 420.0f), turn(0.0f, 360.0f);
    std::uniform_int_distribution<int> flips(0, 40), byte(0, 255), octave(0, 5);
    cv::Mat base(1, 32, CV_8UC1);
    for (int b = 0; b < 32; ++b) base.at<std::uint8_t>(0, b) = static_cast<std::uint8_t>(byte(rng));
    // The second argument is compared with a draw from 0 to 5: 5 puts about five in six keypoints
    // on octave 0, 6 puts all of them there.
    const auto keypoints = [&](int count, int octave_one_in) {
        data::frame_keypoints k;
        k.n_keypts = static_cast<unsigned int>(count);
        k.descs = cv::repeat(base, count, 1);
        for (int i = 0; i < count; ++i) {
            k.undist_keypts.emplace_back(cv::Point2f(x(rng), y(rng)), 7.0f, turn(rng), 0.0f,
                                         octave(rng) < octave_one_in ? 0 : 1);
            // At most 40 flips from a common base keep any two descriptors within 80 bits, so many
            // pairs fall below the limit of 50 and compete. The count is drawn once, in the loop's
            // initialiser.
            for (int n = flips(rng); n > 0; --n) {
                const int bit = byte(rng);
                k.descs.at<std::uint8_t>(i, bit / 8) ^= static_cast<std::uint8_t>(1u << (bit % 8));
            }
        }
        f.camera.convert_keypoints_to_bearings(k.undist_keypts, k.bearings);
        data::assign_keypoints_to_cells(&f.camera, k.undist_keypts, k.cell_indices);
        return data::frame(0.0, &f.camera, &f.orb, k, {});
    };
    // About twenty initial keypoints per later one cause the competition. Both calls draw from the
    // same generator, so their order is part of the test data.
    const data::frame initial = keypoints(3000, 5);
    const data::frame later = keypoints(150, 6);
    std::vector<cv::Point2f> start;
    for (const auto& k : initial.keypts_.undist_keypts) {
        start.push_back(k.pt);
    }
    for (const float ratio : {0.8f, 0.9f}) {
        const match::area matcher(ratio, true);
        // Both runs modify their positions, so each starts from its own fresh copy, for each ratio
        // anew.
        std::vector<cv::Point2f> last = start, want_last = start;
        std::vector<int> matched, want;
        const unsigned int num = matcher.match_in_consistent_area(initial, later, last, matched, 100);
        const unsigned int want_num = area_matches_in_order(initial, later, ratio, want_last, want, 100.0f);
        EXPECT_EQ(matched, want) << "ratio " << ratio;
        EXPECT_EQ(last, want_last) << "ratio " << ratio;
        EXPECT_EQ(num, want_num) << "ratio " << ratio;
        // Guards against an empty comparison: two runs that found nothing would agree as well.
        EXPECT_GT(want_num, 50u);
    }
}

} // namespace
