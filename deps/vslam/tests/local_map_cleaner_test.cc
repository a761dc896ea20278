/*
 * Tests local_map_cleaner on small hand-built maps, for its two jobs: dropping fresh landmarks
 * that are found too rarely, and culling keyframes whose observations other keyframes repeat. The
 * landmark tests register a landmark with chosen counters, hand it to the cleaner and call
 * remove_unreliable_landmarks with a current keyframe id. The culling tests build a map whose
 * candidate keyframe is redundant by default, then change one or two conditions per row. Table
 * rows get a fixture of their own, since an erasure changes the map database the cleaner works on.
 */
#include <gtest/gtest.h>

#include <yaml-cpp/yaml.h>

#include "map_fixture.h"
#include "vslam/data/bow_database.h"
#include "vslam/data/graph_node.h"
#include "vslam/module/local_map_cleaner.h"

namespace vslam {
namespace {

struct cleaner_fixture : test::map_fixture {
    data::bow_database bow_db{nullptr};

    // Registers a landmark in map_db with chosen visible and found counters, because the cleaner's
    // verdict rests on their ratio. It does not queue the landmark: the test must still pass it to
    // add_fresh_landmark.
    std::shared_ptr<data::landmark> fresh(unsigned int id, unsigned int first_keyfrm_id, unsigned int num_visible,
                                          unsigned int num_found) {
        auto ref = keyframe(first_keyfrm_id, 1);
        auto lm = std::make_shared<data::landmark>(id, first_keyfrm_id, Eigen::Vector3d(0, 0, 1), ref, num_visible,
                                                   num_found);
        map_db.add_landmark(lm);
        return lm;
    }
};

TEST(LocalMapCleaner, FreshLandmarksLeaveProbationAfterTheirReliableKeyframes) {
    cleaner_fixture f;
    module::local_map_cleaner cleaner(YAML::Node(), &f.map_db, &f.bow_db);
    auto lm = f.fresh(1, 10, 10, 10);
    cleaner.add_fresh_landmark(lm);
    // With first keyframe 10, the landmark stays on probation while the current id is at most two
    // ahead: 10, 11 and 12.
    for (unsigned int cur = 10; cur <= 12; ++cur) {
        EXPECT_EQ(cleaner.remove_unreliable_landmarks(cur), 0u);
        EXPECT_EQ(cleaner.num_fresh_landmarks(), 1u) << cur;
    }
    // At 13 the distance is three, so the landmark leaves the fresh list. It leaves as accepted,
    // hence the return value of 0 and the entry still present in map_db.
    EXPECT_EQ(cleaner.remove_unreliable_landmarks(13), 0u);
    EXPECT_EQ(cleaner.num_fresh_landmarks(), 0u);
    EXPECT_FALSE(lm->will_be_erased());
    EXPECT_EQ(f.map_db.get_landmark(1), lm);
}

TEST(LocalMapCleaner, LandmarksFoundTooRarelyAreErased) {
    struct row {
        unsigned int num_visible, num_found;
        bool erased;
    };
    // 3 of 10 is 0.3000000119 in single precision: not below the threshold.
    for (const row& r : {row{10, 3, false}, row{10, 2, true}, row{4, 1, true}, row{1, 1, false}}) {
        cleaner_fixture f;
        module::local_map_cleaner cleaner(YAML::Node(), &f.map_db, &f.bow_db);
        auto lm = f.fresh(7, 10, r.num_visible, r.num_found);
        cleaner.add_fresh_landmark(lm);
        // Keyframe 11 is one past the first keyframe, so probation is not over and a survivor
        // stays in the list; the ratio alone decides. For example 1 of 4 is 0.25 and goes, while 1
        // of 1 stays.
        EXPECT_EQ(cleaner.remove_unreliable_landmarks(11), r.erased ? 1u : 0u) << r.num_found << "/" << r.num_visible;
        EXPECT_EQ(lm->will_be_erased(), r.erased);
        EXPECT_EQ(f.map_db.get_landmark(7) == nullptr, r.erased);
        EXPECT_EQ(cleaner.num_fresh_landmarks(), r.erased ? 0u : 1u);
    }
}

TEST(LocalMapCleaner, ErasedLandmarksLeaveTheListUncountedAndClearEmptiesIt) {
    cleaner_fixture f;
    module::local_map_cleaner cleaner(YAML::Node(), &f.map_db, &f.bow_db);
    auto gone = f.fresh(1, 10, 10, 1);
    // A ratio of 1 in 10 would get this landmark erased and counted. As it is erased already, it
    // is just dropped from the list, so the call returns 0 and landmark 2 alone remains.
    gone->prepare_for_erasing(&f.map_db);
    cleaner.add_fresh_landmark(gone);
    cleaner.add_fresh_landmark(f.fresh(2, 10, 10, 10));
    EXPECT_EQ(cleaner.remove_unreliable_landmarks(10), 0u);
    EXPECT_EQ(cleaner.num_fresh_landmarks(), 1u);
    cleaner.clear();
    EXPECT_EQ(cleaner.num_fresh_landmarks(), 0u);
}

// A candidate keyframe whose landmarks are all seen by the current keyframe and by further observers.
struct culling_fixture : test::map_fixture {
    data::bow_database bow_db{nullptr};
    std::shared_ptr<data::keyframe> root;
    std::shared_ptr<data::keyframe> candidate;
    std::shared_ptr<data::keyframe> current;

