/*
 * Checks how landmarks are created from keyframe matches and how duplicates are merged without
 * breaking the links between landmarks and keyframes. The triangulation test projects known points
 * into two keyframes and expects good matches to become landmarks registered with the map, both
 * keyframes and the cleaner. The merge tests link landmarks to chosen keypoint slots, merge them
 * or supply a replacement map, and then read both directions of the links. That map leads from a
 * replaced landmark to its successor and is what later observations are resolved through.
 */
#include <gtest/gtest.h>

#include <yaml-cpp/yaml.h>

#include "map_fixture.h"
#include "vslam/data/bow_database.h"
#include "vslam/module/landmark_merge.h"
#include "vslam/module/landmark_triangulation.h"
#include "vslam/module/local_map_cleaner.h"

namespace vslam {
namespace {

// Two keyframes one unit apart along x looking down z, keypoint k of each at the projection of point k.
struct two_view_fixture : test::map_fixture {
    std::vector<Eigen::Vector3d> points{{0.3, 0.2, 10.0}, {-1.0, 0.5, 6.0}, {0.0, 0.0, 200.0}, {2.0, -1.0, 8.0}};

    // Keypoint k is the projection of point k, so equal indices in two keyframes form a correct
    // match. The keyframe is also added to the map.
    std::shared_ptr<data::keyframe> make(unsigned int id, const Eigen::Vector3d& centre) {
        std::vector<cv::Point2f> pixels;
        for (const auto& p : points) {
            Eigen::Vector2d px;
            float x_right;
            camera.reproject_to_image(Eigen::Matrix3d::Identity(), -centre, p, px, x_right);
            pixels.emplace_back(static_cast<float>(px(0)), static_cast<float>(px(1)));
        }
        auto k = data::keyframe::create_from_stored(id, 0.0, util::to_pose_matrix(Eigen::Matrix3d::Identity(), -centre),
                                                    &camera, &orb, keypoints(pixels), {}, {});
        map_db.add_keyframe(k);
        return k;
    }
};

TEST(LandmarkTriangulation, AcceptedMatchesBecomeFreshLandmarksOfBothKeyframes) {
    two_view_fixture f;
    data::bow_database bow_db(nullptr);
    module::local_map_cleaner cleaner(YAML::Node(), &f.map_db, &bow_db);
    auto cur = f.make(5, Eigen::Vector3d::Zero());
    auto neighbour = f.make(3, Eigen::Vector3d(1.0, 0.0, 0.0));
    f.map_db.landmark_next_id_ = 40;
    // Point 2 lies too far for parallax; the last match pairs different points.
    const std::vector<std::pair<int, int>> matches{{0, 0}, {1, 1}, {2, 2}, {3, 0}};
    // From a baseline of 1, a point at depth 10 is seen under about 5.7 degrees of parallax, the
    // one at depth 200 under about 0.3. Matches 0 and 1 therefore pass, and the id counter moves
    // from 40 to 42.
    EXPECT_EQ(module::triangulate_matches(&f.map_db, cleaner, cur, neighbour, matches), 2u);
    EXPECT_EQ(f.map_db.landmark_next_id_, 42u);
    EXPECT_EQ(f.map_db.get_num_landmarks(), 2u);
    EXPECT_EQ(cleaner.num_fresh_landmarks(), 2u);
    for (unsigned int idx = 0; idx < 2; ++idx) {
        const auto lm = cur->get_landmark(idx);
        ASSERT_TRUE(lm) << idx;
        // Ids are handed out in match order, without gaps for rejected matches.
        EXPECT_EQ(lm->id_, 40 + idx);
        EXPECT_EQ(neighbour->get_landmark(idx), lm);
        EXPECT_EQ(lm->num_observations(), 2u);
        // The current keyframe becomes the reference although the neighbour has the lower id.
        EXPECT_EQ(lm->get_ref_keyframe(), cur);
        EXPECT_EQ(lm->first_keyfrm_id_, 5u);
        // Pixels were rounded to float, so the position is close but not exact.
        EXPECT_LT((lm->get_pos_in_world() - f.points[idx]).norm(), 1e-3);
        EXPECT_TRUE(lm->has_representative_descriptor());
        EXPECT_TRUE(lm->has_valid_prediction_parameters());
        EXPECT_EQ(f.map_db.get_landmark(lm->id_), lm);
    }
    EXPECT_FALSE(cur->get_landmark(2));
    EXPECT_FALSE(cur->get_landmark(3));
}

// Keyframes with four keypoints each and landmarks observed where the cases put them.
struct merge_fixture : test::map_fixture {
    std::vector<std::shared_ptr<data::keyframe>> keyfrms;

    merge_fixture() {
        for (unsigned int id = 0; id < 4; ++id) {
            // A translation of -0.5 * id puts the camera at x = 0.5 * id, so keyframe 3 stands at
            // 1.5.
            keyfrms.push_back(keyframe(id, 4, util::to_pose_matrix(Eigen::Matrix3d::Identity(),
                                                                   Eigen::Vector3d(-0.5 * id, 0.0, 0.0))));
            map_db.add_keyframe(keyfrms.back());
        }
    }

