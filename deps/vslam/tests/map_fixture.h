/*
 * Provides the camera, ORB settings, map database and factory methods from which the tests
 * assemble their maps. A test makes keyframes first, then landmarks that refer to them, and links
 * the two itself, since neither factory records an observation.
 */
#pragma once

#include <memory>
#include <vector>

#include "vslam/camera/rectilinear.h"
#include "vslam/data/frame.h"
#include "vslam/data/keyframe.h"
#include "vslam/data/keypoint_grid.h"
#include "vslam/data/landmark.h"
#include "vslam/data/map_database.h"
#include "vslam/feature/orb_params.h"
#include "vslam/util/converter.h"

namespace vslam {
namespace test {

// A pinhole camera, ORB settings and a map database for building small maps by hand.
struct map_fixture {
    // Keyframes are given the addresses of camera and orb. Both are declared before map_db and so
    // are destroyed after it and the keyframes it holds.
    camera::perspective camera{"cam", camera::setup_type_t::Monocular, camera::color_order_t::Gray, 640, 480, 30.0,
                               500.0, 500.0, 320.0, 240.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 40.0};
    feature::orb_params orb{"orb", 1.2f, 8, 20, 7};
    data::map_database map_db{15};

    // Keypoints at the given pixels (octave 0) with descriptors whose first byte is the index.
    data::frame_keypoints keypoints(const std::vector<cv::Point2f>& pixels, int octave = 0) const {
        data::frame_keypoints k;
        k.n_keypts = static_cast<unsigned int>(pixels.size());
        k.descs = cv::Mat::zeros(static_cast<int>(pixels.size()), 32, CV_8UC1);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            k.undist_keypts.emplace_back(pixels[i], 1.0f, -1.0f, 0.0f, octave);
            // The index wraps at one byte, so keypoint 256 has the same descriptor as keypoint 0.
            k.descs.at<std::uint8_t>(static_cast<int>(i), 0) = static_cast<std::uint8_t>(i);
        }
        camera.convert_keypoints_to_bearings(k.undist_keypts, k.bearings);
        data::assign_keypoints_to_cells(&camera, k.undist_keypts, k.cell_indices);
        return k;
    }

    // The keyframe is not added to map_db, so the caller must keep the returned pointer. Its
    // keypoints all lie at the image centre.
    std::shared_ptr<data::keyframe> keyframe(unsigned int id, unsigned int num_keypts,
                                             const Eigen::Matrix4d& pose_cw = Eigen::Matrix4d::Identity()) {
        std::vector<cv::Point2f> pixels(num_keypts, cv::Point2f(320.0f, 240.0f));
        return data::keyframe::create_from_stored(id, 0.1 * id, pose_cw, &camera, &orb, keypoints(pixels), {}, {});
    }

    // The landmark is registered in map_db at once, but ref is just its reference: it has no
    // observation until the test connects it.
    std::shared_ptr<data::landmark> landmark(unsigned int id, const Eigen::Vector3d& pos,
                                             const std::shared_ptr<data::keyframe>& ref) {
        auto lm = std::make_shared<data::landmark>(id, pos, ref);
        map_db.add_landmark(lm);
        return lm;
    }
};

} // namespace test
} // namespace vslam
