/*
 * Tests the map's data types against small maps whose expected values can be worked out by hand.
 * Landmark and keyframe cases check the links that both sides keep, and what happens to them on
 * erasure or replacement. Graph cases use covisibility_fixture to give a keyframe a chosen number
 * of shared landmarks per neighbour, then call update_connections and look at edges and the
 * spanning tree. Database, statistics and frame cases cover lookup, locking, re-referencing of
 * poses and landmark slots.
 */
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "map_fixture.h"
#include "vslam/data/bow_database.h"
#include "vslam/data/graph_node.h"

namespace {

using namespace vslam;
using test::map_fixture;

// The translation is that of the world-to-camera pose, so with no rotation the camera centre lies
// at -t.
Eigen::Matrix4d translation_pose(const Eigen::Vector3d& t) {
    return util::to_pose_matrix(Eigen::Matrix3d::Identity(), t);
}

TEST(Landmark, RepresentativeDescriptorIsTheMedianOne) {
    map_fixture f;
    std::vector<std::shared_ptr<data::keyframe>> keyfrms;
    for (unsigned int id = 0; id < 3; ++id) {
        // A single keypoint has index 0, so its descriptor starts out all zero in each of the
        // three keyframes.
        keyfrms.push_back(f.keyframe(id, 1));
    }
    // kf0 is 8 bits from kf1, kf2 4 bits from kf1: the medians are 8, 4, 4 and the earlier of the tie wins.
    const_cast<cv::Mat&>(keyfrms[0]->frm_keypts_.descs).at<std::uint8_t>(0, 0) = 0xff;
    // Keyframes 0 and 2 now differ in 8 + 4 = 12 bits. Sorted with the zero distance to itself,
    // keyframe 0 has 0, 8, 12, keyframe 1 has 0, 4, 8 and keyframe 2 has 0, 4, 12.
    const_cast<cv::Mat&>(keyfrms[2]->frm_keypts_.descs).at<std::uint8_t>(0, 1) = 0x0f;
    auto lm = f.landmark(0, Eigen::Vector3d(0, 0, 5), keyfrms[0]);
    for (auto& k : keyfrms) {
        lm->add_observation(k, 0);
    }
    lm->compute_descriptor();
    EXPECT_TRUE(lm->has_representative_descriptor());
    EXPECT_EQ(cv::countNonZero(lm->get_descriptor()), 0);  // kf1's row
}

TEST(Landmark, DescriptorWithoutLiveObservationIsKept) {
    map_fixture f;
    auto ref = f.keyframe(0, 1);
    auto lm = f.landmark(0, Eigen::Vector3d(0, 0, 5), ref);
    lm->add_observation(f.keyframe(1, 1), 0);  // the keyframe is gone at once
    // The landmark's observation does not keep the keyframe alive, so there is no descriptor to
    // choose from and the landmark's own stays empty.
    lm->compute_descriptor();
    EXPECT_FALSE(lm->has_representative_descriptor());
    EXPECT_TRUE(lm->get_descriptor().empty());
}

TEST(Landmark, ObservationsReferenceAndErasure) {
    map_fixture f;
    auto k1 = f.keyframe(1, 2);
    auto k2 = f.keyframe(2, 2);
    auto lm = f.landmark(7, Eigen::Vector3d(0, 0, 5), k1);
    lm->connect_to_keyframe(k1, 0);
    lm->connect_to_keyframe(k2, 1);
    EXPECT_EQ(lm->num_observations(), 2u);
    EXPECT_EQ(lm->get_index_in_keyframe(k2), 1);
    EXPECT_EQ(k2->get_landmark(1), lm);
    // Keyframe 1 is the reference, so erasing its observation has to hand that role to a remaining
    // observer.
    lm->erase_observation(&f.map_db, k1);
    EXPECT_EQ(lm->get_ref_keyframe(), k2);
    EXPECT_FALSE(lm->will_be_erased());
    // Without observers a landmark cannot stay in the map: erasing the last observation also
    // erases the landmark and its database entry.
    lm->erase_observation(&f.map_db, k2);
    EXPECT_TRUE(lm->will_be_erased());
    EXPECT_EQ(f.map_db.get_landmark(7), nullptr);
    EXPECT_EQ(k2->get_landmark(1), lm);  // the caller's own slot keeps pointing at it
    EXPECT_THROW(lm->erase_observation(&f.map_db, k1), std::out_of_range);
    // A landmark made without explicit counters starts with a found ratio of 1.
    EXPECT_FLOAT_EQ(f.landmark(8, Eigen::Vector3d::Zero(), k1)->get_found_ratio(), 1.0f);
}

TEST(Landmark, GeometryAndScalePrediction) {
    map_fixture f;
    auto k1 = f.keyframe(1, 1, translation_pose(Eigen::Vector3d(0, 0, 0)));
    // This camera centre is (1, 0, 0), so its viewing direction to the point is (-1, 0, 4) /
    // sqrt(17), with z about 0.97. Averaged with the straight view of keyframe 1, z stays above
    // 0.9.
    auto k2 = f.keyframe(2, 1, translation_pose(Eigen::Vector3d(-1, 0, 0)));
    auto lm = f.landmark(0, Eigen::Vector3d(0, 0, 4), k1);
    lm->add_observation(k1, 0);
    lm->add_observation(k2, 0);
    lm->update_mean_normal_and_distance_range();
    EXPECT_TRUE(lm->has_valid_prediction_parameters());
    // The reference sees the point at distance 4 on octave 0, which sets the maximum. The minimum
    // is seven scale steps nearer: 4 / 1.2^7 is about 1.116.
    EXPECT_FLOAT_EQ(lm->get_max_valid_distance(), 4.0f);
    EXPECT_NEAR(lm->get_min_valid_distance(), 4.0f / std::pow(1.2f, 7.0f), 1e-5);
    EXPECT_GT(lm->get_obs_mean_normal()(2), 0.9);
    // The level follows log(max distance / distance) / log(1.2), held within 0 to 7. Distance 4
    // gives 0, distance 10 gives a negative value raised to 0, and 0.01 gives about 33, cut to 7.
    EXPECT_EQ(lm->predict_scale_level(4.0f, 8.0f, f.orb.log_scale_), 0u);
    EXPECT_EQ(lm->predict_scale_level(10.0f, 8.0f, f.orb.log_scale_), 0u);
    EXPECT_EQ(lm->predict_scale_level(0.01f, 8.0f, f.orb.log_scale_), 7u);
    // The distance range was computed for the old position, so moving the point makes it invalid
    // until it is updated again.
    lm->set_pos_in_world(Eigen::Vector3d(0, 0, 3));
    EXPECT_FALSE(lm->has_valid_prediction_parameters());
}

TEST(Landmark, ReplaceMovesObservationsAndCounters) {
    map_fixture f;
    auto k1 = f.keyframe(1, 2);
    auto k2 = f.keyframe(2, 2);
    auto a = f.landmark(1, Eigen::Vector3d(0, 0, 5), k1);
    auto b = f.landmark(2, Eigen::Vector3d(0, 0, 5), k1);
    a->connect_to_keyframe(k1, 0);
    a->connect_to_keyframe(k2, 0);
    b->connect_to_keyframe(k2, 1);
    // Replacing a landmark by itself must do nothing, or it would erase itself.
    a->replace(a, &f.map_db);
    EXPECT_FALSE(a->will_be_erased());
    // In keyframe 1 the slot passes from a to b. Keyframe 2 already sees b in slot 1, so a's slot
    // is emptied there instead of giving b a second slot, and b ends with two observations.
    a->replace(b, &f.map_db);
    EXPECT_TRUE(a->will_be_erased());
    EXPECT_EQ(k1->get_landmark(0), b);
    EXPECT_EQ(k2->get_landmark(0), nullptr);  // b was already seen by k2
    EXPECT_EQ(b->num_observations(), 2u);
    EXPECT_FLOAT_EQ(b->get_found_ratio(), 1.0f);
}

TEST(Keyframe, PoseDerivationAndMedianDepth) {
    map_fixture f;
    auto k = f.keyframe(0, 4, translation_pose(Eigen::Vector3d(1, 2, 3)));
    EXPECT_EQ(k->get_trans_wc(), Eigen::Vector3d(-1, -2, -3));
    EXPECT_TRUE((k->get_pose_wc() * k->get_pose_cw()).isIdentity());
    auto depths = f.keyframe(1, 4);
    // Four empty slots give no depth at all, which is an error rather than a depth of zero.
    EXPECT_THROW(depths->compute_median_depth(), std::out_of_range);
    for (unsigned int i = 0; i < 3; ++i) {
        depths->add_landmark(f.landmark(i, Eigen::Vector3d(0, 0, i + 1.0), depths), i);
    }
    EXPECT_FLOAT_EQ(depths->compute_median_depth(), 2.0f);
    depths->add_landmark(f.landmark(3, Eigen::Vector3d(0, 0, -5), depths), 3);
    // With four depths the lower middle one is taken. Signed they sort as -5, 1, 2, 3 and give 1;
    // as absolute values they sort as 1, 2, 3, 5 and give 2.
    EXPECT_FLOAT_EQ(depths->compute_median_depth(false), 1.0f);
    EXPECT_FLOAT_EQ(depths->compute_median_depth(true), 2.0f);
    EXPECT_THROW(depths->add_landmark(nullptr, 4), std::out_of_range);
}

TEST(Keyframe, TrackedLandmarkCountByObservations) {
    map_fixture f;
    auto k = f.keyframe(0, 3);
    auto other = f.keyframe(1, 3);
    auto a = f.landmark(0, Eigen::Vector3d(0, 0, 1), k);
    auto b = f.landmark(1, Eigen::Vector3d(0, 0, 1), k);
    a->connect_to_keyframe(k, 0);
    b->connect_to_keyframe(k, 1);
    b->connect_to_keyframe(other, 1);
    // Landmark a has one observer and b has two, so a minimum of 0 counts both and a minimum of 2
    // only b.
    EXPECT_EQ(k->get_num_tracked_landmarks(0), 2u);
    EXPECT_EQ(k->get_num_tracked_landmarks(2), 1u);
    k->set_not_to_be_erased();
    // The loop edge is added while the keyframe is protected and must survive the later call that
    // allows erasure.
    k->graph_->add_loop_edge(other);
    k->set_to_be_erased();
    EXPECT_TRUE(k->graph_->has_loop_edge());
}

// A root with ten children, ids 1 to 10, that share no landmarks yet. The vector others owns the
// children, which are not registered in map_db; the child with a given id sits at index id - 1.
struct covisibility_fixture : map_fixture {
    std::shared_ptr<data::keyframe> root = keyframe(0, 1);
    std::vector<std::shared_ptr<data::keyframe>> others;

