#pragma once

#include <memory>
#include <vector>

namespace vslam {
namespace data {
class keyframe;
class map_database;
class marker;
} // namespace data
namespace module {

// Places the markers the keyframe detected in the map: a marker seen for the first time is made
// from its detection and the keyframe's camera-to-world pose, added to the map and appended to
// `created` when given; every marker is added to the keyframe and gains it as an observer.
void register_keyframe_markers(data::map_database* map_db, const std::shared_ptr<data::keyframe>& keyfrm,
                               std::vector<std::shared_ptr<data::marker>>* created = nullptr);

} // namespace module
} // namespace vslam
