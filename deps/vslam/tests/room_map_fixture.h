/*
 * Renders panoramas of a synthetic room, extracts ORB features from them and builds a map of one
 * keyframe whose landmarks lie where the keypoint rays hit the room. room_views turns a pose into
 * keypoints, bearings and grid cells; room_map_fixture trains or loads a vocabulary, fills the map
 * and the BoW database with it, and then makes frames at other poses with the same camera, ORB
 * settings and vocabulary. Poses are passed as a world-to-camera rotation and the camera centre in
 * world coordinates, so a pose matrix needs the translation -R * centre.
 */
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include <Eigen/Geometry>
#include <opencv2/features2d.hpp>

#include "equirect_room_renderer.h"
#include "vocabulary_trainer.h"
#include "vslam/camera/equirectangular.h"
#include "vslam/data/bow_database.h"
#include "vslam/data/bow_vocabulary.h"
#include "vslam/data/frame.h"
#include "vslam/data/graph_node.h"
#include "vslam/data/keyframe.h"
#include "vslam/data/keypoint_grid.h"
#include "vslam/data/landmark.h"
#include "vslam/data/map_database.h"
#include "vslam/feature/orb_params.h"
#include "vslam/util/converter.h"
#include "vslam/wordtree/vocabulary.h"

namespace vslam {
namespace test {

constexpr int cols = 960, rows = 480;

// The axis must have unit length, because AngleAxisd does not normalise it.
inline Eigen::Matrix3d about(const Eigen::Vector3d& axis, double deg) {
    return Eigen::AngleAxisd(deg * M_PI / 180.0, axis).toRotationMatrix();
}

// A small vocabulary (3 levels) trained on the descriptors.
inline std::unique_ptr<wordtree::Vocabulary> train_test_vocabulary(const std::vector<cv::Mat>& descs) {
    // ctest runs every case in its own process, many at once: each training has its own file.
    static std::atomic<unsigned int> num_trainings{0};
    // The process id keeps processes apart and the counter keeps calls within one process apart.
    const auto path = std::filesystem::path(SALVORA_TEST_TMP) / "room_map" /
                      ("vocabulary_" + std::to_string(::getpid()) + "_" + std::to_string(num_trainings++) + ".bin");
    std::filesystem::create_directories(path.parent_path());
    tools::vocabulary_training settings;
    settings.levels = 3;
    EXPECT_TRUE(tools::train_vocabulary(descs, settings, path.string()));
    auto vocab = data::load_vocabulary(path.string());
    // The file may go only after load_vocabulary has read it back.
    std::filesystem::remove(path);
    return vocab;
}

// Keypoints of views of a synthetic room (960 x 480 panoramas).
struct room_views {
    camera::equirectangular camera{"cam", camera::color_order_t::Gray, cols, rows, 10.0};
    // The factor 1.2 and the 8 levels must agree with the detector below, whose keypoints carry
    // octaves 0 to 7 of that pyramid.
    feature::orb_params orb{"orb", 1.2f, 8, 20, 7};
    cv::Ptr<cv::ORB> detector = cv::ORB::create(2000, 1.2f, 8);
    equirect_room_renderer room;

    room_views(const Eigen::Vector3d& half_size, const Eigen::Vector3d& pillar_half_size)
        : room(half_size, 21, 1024, pillar_half_size) {}

    data::frame_keypoints keypoints_of(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& center) const {
        const cv::Mat image = room.render(rot_cw, center, cols, rows);
        data::frame_keypoints k;
        detector->detectAndCompute(image, cv::noArray(), k.undist_keypts, k.descs);
        k.n_keypts = static_cast<unsigned int>(k.undist_keypts.size());
        camera.convert_keypoints_to_bearings(k.undist_keypts, k.bearings);
        data::assign_keypoints_to_cells(&camera, k.undist_keypts, k.cell_indices);
        return k;
    }
};

// One keyframe of the synthetic room (960 x 480 panoramas) with a landmark at every keypoint (placed where its ray
// meets the wall), in the map and BoW databases; and frames of the room at other poses.
struct room_map_fixture : room_views {
    data::map_database map_db{15};
    // Declared before bow_db, which is built on the raw pointer, so that the vocabulary is
    // destroyed after the database.
    std::unique_ptr<wordtree::Vocabulary> vocab;
    std::unique_ptr<data::bow_database> bow_db;
    std::shared_ptr<data::keyframe> keyfrm;

    const Eigen::Matrix3d key_rot = about(Eigen::Vector3d::UnitY(), 10.0);
    const Eigen::Vector3d key_center{0.3, 0.1, -0.2};

    data::frame frame_at(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& center) const {
        data::frame frm(0.0, &camera, &orb, keypoints_of(rot_cw, center), {});
        // The keyframe's words come from the same vocabulary, which is what makes the two BoW
        // vectors comparable.
        frm.compute_bow(vocab.get());
        return frm;
    }

    // With a vocabulary file: that vocabulary instead of one trained on two views of the room.
    explicit room_map_fixture(const std::string& vocabulary_file = "")
        : room_views(Eigen::Vector3d(4.0, 2.5, 5.0), Eigen::Vector3d::Zero()) {
        const auto key_keypts = keypoints_of(key_rot, key_center);
        if (vocabulary_file.empty()) {
            // A second view, turned by 60 degrees and moved, gives the training descriptors that
            // the key view alone does not have.
            const auto other = keypoints_of(about(Eigen::Vector3d::UnitY(), 60.0), Eigen::Vector3d(-1.0, 0.0, 1.0));
            vocab = train_test_vocabulary({key_keypts.descs, other.descs});
        }
        else {
            vocab = data::load_vocabulary(vocabulary_file);
        }
        bow_db = std::make_unique<data::bow_database>(vocab.get());

        const Eigen::Matrix3d rot_cw = key_rot;
        // Ids are taken from the map's own counters, so keyframes and landmarks created later
        // through them do not collide with these.
        keyfrm = data::keyframe::create_from_stored(map_db.keyframe_next_id_++, 0.0,
                                                    util::to_pose_matrix(rot_cw, -rot_cw * key_center), &camera, &orb,
                                                    key_keypts, {}, {});
        keyfrm->compute_bow(vocab.get());
        keyfrm->graph_->set_spanning_root(keyfrm);
        map_db.add_spanning_root(keyfrm);
        map_db.add_keyframe(keyfrm);
        for (unsigned int idx = 0; idx < key_keypts.n_keypts; ++idx) {
            // The transposed rotation takes the bearing from camera to world axes; the landmark
            // therefore projects back onto the keypoint it came from.
            const Eigen::Vector3d pos = room.hit_point(key_center, rot_cw.transpose() * key_keypts.bearings[idx]);
            auto lm = std::make_shared<data::landmark>(map_db.landmark_next_id_++, pos, keyfrm);
            // Connect first: the descriptor and the distance range are then computed with this
            // observation in place.
            lm->connect_to_keyframe(keyfrm, idx);
            lm->compute_descriptor();
            lm->update_mean_normal_and_distance_range();
            map_db.add_landmark(lm);
        }
        bow_db->add_keyframe(keyfrm);
    }
};

// Angle of the rotation left between estimate and truth, from 0 to 180 degrees; the translation is
// ignored. An estimate of 10 degrees about Y against a truth of 12 gives 2.
inline double rotation_error_deg(const Eigen::Matrix4d& pose_cw, const Eigen::Matrix3d& rot_cw) {
    return Eigen::AngleAxisd(pose_cw.block<3, 3>(0, 0).transpose() * rot_cw).angle() * 180.0 / M_PI;
}

} // namespace test
} // namespace vslam
