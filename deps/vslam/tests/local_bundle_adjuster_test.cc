#include <gtest/gtest.h>

#include "map_fixture.h"
#include "synthetic_scene.h"
#include "vslam/camera/equirectangular.h"
#include "vslam/data/graph_node.h"
#include "vslam/optimize/local_bundle_adjuster.h"

namespace {

using namespace vslam;

// A map built from the synthetic scene: one keyframe per camera at its perturbed pose, one
// landmark per point at its perturbed position, one keypoint per observation.
struct local_map : test::map_fixture {
    camera::equirectangular equi{"equi", camera::color_order_t::Gray, test::synthetic_scene::cols,
                                 test::synthetic_scene::rows, 30.0};
    test::synthetic_scene scene;
    std::vector<std::shared_ptr<data::keyframe>> keyfrms;
    std::vector<std::shared_ptr<data::landmark>> lms;
    // (keyframe, landmark) of the observations moved far off their projection
    std::vector<std::pair<std::size_t, std::size_t>> planted;

    explicit local_map(bool equirectangular) : scene(test::synthetic_scene::make(equirectangular, 10, 150, 0.5, 11)) {
        const camera::base* cam = equirectangular ? static_cast<const camera::base*>(&equi) : &camera;
        std::vector<std::vector<const test::synthetic_scene::observation*>> per_camera(10);
        for (const auto& obs : scene.observations) {
            per_camera[obs.camera].push_back(&obs);
        }
        for (std::size_t i = 0; i < 10; ++i) {
            data::frame_keypoints k;
            k.n_keypts = static_cast<unsigned int>(per_camera[i].size());
            k.descs = cv::Mat::zeros(static_cast<int>(k.n_keypts), 32, CV_8UC1);
            for (std::size_t n = 0; n < per_camera[i].size(); ++n) {
                Eigen::Vector2d px = per_camera[i][n]->pixel;
                if (i >= 3 && n % 40 == 7) {
                    px += Eigen::Vector2d(60, -45);
                    planted.emplace_back(i, per_camera[i][n]->point);
                }
                k.undist_keypts.emplace_back(static_cast<float>(px(0)), static_cast<float>(px(1)), 1.0f);
            }
            keyfrms.push_back(data::keyframe::create_from_stored(static_cast<unsigned int>(i), 0.1 * i,
                                                                 scene.initial_poses[i].to_homogeneous_matrix(), cam,
                                                                 &orb, k, {}, {}));
            map_db.add_keyframe(keyfrms.back());
        }
        for (std::size_t j = 0; j < scene.initial_points.size(); ++j) {
            lms.push_back(nullptr);
        }
        for (std::size_t i = 0; i < 10; ++i) {
            for (std::size_t n = 0; n < per_camera[i].size(); ++n) {
                const std::size_t j = per_camera[i][n]->point;
                if (!lms[j]) {
                    lms[j] = landmark(static_cast<unsigned int>(j), scene.initial_points[j], keyfrms[i]);
                }
                lms[j]->connect_to_keyframe(keyfrms[i], static_cast<unsigned int>(n));
            }
        }
        keyfrms[0]->graph_node_->set_spanning_root(keyfrms[0]);
        for (std::size_t i = 1; i < 10; ++i) {
            keyfrms[i]->graph_node_->update_connections(15);
        }
        keyfrms[0]->graph_node_->update_connections(15);
    }

    bool observed(std::size_t i, std::size_t j) const { return lms[j]->is_observed_in_keyframe(keyfrms[i]); }