    // A landmark seen by the listed keyframes at the keypoint index.
    std::shared_ptr<data::landmark> seen_by(unsigned int id, const std::vector<unsigned int>& keyfrm_ids,
                                            unsigned int idx) {
        // The first listed keyframe becomes the landmark's reference, so the list must not be
        // empty.
        auto lm = landmark(id, Eigen::Vector3d(0.1 * id, 0.0, 5.0), keyfrms.at(keyfrm_ids.front()));
        for (const auto k : keyfrm_ids) {
            lm->connect_to_keyframe(keyfrms.at(k), idx);
        }
        return lm;
    }
};

TEST(LandmarkMerge, TheBetterObservedLandmarkSurvivesAndTheCheckedOneOnTies) {
    struct row {
        const char* name;
        std::vector<unsigned int> checked_keyfrms, stored_keyfrms;
        bool checked_survives;
    };
    // Each row splits the four keyframes between the two landmarks without overlap, so the
    // survivor must end up with exactly four observations, whichever it is.
    const row rows[] = {
        {"equal counts", {0, 1}, {2, 3}, true},
        {"stored seen more often", {0}, {1, 2, 3}, false},
        {"checked seen more often", {0, 1, 2}, {3}, true},
    };
    for (const auto& r : rows) {
        merge_fixture f;
        auto checked = f.seen_by(1, r.checked_keyfrms, 0);
        // A different slot from the checked landmark's, so the observations taken over can be told
        // apart from its own.
        auto stored = f.seen_by(2, r.stored_keyfrms, 1);
        module::landmark_map replaced;
        module::merge_duplicates({{checked, stored}}, replaced, &f.map_db);
        const auto& keep = r.checked_survives ? checked : stored;
        const auto& other = r.checked_survives ? stored : checked;
        ASSERT_EQ(replaced.size(), 1u) << r.name;
        // The loser is the key and the survivor the value, the direction in which replacements are
        // followed.
        EXPECT_EQ(replaced.at(other), keep) << r.name;
        EXPECT_TRUE(other->will_be_erased()) << r.name;
        EXPECT_FALSE(keep->will_be_erased()) << r.name;
        EXPECT_EQ(keep->num_observations(), 4u) << r.name;
        EXPECT_EQ(f.map_db.get_landmark(other->id_), nullptr) << r.name;
        for (const auto& k : f.keyfrms) {
            EXPECT_TRUE(keep->is_observed_in_keyframe(k)) << r.name;
        }
        EXPECT_TRUE(keep->has_representative_descriptor()) << r.name;
        EXPECT_TRUE(keep->has_valid_prediction_parameters()) << r.name;
    }
}

TEST(LandmarkMerge, NewObservationsLandOnTheEndOfTheReplacementChain) {
    merge_fixture f;
    auto a = f.seen_by(1, {0}, 0);
    auto b = f.seen_by(2, {1}, 1);
    auto c = f.seen_by(3, {2}, 2);
    auto fresh = f.seen_by(4, {0}, 3);
    // A chain of two steps: a was replaced by b, and b later by c. Stopping after one step would
    // attach new observations to b, which is itself replaced.
    const module::landmark_map replaced{{a, b}, {b, c}};
    EXPECT_EQ(module::follow_replacements(a, replaced), c);
    EXPECT_EQ(module::follow_replacements(fresh, replaced), fresh);
    // Slot 0 is offered a but receives c; slot 3 keeps its landmark, which has no entry in the
    // map. That one then counts two observations, in keyframes 0 and 3.
    module::add_new_observations(f.keyfrms[3], {{0, a}, {3, fresh}}, replaced);
    EXPECT_EQ(f.keyfrms[3]->get_landmark(0), c);
    EXPECT_TRUE(c->is_observed_in_keyframe(f.keyfrms[3]));
    EXPECT_EQ(f.keyfrms[3]->get_landmark(3), fresh);
    EXPECT_EQ(fresh->num_observations(), 2u);
}

TEST(LandmarkMerge, ALandmarkIsNeverObservedTwiceByOneKeyframe) {
    merge_fixture f;
    auto a = f.seen_by(1, {0, 1}, 0);
    auto b = f.seen_by(2, {2}, 1);
    // b was merged into a, and a new observation of b in keyframe 0 would give a a second slot there.
    const module::landmark_map replaced{{b, a}};
    // The observation resolves to a, which keyframe 0 already holds in slot 0. It has to be
    // dropped: slot 2 stays empty, and a keeps its index and its count of two.
    module::add_new_observations(f.keyfrms[0], {{2, b}}, replaced);
    EXPECT_FALSE(f.keyfrms[0]->get_landmark(2));
    EXPECT_EQ(a->get_index_in_keyframe(f.keyfrms[0]), 0);
    EXPECT_EQ(a->num_observations(), 2u);
}

} // namespace
} // namespace vslam