    covisibility_fixture() {
        root->graph_->set_spanning_root(root);
        for (unsigned int id = 1; id <= 10; ++id) {
            auto k = keyframe(id, 1);
            k->graph_->set_spanning_parent(root);
            others.push_back(k);
        }
    }

    // A keyframe with 'count' shared landmarks per neighbour id.
    std::shared_ptr<data::keyframe> sharing(unsigned int id, const std::vector<std::pair<unsigned int, unsigned int>>& shares) {
        unsigned int total = 0;
        for (const auto& s : shares) {
            total += s.second;
        }
        auto k = keyframe(id, total);
        unsigned int slot = 0;
        for (const auto& s : shares) {
            for (unsigned int n = 0; n < s.second; ++n, ++slot) {
                // Landmark ids start at 100 times the keyframe id, so they stay distinct between
                // keyframes as long as one call makes at most 100.
                auto lm = landmark(100 * id + slot, Eigen::Vector3d(0, 0, 1), k);
                lm->connect_to_keyframe(k, slot);
                // A neighbour has a single keypoint, so its observations all carry index 0. An id
                // outside 1 to 10 makes at() throw.
                lm->add_observation(others.at(s.first - 1), 0);
            }
        }
        return k;
    }
};

TEST(GraphNode, UpdateConnectionsKeepsEdgesAboveThreshold) {
    covisibility_fixture f;
    // Against a threshold of 15, the shares of 20 and 16 become edges while exactly 15 does not.
    auto k = f.sharing(20, {{7, 20}, {9, 16}, {4, 15}});
    k->graph_->update_connections(15);
    const auto covis = k->graph_->get_covisibilities();
    ASSERT_EQ(covis.size(), 2u);
    EXPECT_EQ(covis[0]->id_, 7u);
    EXPECT_EQ(covis[1]->id_, 9u);
    // The weight of the weak neighbour is still kept on this side, but the neighbour itself gets
    // no edge back.
    EXPECT_EQ(k->graph_->get_weight(f.others[3]), 15u);
    EXPECT_EQ(f.others[6]->graph_->get_weight(k), 20u);
    EXPECT_EQ(f.others[3]->graph_->get_weight(k), 0u);
    // The strongest neighbour, keyframe 7 with 20 shared landmarks, becomes the spanning parent.
    EXPECT_EQ(k->graph_->get_spanning_parent(), f.others[6]);
    EXPECT_EQ(k->graph_->get_covisibilities_over_weight(17).size(), 1u);
    EXPECT_EQ(k->graph_->get_covisibilities_over_weight(1).size(), 2u);
    EXPECT_TRUE(k->graph_->get_covisibilities_over_weight(100).empty());
    EXPECT_TRUE(k->graph_->get_top_n_covisibilities(0).empty());
    // Asking for more neighbours than exist returns those there are.
    EXPECT_EQ(k->graph_->get_top_n_covisibilities(9).size(), 2u);
}

TEST(GraphNode, WeakNeighboursGiveTheSingleStrongestWithTheHigherId) {
    covisibility_fixture f;
    auto k = f.sharing(21, {{3, 5}, {8, 5}});
    // Neither share of 5 passes 15, but a keyframe must not end up without a neighbour. The
    // strongest is therefore kept, and the tie between 3 and 8 goes to the higher id.
    k->graph_->update_connections(15);
    const auto covis = k->graph_->get_covisibilities();
    ASSERT_EQ(covis.size(), 1u);
    EXPECT_EQ(covis[0]->id_, 8u);
    EXPECT_EQ(k->graph_->get_spanning_parent()->id_, 8u);
    // The root is reached through keyframe 8, whose parent it is.
    EXPECT_EQ(k->graph_->get_spanning_root(), f.root);
}

TEST(GraphNode, RecoverSpanningConnectionsAttachesChildren) {
    covisibility_fixture f;
    auto a = f.sharing(30, {{1, 20}});   // child of keyframe 1
    a->graph_->update_connections(15);
    auto b = f.sharing(31, {{1, 18}});  // also child of keyframe 1
    b->graph_->update_connections(15);
    auto parent = f.others[0];
    ASSERT_TRUE(parent->graph_->has_spanning_child(a));
    // Erase keyframe 1 from the tree: its children go to its parent (the root) as they share nothing with it.
    parent->graph_->erase_all_connections();
    parent->graph_->recover_spanning_connections();
    EXPECT_EQ(a->graph_->get_spanning_parent(), f.root);
    EXPECT_EQ(b->graph_->get_spanning_parent(), f.root);
    EXPECT_FALSE(f.root->graph_->has_spanning_child(parent));
    EXPECT_EQ(a->graph_->get_weight(parent), 0u);
}

TEST(Keyframe, ErasureDetachesEverywhereButNeverTheRoot) {
    covisibility_fixture f;
    data::bow_database bow_db(nullptr);
    auto a = f.sharing(30, {{1, 20}});
    a->graph_->update_connections(15);
    auto child = f.sharing(31, {{1, 16}});
    // child shares a's landmarks too, so a becomes its parent
    for (unsigned int slot = 0; slot < 16; ++slot) {
        // This takes over all 16 slots of child, which then shares 16 landmarks with keyframe 1
        // and 16 with a. Both pass the threshold, and the tie goes to the higher id, 30.
        a->get_landmark(slot)->connect_to_keyframe(child, slot);
    }
    child->graph_->update_connections(15);
    ASSERT_EQ(child->graph_->get_spanning_parent(), a);
    auto only_a = f.landmark(999, Eigen::Vector3d(0, 0, 1), a);
    // The fixture's keyframe() does not register anything, so a has to be added to both databases
    // before its removal can be checked.
    f.map_db.add_keyframe(a);
    bow_db.add_keyframe(a);

    // Erasure is refused without an error in two cases: for the spanning root, and for a keyframe
    // marked as not to be erased until set_to_be_erased lifts the mark.
    f.root->prepare_for_erasing(&f.map_db, &bow_db);
    EXPECT_FALSE(f.root->will_be_erased());
    a->set_not_to_be_erased();
    a->prepare_for_erasing(&f.map_db, &bow_db);
    EXPECT_FALSE(a->will_be_erased());
    a->set_to_be_erased();

    // Slot 19 gets a landmark seen by a alone: it goes with a; the shared ones stay.
    const auto shared = a->get_landmark(0);
    // The two calls set the two sides of the link, the keyframe's slot and the landmark's
    // observation, which connect_to_keyframe does in one.
    a->add_landmark(only_a, 19);
    only_a->add_observation(a, 19);
    a->prepare_for_erasing(&f.map_db, &bow_db);
    EXPECT_TRUE(a->will_be_erased());
    EXPECT_EQ(f.map_db.get_keyframe(30), nullptr);
    EXPECT_TRUE(only_a->will_be_erased());
    EXPECT_EQ(f.map_db.get_landmark(999), nullptr);
    EXPECT_FALSE(shared->will_be_erased());
    EXPECT_FALSE(shared->is_observed_in_keyframe(a));
    // The child must not hang on to an erased parent, so it has to be attached elsewhere in the
    // tree.
    EXPECT_NE(child->graph_->get_spanning_parent(), a);
}

TEST(MapDatabase, CountersClearAndNearPose) {
    map_fixture f;
    // Moves the counter to 1, so that the 0 expected after clear() shows a real reset.
    EXPECT_EQ(f.map_db.keyframe_next_id_++, 0u);
    auto k = f.keyframe(5, 1, translation_pose(Eigen::Vector3d(-1, 0, 0)));  // centre (1, 0, 0)
    auto dup = f.keyframe(5, 1);
    f.map_db.add_keyframe(k);
    // The id is the key: a second keyframe with id 5 takes the place of the first and the count
    // stays at 1.
    f.map_db.add_keyframe(dup);
    EXPECT_EQ(f.map_db.get_num_keyframes(), 1u);
    EXPECT_EQ(f.map_db.get_keyframe(5), dup);
    EXPECT_EQ(f.map_db.get_keyframe(6), nullptr);
    // Puts k back, because the distance checks need its centre at (1, 0, 0); dup sits at the
    // origin, at distance 0 from the query.
    f.map_db.add_keyframe(k);
    const Eigen::Matrix4d query = Eigen::Matrix4d::Identity();
    EXPECT_EQ(f.map_db.get_keyframes_near_pose(query, 1.5, 0.1).size(), 1u);
    EXPECT_TRUE(f.map_db.get_keyframes_near_pose(query, 1.0, 0.1).empty());  // exactly at the distance
    // The offset of 1 runs along the given normal and does not count within the plane, so the
    // distance is 0 and passes a limit as small as 0.01.
    EXPECT_EQ(f.map_db.get_keyframes_near_pose_in_plane(query, Eigen::Vector3d(1, 0, 0), 0.01, 0.1).size(), 1u);
    f.map_db.add_spanning_root(k);
    // The keyframes, the last inserted one and the id counter are reset, but the list of spanning
    // roots keeps its entry.
    f.map_db.clear();
    EXPECT_EQ(f.map_db.get_num_keyframes(), 0u);
    EXPECT_EQ(f.map_db.get_last_inserted_keyframe(), nullptr);
    EXPECT_EQ(f.map_db.keyframe_next_id_.load(), 0u);
    EXPECT_EQ(f.map_db.get_spanning_roots().size(), 1u);
}

// Whole-map work (an optimiser's write-back, a map file) holds the global mutex while it calls the
// database and erases observations; the database's own operations lock only for themselves, so
// neither that thread nor another one waits on the whole-map work.
TEST(MapDatabase, OperationsRunBesideWholeMapWork) {
    map_fixture f;
    auto k1 = f.keyframe(1, 1);
    auto k2 = f.keyframe(2, 1);
    auto lm = f.landmark(3, Eigen::Vector3d(0, 0, 5), k1);
    lm->connect_to_keyframe(k1, 0);
    f.map_db.add_keyframe(k1);
    f.map_db.add_keyframe(k2);

    // Held to the end of the test. A std::mutex cannot be locked twice by one thread, so an
    // operation below that took it as well would hang.
    std::lock_guard<std::mutex> whole_map(data::map_database::global_mutex);
    // The landmark's last observation goes: it unregisters itself from the database.
    lm->erase_observation(&f.map_db, k1);
    EXPECT_TRUE(lm->will_be_erased());
    EXPECT_EQ(f.map_db.get_landmark(3), nullptr);
    // launch::async forces a real second thread; with a deferred call the work would run in this
    // thread inside get().
    auto counts = std::async(std::launch::async, [&f] {
        return std::make_pair(f.map_db.get_num_keyframes(), f.map_db.get_frame_statistics().get_num_valid_frames());
    });
    EXPECT_EQ(counts.get(), std::make_pair(2u, 0u));
}

TEST(FrameStatistics, ReplacementKeepsAbsolutePoses) {
    map_fixture f;
    auto a = f.keyframe(1, 1, translation_pose(Eigen::Vector3d(0, 0, 1)));
    auto b = f.keyframe(2, 1, translation_pose(Eigen::Vector3d(2, 0, 0)));
    std::vector<data::frame> frames;
    for (int i = 0; i < 8; ++i) {
        frames.emplace_back(0.5 * i, &f.camera, &f.orb, f.keypoints({}), std::unordered_map<unsigned int, data::marker_detection_2d>{});
    }
    // Valid frames get a pose whose x is their own id, so that no two are alike. A lost frame is
    // passed on without pose or reference.
    auto record = [&](data::frame& frm, const std::shared_ptr<data::keyframe>& ref, bool valid) {
        if (valid) {
            frm.set_pose_cw(translation_pose(Eigen::Vector3d(frm.id_, 1, 0)));
            frm.ref_keyfrm_ = ref;
        }
        f.map_db.update_frame_statistics(frm, !valid);
    };
    // Frames are recorded out of id order on purpose, so the statistics cannot rely on rising ids.
    record(frames[7], b, true);
    record(frames[3], a, true);
    record(frames[5], a, true);
    record(frames[6], a, false);
    auto stats = f.map_db.get_frame_statistics();
    EXPECT_EQ(stats.get_num_valid_frames(), 3u);
    EXPECT_EQ(stats.get_reference_keyframes().count(frames[6].id_), 0u);
    EXPECT_TRUE(stats.get_lost_flags().at(frames[6].id_));

    f.map_db.replace_reference_keyframe(a, b);
    // The statistics were copied into a local, so they must be fetched again to show the
    // replacement.
    stats = f.map_db.get_frame_statistics();
    for (const int i : {3, 5}) {
        EXPECT_EQ(stats.get_reference_keyframes().at(frames[i].id_), b);
        // The stored pose is relative to the reference and must be rewritten when that changes.
        // For frame id n the absolute translation is (n, 1, 0): relative to a it is (n, 1, -1),
        // relative to b it is (n - 2, 1, 0).
        const Eigen::Matrix4d absolute = stats.get_relative_poses().at(frames[i].id_) * b->get_pose_cw();
        EXPECT_TRUE(absolute.isApprox(frames[i].get_pose_cw())) << i;
    }
    f.map_db.replace_reference_keyframe(a, b);  // nothing refers to a any more
    EXPECT_EQ(f.map_db.get_frame_statistics().get_num_valid_frames(), 3u);
}

TEST(Frame, IdsAndLandmarkAssociations) {
    map_fixture f;
    const data::frame first(0.0, &f.camera, &f.orb, f.keypoints({{1, 1}, {2, 2}, {3, 3}, {4, 4}}), {});
    data::frame second(0.0, &f.camera, &f.orb, f.keypoints({{1, 1}, {2, 2}, {3, 3}, {4, 4}}), {});
    EXPECT_EQ(second.id_, first.id_ + 1);
    // A copy stands for the same frame and keeps the id; constructing a frame from keypoints is
    // what takes a new one.
    const data::frame copy = second;
    EXPECT_EQ(copy.id_, second.id_);
    EXPECT_EQ(second.get_landmarks().size(), 4u);
    EXPECT_FALSE(second.has_bow());

    auto k = f.keyframe(0, 1);
    auto a = f.landmark(0, Eigen::Vector3d(0, 0, 1), k);
    auto b = f.landmark(1, Eigen::Vector3d(0, 0, 1), k);
    second.add_landmark(a, 3);
    // Slot 3 now returns b, while has_landmark still answers true for a.
    second.add_landmark(b, 3);
    EXPECT_EQ(second.get_landmark(3), b);
    EXPECT_TRUE(second.has_landmark(a));
    EXPECT_THROW(second.add_landmark(a, 4), std::out_of_range);
    second.erase_landmark_with_index(0);
    // A list shorter than the four keypoints is accepted and replaces the earlier associations, so
    // b is gone from slot 3. A list of five is rejected.
    second.set_landmarks({nullptr, a, nullptr});
    EXPECT_EQ(second.get_landmark(1), a);
    EXPECT_FALSE(second.has_landmark(b));
    EXPECT_THROW(second.set_landmarks({nullptr, nullptr, nullptr, nullptr, a}), std::out_of_range);

    second.set_pose_cw(util::to_pose_matrix(
        Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitY()).toRotationMatrix(), Eigen::Vector3d(1, 2, 3)));
    EXPECT_TRUE((second.get_pose_wc() * second.get_pose_cw()).isIdentity(1e-12));
}

TEST(Frame, ObservabilityFollowsTheDistanceRange) {
    map_fixture f;
    auto k = f.keyframe(0, 1);
    auto lm = f.landmark(0, Eigen::Vector3d(0, 0, 4), k);
    lm->add_observation(k, 0);
    lm->update_mean_normal_and_distance_range();
    data::frame frm(0.0, &f.camera, &f.orb, f.keypoints({{1, 1}}), {});
    Eigen::Vector2d px;
    float x_right;
    unsigned int level;
    frm.set_pose_cw(Eigen::Matrix4d::Identity());
    EXPECT_TRUE(frm.is_observable(lm, 0.5f, px, x_right, level));
    // The point is now 5.24 away, past the limit of 1.3 x 4 = 5.2. It still projects to the image
    // centre and is seen head-on, so distance alone rejects it.
    frm.set_pose_cw(translation_pose(Eigen::Vector3d(0, 0, 4 * 1.31 - 4)));  // just beyond 1.3 x max
    EXPECT_FALSE(frm.is_observable(lm, 0.5f, px, x_right, level));
}

} // namespace
