/*
 * Checks when a new keyframe is asked for and what inserting one does to the map, the landmarks,
 * the markers and the mapping queue. The decision tests feed a frame, tracking counts and the
 * reference keyframe to the inserter and vary the elapsed time, the counts, the settings or the
 * state of the mapping module. The insertion tests turn frames into keyframes and follow the links
 * back from landmarks and markers. Since the mapping module is never started, queued keyframes
 * stay queued and the results don't depend on thread timing.
 */
#include <gtest/gtest.h>

#include <yaml-cpp/yaml.h>

#include "map_fixture.h"
#include "vslam/data/bow_database.h"
#include "vslam/data/marker.h"
#include "vslam/marker_model/base.h"
#include "vslam/module/keyframe_inserter.h"
#include "vslam/module/mapping_module.h"
#include "vslam/util/converter.h"

namespace vslam {
namespace {

// A reference keyframe (the last inserted, at time 0) with 100 landmarks seen twice, and a
// mapping module that is not running.
struct inserter_fixture : test::map_fixture {
    // Declared before the mapping module, which receives its address on construction; members are
    // initialized in order of declaration.
    data::bow_database bow_db{nullptr};
    mapping_module mapper{YAML::Node(), &map_db, &bow_db, nullptr};
    std::shared_ptr<data::keyframe> ref;

    // The count includes the reference keyframe: 3 adds ids 1 and 2 here and id 0 at the end.
    // Keyframe 99 exists to give the landmarks their second observation and is not added to the
    // map here.
    explicit inserter_fixture(unsigned int num_keyfrms) {
        for (unsigned int id = 1; id < num_keyfrms; ++id) {
            map_db.add_keyframe(keyframe(id, 1));
        }
        ref = data::keyframe::create_from_stored(0, 0.0, Eigen::Matrix4d::Identity(), &camera, &orb,
                                                 keypoints(std::vector<cv::Point2f>(100, cv::Point2f(10, 10))), {}, {});
        auto other = keyframe(99, 100);
        for (unsigned int idx = 0; idx < 100; ++idx) {
            auto lm = landmark(idx, Eigen::Vector3d(0, 0, 5), ref);
            lm->connect_to_keyframe(ref, idx);
            lm->connect_to_keyframe(other, idx);
        }
        map_db.add_keyframe(ref);
    }

