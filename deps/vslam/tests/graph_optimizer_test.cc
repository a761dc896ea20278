/*
 * Builds a ring of keyframes whose poses drift further from the truth along the chain, then runs
 * the pose graph optimiser with a correction for the last keyframe and a loop connection back to
 * the first. The fixture fills both the map objects and the Sim3 tables the optimiser takes as
 * input. Each test then reads the poses and landmark positions back from the same shared keyframes
 * and landmarks, which the optimiser changes in place.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "map_fixture.h"
#include "vslam/data/bow_database.h"
#include "vslam/data/graph_node.h"
#include "vslam/optimize/graph_optimizer.h"

namespace {

using namespace vslam;

constexpr std::size_t num_keyfrms = 8;

// Cameras sit 45 degrees apart on a circle of radius 5 in the xz plane and look at its centre. For
// k = 2 the angle is 90 degrees, so the centre is (5, 0, 0) and the view direction is -x.
Eigen::Matrix4d true_pose_wc(std::size_t k) {
    const double a = 2.0 * M_PI * static_cast<double>(k) / num_keyfrms;
    Eigen::Matrix4d pose_wc = Eigen::Matrix4d::Identity();
    pose_wc.block<3, 3>(0, 0) = Eigen::AngleAxisd(-a, Eigen::Vector3d::UnitY()).toRotationMatrix();
    pose_wc.block<3, 1>(0, 3) = Eigen::Vector3d(5.0 * std::sin(a), 0.0, -5.0 * std::cos(a));
    return pose_wc;
}

// Drift growing along the chain, applied in the world frame.
Eigen::Matrix4d drifted_pose_wc(std::size_t k) {
    // Keyframe 0 gets the identity and so starts at its true pose; keyframe 7 is turned by 0.21
    // rad and shifted by (0.56, 0.14, -0.35).
    Eigen::Matrix4d drift = Eigen::Matrix4d::Identity();
    drift.block<3, 3>(0, 0) = Eigen::AngleAxisd(0.03 * k, Eigen::Vector3d::UnitY()).toRotationMatrix();
    drift.block<3, 1>(0, 3) = Eigen::Vector3d(0.08, 0.02, -0.05) * static_cast<double>(k);
    return drift * true_pose_wc(k);
}

graphopt::Sim3 sim3_cw(const Eigen::Matrix4d& pose_wc) {
    const Eigen::Matrix4d pose_cw = pose_wc.inverse();
    return graphopt::Sim3(Eigen::Matrix3d(pose_cw.block<3, 3>(0, 0)), Eigen::Vector3d(pose_cw.block<3, 1>(0, 3)), 1.0);
}

// A chain of keyframes around a circle whose last keyframe closes the loop on the first; one
// landmark in front of each keyframe, referenced by it.
struct loop_chain : test::map_fixture {
    std::vector<std::shared_ptr<data::keyframe>> keyfrms;
    std::vector<std::shared_ptr<data::landmark>> lms;
    const Eigen::Vector3d pos_c{0.2, -0.1, 4.0};

    loop_chain() {
        for (std::size_t k = 0; k < num_keyfrms; ++k) {
            // The pose helpers give camera-to-world matrices while the keyframe takes
            // world-to-camera, hence the inverse.
            keyfrms.push_back(keyframe(static_cast<unsigned int>(k), 1, drifted_pose_wc(k).inverse()));
            map_db.add_keyframe(keyfrms.back());
            keyfrms[k]->graph_->set_spanning_root(keyfrms[0]);
            if (k > 0) {
                keyfrms[k]->graph_->set_spanning_parent(keyfrms[k - 1]);
                keyfrms[k - 1]->graph_->add_spanning_child(keyfrms[k]);
            }
            // Placed through the drifted pose, so the landmark sits exactly at pos_c in its own
            // keyframe's frame. The first test checks that this still holds after optimisation.
            const Eigen::Vector3d pos_w = keyfrms[k]->get_pose_wc().block<3, 3>(0, 0) * pos_c + keyfrms[k]->get_trans_wc();
            lms.push_back(landmark(static_cast<unsigned int>(k), pos_w, keyfrms[k]));
            lms[k]->add_observation(keyfrms[k], 0);
            keyfrms[k]->add_landmark(lms[k], 0);
        }
        // Only the last keyframe has table entries. Its stored pose stays drifted, so the
        // correction reaches the optimiser through this table alone.
        corrected[keyfrms.back()] = sim3_cw(true_pose_wc(num_keyfrms - 1));
        // The caller has already moved the landmarks of the corrected keyframe.
        const Eigen::Matrix4d corrected_wc = true_pose_wc(num_keyfrms - 1);
        lms.back()->set_pos_in_world(corrected_wc.block<3, 3>(0, 0) * pos_c + corrected_wc.block<3, 1>(0, 3));
        uncorrected[keyfrms.back()] = sim3_cw(drifted_pose_wc(num_keyfrms - 1));
        connections[keyfrms.back()] = {keyfrms.front()};
    }

    double mean_centre_error() const {
        // Keyframe 0 has no drift and adds nothing before optimisation, but it still counts in the
        // divisor.
        double sum = 0.0;
        for (std::size_t k = 0; k < num_keyfrms; ++k) {
            sum += (keyfrms[k]->get_trans_wc() - true_pose_wc(k).block<3, 1>(0, 3)).norm();
        }
        return sum / num_keyfrms;
    }

    optimize::graph_optimizer::keyframe_sim3s corrected, uncorrected;
    optimize::graph_optimizer::loop_connection_map connections;
};

TEST(GraphOptimizer, SpreadsTheLoopCorrectionAndCarriesTheLandmarks) {
    loop_chain chain;
    const double before = chain.mean_centre_error();
    const Eigen::Matrix4d root_pose = chain.keyfrms[0]->get_pose_cw();
    const optimize::graph_optimizer optimizer(true);
    optimizer.optimize(chain.keyfrms[0], chain.keyfrms.back(), chain.uncorrected, chain.corrected,
                       chain.connections, {});
    EXPECT_LT(chain.mean_centre_error(), 0.5 * before) << before;
    // Compared exactly, not approximately: the loop keyframe passed first has to anchor the graph,
    // or the whole ring could shift.
    EXPECT_EQ(chain.keyfrms[0]->get_pose_cw(), root_pose);
    // With the scale held, every landmark keeps its place in its reference keyframe's frame.
    for (std::size_t k = 0; k < num_keyfrms; ++k) {
        const Eigen::Vector3d p = chain.keyfrms[k]->get_rotation() * chain.lms[k]->get_pos_in_world() +
                                  chain.keyfrms[k]->get_translation();
        EXPECT_LT((p - chain.pos_c).norm(), 1e-9) << k;
    }
}

TEST(GraphOptimizer, ListedReferenceKeyframeMovesTheLandmark) {
    loop_chain chain;
    const optimize::graph_optimizer optimizer(true);
    // Landmark 6 follows keyframe 2's correction instead of its own reference keyframe's.
    const Eigen::Vector3d pos_in_2 =
        chain.keyfrms[2]->get_rotation() * chain.lms[6]->get_pos_in_world() + chain.keyfrms[2]->get_translation();
    // The pair maps landmark id 6 to keyframe id 2.
    optimizer.optimize(chain.keyfrms[0], chain.keyfrms.back(), chain.uncorrected, chain.corrected,
                       chain.connections, {{6, 2}});
    const Eigen::Vector3d after =
        chain.keyfrms[2]->get_rotation() * chain.lms[6]->get_pos_in_world() + chain.keyfrms[2]->get_translation();
    // Keyframes 2 and 6 drifted by different amounts and are corrected differently, so the
    // position seen from keyframe 2 stays put only if the landmark moved with that keyframe.
    EXPECT_LT((after - pos_in_2).norm(), 1e-9);
}

// A keyframe marked for erasure that the tree still lists gets no vertex: it is skipped, with
// the edges and the landmark moves that would need it, instead of a lookup of a missing vertex.
TEST(GraphOptimizer, KeyframesMarkedForErasureAreSkipped) {
    loop_chain chain;
    data::bow_database bow_db(nullptr);
    chain.keyfrms[3]->prepare_for_erasing(&chain.map_db, &bow_db);
    ASSERT_TRUE(chain.keyfrms[3]->will_be_erased());
    // Listed again by hand, so that the walk down the tree meets the marked keyframe; the next
    // line does the same for the loop connections.
    chain.keyfrms[2]->graph_->add_spanning_child(chain.keyfrms[3]);
    chain.connections[chain.keyfrms.back()].insert(chain.keyfrms[3]);
    const Eigen::Matrix4d erased_pose = chain.keyfrms[3]->get_pose_cw();
    const Eigen::Vector3d pos_5 = chain.lms[5]->get_pos_in_world();
    const double before = chain.mean_centre_error();

    const optimize::graph_optimizer optimizer(false);
    EXPECT_NO_THROW(optimizer.optimize(chain.keyfrms[0], chain.keyfrms.back(), chain.uncorrected,
                                       chain.corrected, chain.connections, {{5, 3}}));
    EXPECT_EQ(chain.keyfrms[3]->get_pose_cw(), erased_pose);
    // Landmark 5 is listed under the skipped keyframe 3. It must stay exactly where it was, not
    // fall back to its own reference keyframe.
    EXPECT_EQ(chain.lms[5]->get_pos_in_world(), pos_5);
    // Keyframe 3 keeps its full drift and still counts in the mean, so only some improvement is
    // required, not a halving.
    EXPECT_LT(chain.mean_centre_error(), before);
}

} // namespace