    double rotation_error_deg() const {
        double worst = 0.0;
        for (std::size_t i = 0; i < 10; ++i) {
            const Eigen::Quaterniond q(keyfrms[i]->get_rotation());
            worst = std::max(worst, Eigen::AngleAxisd(q * scene.true_poses[i].rotation().conjugate()).angle());
        }
        return worst * 180.0 / M_PI;
    }
};

TEST(LocalBundleAdjuster, RefinesTheWindowAndErasesOutlyingObservations) {
    for (const bool equirectangular : {false, true}) {
        local_map m(equirectangular);
        ASSERT_FALSE(m.planted.empty());
        const double before = m.rotation_error_deg();
        const optimize::local_bundle_adjuster adjuster(YAML::Load("{}"), 5, 10);
        const Eigen::Matrix4d root_pose = m.keyfrms[0]->get_pose_cw();
        ASSERT_TRUE(adjuster.optimize(&m.map_db, m.keyfrms[9], nullptr));
        EXPECT_LT(m.rotation_error_deg(), 0.25 * before) << equirectangular << " before " << before;
        EXPECT_EQ(m.keyfrms[0]->get_pose_cw(), root_pose);  // the spanning root is held fixed
        for (const auto& p : m.planted) {
            EXPECT_FALSE(m.observed(p.first, p.second)) << p.first << " " << p.second;
        }
    }
}

TEST(LocalBundleAdjuster, ForceStopBeforeTheFirstRunChangesNothing) {
    local_map m(true);
    const optimize::local_bundle_adjuster adjuster(YAML::Load("{}"), 5, 10);
    const Eigen::Matrix4d pose = m.keyfrms[5]->get_pose_cw();
    const Eigen::Vector3d pos = m.lms[3]->get_pos_in_world();
    bool stop = true;
    EXPECT_FALSE(adjuster.optimize(&m.map_db, m.keyfrms[9], &stop));
    EXPECT_EQ(m.keyfrms[5]->get_pose_cw(), pose);
    EXPECT_EQ(m.lms[3]->get_pos_in_world(), pos);
    for (const auto& p : m.planted) {
        EXPECT_TRUE(m.observed(p.first, p.second));
    }
}

TEST(LocalBundleAdjuster, DegenerateProjectionsAreErasedAndTheResultStaysFinite) {
    for (const bool equirectangular : {false, true}) {
        local_map m(equirectangular);
        // Keyframe 5 moved to the world origin and one of its landmarks onto it: the point maps
        // exactly to the camera centre, zero depth for a pinhole camera, no direction for a panorama.
        std::size_t j = 0;
        while (!m.observed(5, j)) {
            ++j;
        }
        m.keyfrms[5]->set_pose_cw(util::to_pose_matrix(m.keyfrms[5]->get_rotation(), Eigen::Vector3d::Zero()));
        m.lms[j]->set_pos_in_world(Eigen::Vector3d::Zero());
        const optimize::local_bundle_adjuster adjuster(YAML::Load("{}"), 5, 10);
        ASSERT_TRUE(adjuster.optimize(&m.map_db, m.keyfrms[9], nullptr));
        EXPECT_FALSE(m.observed(5, j)) << equirectangular;
        for (const auto& k : m.keyfrms) {
            EXPECT_TRUE(k->get_pose_cw().allFinite());
        }
        for (const auto& lm : m.map_db.get_all_landmarks()) {
            EXPECT_TRUE(lm->get_pos_in_world().allFinite());
        }
    }
}

TEST(LocalBundleAdjuster, MonocularRuleFixesTwoKeyframes) {
    local_map m(false);
    const optimize::local_bundle_adjuster adjuster(YAML::Load("{use_additional_keyframes_for_monocular: true}"), 5, 10);
    std::vector<Eigen::Matrix4d> before;
    for (const auto& k : m.keyfrms) {
        before.push_back(k->get_pose_cw());
    }
    ASSERT_TRUE(adjuster.optimize(&m.map_db, m.keyfrms[9], nullptr));
    int unchanged = 0;
    for (std::size_t i = 0; i < m.keyfrms.size(); ++i) {
        unchanged += m.keyfrms[i]->get_pose_cw() == before[i] ? 1 : 0;
    }
    // The root (fixed as an observer) and one keyframe moved out of the window.
    EXPECT_EQ(unchanged, 2);
}

} // namespace