    data::frame frame_at(double t, const Eigen::Vector3d& center = Eigen::Vector3d::Zero()) const {
        data::frame frm(t, &camera, &orb, keypoints({cv::Point2f(10, 10)}), {});
        // With an identity rotation the world-to-camera translation is the negated camera centre:
        // a centre of (1, 0, 0) gives (-1, 0, 0).
        frm.set_pose_cw(util::to_pose_matrix(Eigen::Matrix3d::Identity(), -center));
        return frm;
    }
};

TEST(KeyframeInserter, DecidesByTimeTrackingAndTheMappingQueue) {
    struct row {
        const char* name;
        const char* yaml;
        unsigned int num_keyfrms;
        double t;
        unsigned int tracked, reliable;
        bool needed;
    };
    // Reliable counts are measured against the 100 landmarks of the reference keyframe, so 49 and
    // 51 lie on either side of one half, 90 and 91 on either side of the almost-all limit. Setting
    // enough_lms_thr to 0 silences the rule for too few landmarks, which would otherwise answer
    // true at 0.5 s and hide the rule under test. The early rows use 40 of 100, a clear view
    // change, so at 0.05 s the number of keyframes alone decides.
    const row rows[] = {
        {"max interval elapsed", "{}", 3, 1.0, 50, 80, true},
        {"nothing due", "{enough_lms_thr: 0}", 3, 0.5, 50, 80, false},
        {"view changed at 49 of 100", "{enough_lms_thr: 0}", 3, 0.5, 50, 49, true},
        {"51 of 100 is no view change", "{enough_lms_thr: 0}", 3, 0.5, 50, 51, false},
        {"fewer than enough landmarks", "{}", 3, 0.5, 50, 80, true},
        {"90 of 100 is not almost all", "{}", 3, 1.0, 50, 90, true},
        {"91 of 100 is almost all", "{}", 3, 1.0, 50, 91, false},
        {"14 tracked", "{}", 3, 1.0, 14, 80, false},
        {"15 tracked", "{}", 3, 1.0, 15, 80, true},
        {"early with five keyframes", "{}", 5, 0.05, 50, 40, true},
        {"early with six keyframes", "{}", 6, 0.05, 50, 40, false},
        {"max interval off", "{max_interval: 0, enough_lms_thr: 0}", 3, 5.0, 50, 80, false},
    };
    for (const auto& r : rows) {
        inserter_fixture f(r.num_keyfrms);
        module::keyframe_inserter inserter(YAML::Load(r.yaml));
        inserter.set_mapping_module(&f.mapper);
        EXPECT_EQ(inserter.new_keyframe_is_needed(&f.map_db, f.frame_at(r.t), r.tracked, r.reliable, f.ref, 2),
                  r.needed)
            << r.name;
    }
}

TEST(KeyframeInserter, DistanceRuleOnlyWhenSwitchedOn) {
    // The frame sits 1.0 from the reference camera, beyond the 0.5 of the second case. At 0.5 s
    // with 80 of 100 landmarks no other rule fires, so the setting alone flips the answer.
    for (const auto& c : {std::make_pair("{enough_lms_thr: 0}", false), std::make_pair("{enough_lms_thr: 0, max_distance: 0.5}", true)}) {
        inserter_fixture f(3);
        module::keyframe_inserter inserter(YAML::Load(c.first));
        inserter.set_mapping_module(&f.mapper);
        EXPECT_EQ(inserter.new_keyframe_is_needed(&f.map_db, f.frame_at(0.5, Eigen::Vector3d(1.0, 0, 0)), 50, 80, f.ref, 2),
                  c.second)
            << c.first;
    }
}

TEST(KeyframeInserter, NoKeyframeWhileMappingCannotTakeIt) {
    {
        inserter_fixture f(3);
        module::keyframe_inserter inserter(YAML::Node{});
        inserter.set_mapping_module(&f.mapper);
        // At 1.0 s with these counts a keyframe is due, so a refusal can come from the mapping
        // side alone. One waiting keyframe is tolerated, a second one blocks.
        f.mapper.enqueue_keyframe(f.keyframe(50, 1));
        EXPECT_TRUE(inserter.new_keyframe_is_needed(&f.map_db, f.frame_at(1.0), 50, 80, f.ref, 2));
        f.mapper.enqueue_keyframe(f.keyframe(51, 1));
        EXPECT_FALSE(inserter.new_keyframe_is_needed(&f.map_db, f.frame_at(1.0), 50, 80, f.ref, 2));
    }
    {
        inserter_fixture f(3);
        module::keyframe_inserter inserter(YAML::Node{});
        inserter.set_mapping_module(&f.mapper);
        // The request is enough to refuse a keyframe; no thread is running that could carry out
        // the pause.
        f.mapper.async_pause();
        EXPECT_FALSE(inserter.new_keyframe_is_needed(&f.map_db, f.frame_at(1.0), 50, 80, f.ref, 2));
    }
}

TEST(KeyframeInserter, InsertedKeyframesRegisterTheirObservationsAndAreQueued) {
    inserter_fixture f(3);
    module::keyframe_inserter inserter(YAML::Node{});
    inserter.set_mapping_module(&f.mapper);
    auto frm = f.frame_at(2.0);
    auto lm = f.landmark(500, Eigen::Vector3d(0, 0, 5), f.ref);
    lm->connect_to_keyframe(f.ref, 0);
    frm.add_landmark(lm, 0);
    // An id away from those already in the map shows that the new keyframe takes its number from
    // this counter and advances it.
    f.map_db.keyframe_next_id_ = 7;
    const auto keyfrm = inserter.insert_new_keyframe(&f.map_db, frm);
    EXPECT_EQ(keyfrm->id_, 7u);
    EXPECT_EQ(f.map_db.keyframe_next_id_, 8u);
    // The frame merely held the landmark at index 0; insertion must also register the reverse
    // link, from landmark to keyframe.
    EXPECT_TRUE(lm->is_observed_in_keyframe(keyfrm));
    EXPECT_TRUE(f.mapper.has_queued_keyframes());
}

// No mapping module is set here, and insertion still has to return a keyframe. The marker's pose
// relative to the camera is given by hand, so its place in the world can be computed
// independently.
TEST(KeyframeInserter, DetectedMarkersArePlacedOnceAndObservedByEveryKeyframe) {
    inserter_fixture f(3);
    module::keyframe_inserter inserter(YAML::Node{});
    const auto model = std::make_shared<marker_model::base>(0.2);
    const Eigen::Matrix3d rot_cm = Eigen::AngleAxisd(0.4, Eigen::Vector3d::UnitY()).toRotationMatrix();
    const Eigen::Vector3d trans_cm(0.1, -0.2, 3.0);
    const data::marker_detection_2d detection(std::vector<cv::Point2f>(4, cv::Point2f(10, 10)),
                                              camera::eigen_alloc_vector_3d(4, Eigen::Vector3d::UnitZ()), rot_cm,
                                              trans_cm, 7, model);
    std::vector<std::shared_ptr<data::keyframe>> keyfrms;
    // The same detection is seen from x = 1 and then from x = 2. Placing the marker again from the
    // second frame would shift its corners by one unit, so the corner check below also proves that
    // the first placement is kept.
    for (const double x : {1.0, 2.0}) {
        auto frm = f.frame_at(2.0 * x, Eigen::Vector3d(x, 0, 0));
        frm.markers_.emplace(7, detection);
        keyfrms.push_back(inserter.insert_new_keyframe(&f.map_db, frm));
    }
    const auto mkr = f.map_db.get_marker(7);
    ASSERT_NE(mkr, nullptr);
    // Placed from the first keyframe, whose camera sits at x = 1 without turning.
    ASSERT_EQ(mkr->corner_positions_.size(), 4u);
    for (std::size_t c = 0; c < 4; ++c) {
        // Corner from marker to camera coordinates, then shifted by the centre of the first camera
        // to reach the world.
        const Eigen::Vector3d expected = rot_cm * model->corners_pos_[c] + trans_cm + Eigen::Vector3d(1, 0, 0);
        EXPECT_LT((mkr->corner_positions_[c] - expected).norm(), 1e-12) << c;
    }
    ASSERT_EQ(mkr->observing_keyframes_.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        // Observers are held as weak pointers, in the order of insertion, and have to be locked
        // for the comparison.
        EXPECT_EQ(mkr->observing_keyframes_[k].lock(), keyfrms[k]);
        ASSERT_EQ(keyfrms[k]->get_markers().size(), 1u);
        EXPECT_EQ(keyfrms[k]->get_markers()[0], mkr);
    }
}

} // namespace
} // namespace vslam
