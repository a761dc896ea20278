/*
 * Turns a synthetic scene into a linked map with known true poses, for tests that optimise a map
 * and measure the result. The constructor groups the observations by camera, builds a keyframe
 * from each group, creates the landmarks and connects them, and computes the covisibility graph
 * last. Indices carry over: keyfrms follows the scene's cameras and lms its points, which is what
 * observed and planted rely on.
 */
#pragma once

#include <algorithm>

#include "map_fixture.h"
#include "synthetic_scene.h"
#include "vslam/camera/equirectangular.h"
#include "vslam/data/graph_node.h"

namespace vslam {
namespace test {

// A map built from the synthetic scene: one keyframe per camera at its perturbed pose, one
// landmark per point at its perturbed position, one keypoint per observation.
struct local_map : map_fixture {
    camera::equirectangular equi{"equi", camera::color_order_t::Gray, synthetic_scene::cols,
                                 synthetic_scene::rows, 30.0};
    synthetic_scene scene;
    std::vector<std::shared_ptr<data::keyframe>> keyfrms;
    std::vector<std::shared_ptr<data::landmark>> lms;
    // (keyframe, landmark) of the observations moved far off their projection
    std::vector<std::pair<std::size_t, std::size_t>> planted;

    // with_bow: every keyframe gets a one-word BoW, so that the mapping module takes it as computed.
    explicit local_map(bool equirectangular, bool with_bow = false)
        : scene(synthetic_scene::make(equirectangular, 10, 150, 0.5, 11)) {
        wordtree::BowVector bow;
        wordtree::FeatureVector feat;
        if (with_bow) {
            bow[1] = 1.0;
            feat[1] = {0};
        }
        // The two camera types share only a base class, so one branch needs the cast for the
        // conditional to have a common type.
        const camera::base* cam = equirectangular ? static_cast<const camera::base*>(&equi) : &camera;
        // Holds pointers into scene.observations, which must not change while they are in use. The
        // position n within a group becomes the keypoint index, and the connecting pass below
        // depends on the same order.
        std::vector<std::vector<const synthetic_scene::observation*>> per_camera(10);
        for (const auto& obs : scene.observations) {
            per_camera[obs.camera].push_back(&obs);
        }
        for (std::size_t i = 0; i < 10; ++i) {
            data::frame_keypoints k;
            k.n_keypts = static_cast<unsigned int>(per_camera[i].size());
            k.descs = cv::Mat::zeros(static_cast<int>(k.n_keypts), 32, CV_8UC1);
            for (std::size_t n = 0; n < per_camera[i].size(); ++n) {
                Eigen::Vector2d px = per_camera[i][n]->pixel;
                // Keyframes 0 to 2 stay free of outliers. In the others, keypoints 7, 47, 87 and
                // so on are moved by (60, -45), which is 75 pixels, and noted in planted.
                if (i >= 3 && n % 40 == 7) {
                    px += Eigen::Vector2d(60, -45);
                    planted.emplace_back(i, per_camera[i][n]->point);
                }
                k.undist_keypts.emplace_back(static_cast<float>(px(0)), static_cast<float>(px(1)), 1.0f);
            }
            keyfrms.push_back(data::keyframe::create_from_stored(static_cast<unsigned int>(i), 0.1 * i,
                                                                 scene.initial_poses[i].to_homogeneous_matrix(), cam,
                                                                 &orb, k, bow, feat));
            map_db.add_keyframe(keyfrms.back());
        }
        for (std::size_t j = 0; j < scene.initial_points.size(); ++j) {
            lms.push_back(nullptr);
        }
        for (std::size_t i = 0; i < 10; ++i) {
            for (std::size_t n = 0; n < per_camera[i].size(); ++n) {
                const std::size_t j = per_camera[i][n]->point;
                // The first keyframe that sees a point becomes the landmark's reference. A point
                // seen by no camera keeps its null entry.
                if (!lms[j]) {
                    lms[j] = landmark(static_cast<unsigned int>(j), scene.initial_points[j], keyfrms[i]);
                }
                lms[j]->connect_to_keyframe(keyfrms[i], static_cast<unsigned int>(n));
            }
        }
        // Connections are counted from shared landmarks, so this part must come after the
        // connecting pass.
        keyfrms[0]->graph_->set_spanning_root(keyfrms[0]);
        for (std::size_t i = 1; i < 10; ++i) {
            keyfrms[i]->graph_->update_connections(15);
        }
        keyfrms[0]->graph_->update_connections(15);
    }

    // Point j must have been seen by at least one camera, as its entry in lms is null otherwise.
    bool observed(std::size_t i, std::size_t j) const { return lms[j]->is_observed_in_keyframe(keyfrms[i]); }

    // Gives the largest rotation between an estimated and a true pose over the ten keyframes. The
    // product is the identity when both agree; a remaining 0.01 rad is reported as about 0.57
    // degrees.
    double rotation_error_deg() const {
        double worst = 0.0;
        for (std::size_t i = 0; i < 10; ++i) {
            const Eigen::Quaterniond q(keyfrms[i]->get_rotation());
            worst = std::max(worst, Eigen::AngleAxisd(q * scene.true_poses[i].rotation().conjugate()).angle());
        }
        return worst * 180.0 / M_PI;
    }
};

} // namespace test
} // namespace vslam
