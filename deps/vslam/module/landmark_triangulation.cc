/*
 * Turns accepted two-view matches into landmarks in the map. Each new landmark is connected to
 * both keyframes and given its derived data before the map and the cleaner receive it.
 */
#include "vslam/module/landmark_triangulation.h"

#include <mutex>

#include "vslam/data/keyframe.h"
#include "vslam/data/landmark.h"
#include "vslam/data/map_database.h"
#include "vslam/module/keyframe_pair_triangulator.h"
#include "vslam/module/local_map_cleaner.h"

namespace vslam {
namespace module {

namespace {

constexpr float rays_parallax_deg_thr = 1.0f;

} // namespace

unsigned int triangulate_matches(data::map_database* map_db, local_map_cleaner& cleaner,
                                 const std::shared_ptr<data::keyframe>& cur_keyfrm,
                                 const std::shared_ptr<data::keyframe>& neighbour,
                                 const std::vector<std::pair<int, int>>& matches) {
    // Taken before the triangulator is built, so poses and map stay under one lock. std::mutex is
    // not recursive: the caller must not hold it already.
    std::lock_guard<std::mutex> lock(data::map_database::global_mutex);
    const keyframe_pair_triangulator triangulator(cur_keyfrm, neighbour, rays_parallax_deg_thr);
    unsigned int num_created = 0;
    for (const auto& match : matches) {
        // Uninitialised until triangulate() fills it, hence read only after acceptance.
        Eigen::Vector3d pos_w;
        if (!triangulator.triangulate(match.first, match.second, pos_w)) {
            continue;
        }
        // The id is drawn after acceptance, so rejected matches use up none.
        const auto lm = std::make_shared<data::landmark>(map_db->landmark_next_id_++, pos_w, cur_keyfrm);
        lm->connect_to_keyframe(cur_keyfrm, match.first);
        lm->connect_to_keyframe(neighbour, match.second);
        // Both connections exist by now, so the descriptor and geometry are computed with two
        // observers.
        lm->compute_descriptor();
        lm->update_mean_normal_and_distance_range();
        map_db->add_landmark(lm);
        cleaner.add_fresh_landmark(lm);
        ++num_created;
    }
    return num_created;
}

} // namespace module
} // namespace vslam
