/*
 * Links a keyframe's marker detections to markers in the map. Each detection is looked up by id
 * first, so world corners are computed here only for ids the map lacks.
 */
#include "vslam/module/marker_registration.h"

#include <mutex>

#include "vslam/data/keyframe.h"
#include "vslam/data/map_database.h"
#include "vslam/data/marker.h"
#include "vslam/marker_model/base.h"

namespace vslam {
namespace module {

void register_keyframe_markers(data::map_database* map_db, const std::shared_ptr<data::keyframe>& keyfrm,
                               std::vector<std::shared_ptr<data::marker>>* created) {
    for (const auto& entry : keyfrm->markers_2d_) {
        const auto& detection = entry.second;
        auto mkr = map_db->get_marker(static_cast<int>(entry.first));
        if (!mkr) {
            const auto& model = detection.marker_model_;
            const camera::eigen_alloc_vector_3d corners_in_marker(model->corners_pos_.begin(), model->corners_pos_.end());
            mkr = std::make_shared<data::marker>(detection.corners_in_world(keyfrm->get_pose_wc(), corners_in_marker),
                                                 static_cast<int>(entry.first), model);
            map_db->add_marker(mkr);
            if (created) {
                created->push_back(mkr);
            }
        }
        keyfrm->add_marker(mkr);
        // Guards the marker's observer list until the iteration ends. Nothing checks for an
        // existing entry, so call this once per keyframe; a repeat would append it again.
        std::lock_guard<std::mutex> lock(mkr->mtx_);
        mkr->observing_keyframes_.push_back(keyfrm);
    }
}

} // namespace module
} // namespace vslam