    // The defaults describe a candidate that gets culled: five ids before the current keyframe,
    // with each landmark seen by three other keyframes. Observers take ids from 1 upwards, so
    // num_observers must stay below candidate_id to keep the ids distinct.
    struct layout {
        unsigned int candidate_id = 5;
        unsigned int current_id = 10;
        int candidate_octave = 0;
        int observer_octave = 0;
        unsigned int num_observers = 2;        // besides the candidate and the current keyframe
        unsigned int num_landmarks = 20;
        unsigned int num_seen_by_observers = 20;  // the rest only by the candidate and the current keyframe
        bool candidate_is_root = false;
    };

    // Unlike map_fixture::keyframe, this also registers the keyframe in map_db and lets the caller
    // pick the octave, which decides whether an observation is fine enough to count.
    std::shared_ptr<data::keyframe> keyframe_at_octave(unsigned int id, unsigned int n, int octave) {
        std::vector<cv::Point2f> pixels(n, cv::Point2f(320.0f, 240.0f));
        auto k = data::keyframe::create_from_stored(id, 0.1 * id, Eigen::Matrix4d::Identity(), &camera, &orb,
                                                    keypoints(pixels, octave), {}, {});
        map_db.add_keyframe(k);
        return k;
    }

    explicit culling_fixture(const layout& l) {
        const unsigned int n = l.num_landmarks;
        // The root observes no landmark, so it tops the spanning tree without adding to a
        // redundancy count.
        root = keyframe_at_octave(0, 1, 0);
        root->graph_->set_spanning_root(root);
        map_db.add_spanning_root(root);
        candidate = keyframe_at_octave(l.candidate_id, n, l.candidate_octave);
        if (l.candidate_is_root) {
            candidate->graph_->set_spanning_root(candidate);
        }
        else {
            candidate->graph_->set_spanning_parent(root);
        }
        current = keyframe_at_octave(l.current_id, n, 0);
        std::vector<std::shared_ptr<data::keyframe>> observers;
        for (unsigned int o = 0; o < l.num_observers; ++o) {
            observers.push_back(keyframe_at_octave(1 + o, n, l.observer_octave));
            observers.back()->graph_->set_spanning_parent(root);
            // Only the candidate is under test: the observers are redundant as well.
            observers.back()->set_not_to_be_erased();
        }
        // Slot i holds landmark i in each keyframe that sees it. Landmarks from
        // num_seen_by_observers on have one other observer, the current keyframe, and so are not
        // redundant.
        for (unsigned int i = 0; i < n; ++i) {
            auto lm = landmark(1000 + i, Eigen::Vector3d(0, 0, 1), candidate);
            lm->connect_to_keyframe(candidate, i);
            lm->connect_to_keyframe(current, i);
            if (i < l.num_seen_by_observers) {
                for (const auto& o : observers) {
                    lm->connect_to_keyframe(o, i);
                }
            }
        }
        // Covisibility is derived from shared landmarks, so this has to follow the loop above; the
        // cleaner takes its candidates from the current keyframe's neighbours.
        current->graph_->update_connections(map_db.get_min_num_shared_lms());
    }
};

TEST(LocalMapCleaner, CullsKeyframesWhoseObservationsAreRedundant) {
    using layout = culling_fixture::layout;
    struct row {
        const char* name;
        layout l;
        unsigned int culled;
    };
    const auto with = [](auto change) {
        layout l;
        change(l);
        return l;
    };
    // A landmark is redundant when at least three other keyframes see it no more than one octave
    // coarser than the candidate does. Two observers and the current keyframe make exactly three,
    // so losing one observer, or both to octave 2, spares the candidate. In the coarser row,
    // observer octave 4 is still within 3 + 1.
    const row rows[] = {
        {"all redundant", layout{}, 1},
        // 18 of 20 is 0.8999999762 in single precision: below the threshold.
        {"nine in ten redundant", with([](layout& l) { l.num_seen_by_observers = 18; }), 0},
        {"nineteen in twenty redundant", with([](layout& l) { l.num_seen_by_observers = 19; }), 1},
        {"observers one level coarser", with([](layout& l) { l.observer_octave = 1; }), 1},
        {"observers two levels coarser", with([](layout& l) { l.observer_octave = 2; }), 0},
        {"candidate coarser than observers", with([](layout& l) { l.candidate_octave = 3; l.observer_octave = 4; }), 1},
        {"too few other observers", with([](layout& l) { l.num_observers = 1; }), 0},
        {"candidate two before current", with([](layout& l) { l.candidate_id = 8; }), 0},
        {"candidate three before current", with([](layout& l) { l.candidate_id = 7; }), 1},
        {"candidate is spanning root", with([](layout& l) { l.candidate_is_root = true; }), 0},
    };
    for (const auto& r : rows) {
        culling_fixture f(r.l);
        module::local_map_cleaner cleaner(YAML::Node(), &f.map_db, &f.bow_db);
        EXPECT_EQ(cleaner.cull_redundant_keyframes(f.current), r.culled) << r.name;
        EXPECT_EQ(f.candidate->will_be_erased(), r.culled == 1) << r.name;
        EXPECT_EQ(f.map_db.get_keyframe(f.candidate->id_) == nullptr, r.culled == 1) << r.name;
        if (r.culled == 1) {
            // The candidate was the reference keyframe of these landmarks, so its removal must
            // also leave them with usable prediction parameters.
            for (const auto& lm : f.current->get_landmarks()) {
                EXPECT_FALSE(lm->is_observed_in_keyframe(f.candidate)) << r.name;
                EXPECT_TRUE(lm->has_valid_prediction_parameters()) << r.name;
            }
        }
    }
}

TEST(LocalMapCleaner, CullingSwitchesOff) {
    // This layout is culled under the default settings, so a result of 0 comes from the setting
    // alone: a negative ratio threshold turns culling off, and zero covisibilities leave no
    // neighbour to examine.
    for (const char* yaml : {"redundant_obs_ratio_thr: -1", "top_n_covisibilities_to_search: 0"}) {
        culling_fixture f(culling_fixture::layout{});
        module::local_map_cleaner cleaner(YAML::Load(yaml), &f.map_db, &f.bow_db);
        EXPECT_EQ(cleaner.cull_redundant_keyframes(f.current), 0u) << yaml;
        EXPECT_FALSE(f.candidate->will_be_erased()) << yaml;
    }
}

TEST(LocalMapCleaner, ProtectedKeyframesAreNotCounted) {
    culling_fixture f(culling_fixture::layout{});
    // The candidate is as redundant as before, but protection stops its erasure, and the return
    // value covers actual erasures only.
    f.candidate->set_not_to_be_erased();
    module::local_map_cleaner cleaner(YAML::Node(), &f.map_db, &f.bow_db);
    EXPECT_EQ(cleaner.cull_redundant_keyframes(f.current), 0u);
    EXPECT_FALSE(f.candidate->will_be_erased());
}

} // namespace
} // namespace vslam
